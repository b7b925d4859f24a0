// No secret the program handles is kept, logged or shown. A full run of the
// real program (its window driven through WebKitWebDriver, a real bus, the
// identity stand-in): the first administrator is set up with a password and a
// PIN, signs in, its bearer token is used for the identity service, an
// account is created with a password and a PIN over the live bus and
// administration commands go through the outbox, with the bus password in
// the environment. Then every log line, every file the program wrote (the
// shared and tenant caches with their -wal and -shm files as raw bytes, and
// every column of every table of each cache), and the `snapshot` answer with
// its recent feed are searched for the text of each secret.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/page_harness.h"

namespace brovask {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct Secret {
  std::string name;
  std::string text;
};

// A place searched: what it is and what it holds.
struct Place {
  std::string name;
  std::string bytes;
};

// A hyphen joins a word too: the groups of a random uuid ("…-8642-…") are
// parts of one id, not a PIN standing alone.
bool is_word_byte(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Where `secret` stands in `bytes` as a whole word (so that a four-digit PIN
// inside a longer number or id is not taken for it); npos when nowhere.
std::size_t find_word(const std::string& bytes, const std::string& secret) {
  for (std::size_t at = bytes.find(secret); at != std::string::npos; at = bytes.find(secret, at + 1)) {
    const bool starts = at == 0 || !is_word_byte(bytes[at - 1]);
    const std::size_t end = at + secret.size();
    const bool ends = end == bytes.size() || !is_word_byte(bytes[end]);
    if (starts && ends) return at;
  }
  return std::string::npos;
}

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Every value of every column of every table, one place per table.
std::vector<Place> table_contents(const fs::path& file) {
  std::vector<Place> out;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "cannot open " << file << ": " << sqlite3_errmsg(db);
    sqlite3_close(db);
    return out;
  }
  sqlite3_busy_timeout(db, 5000);
  std::vector<std::string> tables;
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT name FROM sqlite_schema WHERE type = 'table'", -1, &st, nullptr);
  while (sqlite3_step(st) == SQLITE_ROW) tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  sqlite3_finalize(st);
  for (const auto& table : tables) {
    Place place{file.filename().string() + " table " + table, {}};
    std::string quoted = "\"";
    for (char c : table) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    quoted += "\"";
    if (sqlite3_prepare_v2(db, ("SELECT * FROM " + quoted).c_str(), -1, &st, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << "cannot read " << place.name << ": " << sqlite3_errmsg(db);
      continue;
    }
    std::size_t rows = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
      ++rows;
      for (int c = 0; c < sqlite3_column_count(st); ++c) {
        const void* blob = sqlite3_column_blob(st, c);
        place.bytes.append(sqlite3_column_name(st, c)).append("=");
        if (blob) place.bytes.append(static_cast<const char*>(blob), static_cast<std::size_t>(sqlite3_column_bytes(st, c)));
        place.bytes.append("\n");
      }
    }
    sqlite3_finalize(st);
    place.name += " (" + std::to_string(rows) + " rows)";
    out.push_back(std::move(place));
  }
  sqlite3_close(db);
  return out;
}

json invoke_ok(test::PageHarness& page, const std::string& command, const json& args = json::object()) {
  json answer = page.invoke(command, args);
  EXPECT_FALSE(answer.is_object() && answer.contains("error")) << command << ": " << answer.dump();
  return answer;
}

// Polls `command` until `ready` holds, at most `tries` times; a `required`
// state that never comes fails the test.
template <class Ready>
json poll(test::PageHarness& page, const std::string& command, Ready ready, int tries = 120, bool required = true) {
  json answer;
  for (int i = 0; i < tries; ++i) {
    answer = page.invoke(command);
    if (ready(answer)) return answer;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  if (required) ADD_FAILURE() << command << " never got ready: " << answer.dump();
  return answer;
}

TEST(Secrets, NoSecretIsKeptLoggedOrShown) {
  // Texts that appear nowhere else; PINs are four digits by rule.
  const std::string admin_password = "Nachalna-Parola-7Qx2";
  const std::string admin_pin = "8642";
  const std::string account_password = "Vtora-Parola-3Zw9";
  const std::string account_pin = "9753";

  test::PageHarness page({.needs_setup = true, .env = {{"BROVASK_LOG", "trace"}}});

  invoke_ok(page, "auth_setup",
            {{"username", "vela"}, {"name", "Vela Petrova"}, {"password", admin_password}, {"pin", admin_pin}});
  json state = page.sign_in("vela", admin_pin);
  ASSERT_FALSE(state.contains("error")) << state.dump();

  poll(page, "snapshot", [](const json& s) {
    return s.value("hydrated", false) && s.value("connection", json::object()).value("state", "") == "connected";
  });
  invoke_ok(page, "auth_state");
  invoke_ok(page, "my_tenants");
  invoke_ok(page, "account_create",
            {{"input",
              {{"email", "nikol@example.com"}, {"password", account_password}, {"name", "Nikol"},
               {"role", "operator"}, {"pin", account_pin}, {"username", "nikol"}}}});
  invoke_ok(page, "tenant_create", {{"input", {{"name", "Sklad Plovdiv"}, {"type", "warehouse"}}}});
  invoke_ok(page, "account_set_role", {{"userId", "u-nikol"}, {"role", "viewer"}});
  invoke_ok(page, "account_ban", {{"userId", "u-nikol"}, {"reason", "test"}});
  poll(page, "snapshot", [](const json& s) { return s.value("queued", 1) == 0; });
  // The commands come back from the stream like any fact, the account's too
  // where the feed follows its subject.
  const json snapshot = poll(
      page, "snapshot",
      [](const json& s) {
        for (const auto& item : s.value("recent", json::array()))
          if (item.dump().find("iam.account.create") != std::string::npos) return true;
        return false;
      },
      40, false);
  const json commands = invoke_ok(page, "commands_list");

  std::vector<Secret> secrets = {{"the administrator's password", admin_password},
                                 {"the administrator's PIN", admin_pin},
                                 {"the new account's password", account_password},
                                 {"the new account's PIN", account_pin},
                                 {"the bus password", page.bus().password()}};
  for (const auto& request : page.identity().requests()) {
    const std::string authorization = request.header("authorization");
    if (authorization.starts_with("Bearer ")) {
      const Secret token{"the bearer token", authorization.substr(7)};
      bool known = false;
      for (const auto& s : secrets) known = known || s.text == token.text;
      if (!known) secrets.push_back(token);
    }
  }
  ASSERT_GT(secrets.size(), 5u) << "no request carried a bearer token";

  std::vector<Place> places = {{"the program's log", page.window().log()},
                               {"the snapshot answer", snapshot.dump()},
                               {"the command list", commands.dump()}};
  for (const auto& entry : fs::recursive_directory_iterator(page.dir())) {
    if (!entry.is_regular_file() || entry.path().filename() == "program.log") continue;
    places.push_back({fs::relative(entry.path(), page.dir()).string(), read_bytes(entry.path())});
    const std::string name = entry.path().filename().string();
    if (name.ends_with(".sqlite3"))
      for (auto& table : table_contents(entry.path())) places.push_back(std::move(table));
  }
  bool saw_outbox = false;
  for (const auto& place : places) saw_outbox = saw_outbox || place.name.find("table outbox") != std::string::npos;
  EXPECT_TRUE(saw_outbox) << "the shared cache was not searched";

  for (const auto& secret : secrets) {
    for (const auto& place : places) {
      const std::size_t at = find_word(place.bytes, secret.text);
      if (at == std::string::npos) continue;
      const std::size_t from = at < 80 ? 0 : at - 80;
      ADD_FAILURE() << place.name << " holds " << secret.name << ":\n…" << place.bytes.substr(from, 160 + secret.text.size())
                    << "…";
    }
  }
}

}  // namespace
}  // namespace brovask

