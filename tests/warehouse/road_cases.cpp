/*
 * Runs a warehouse command as the page would and turns what it left behind into one text that a
 * test can compare. The fixture gets its topology first and, for a manager, the sign-in. outcome()
 * then counts rows and queue events, makes the call, checks the counts against the kind of answer
 * and returns the failure's text or the stored data; expect_outcomes() hands that to
 * expect_outcome() row by row. The state in `fx` builds up over the calls of a test, so outcome()
 * checks differences, while expect_no_trace() needs a test that has queued nothing.
 */
#include "road_cases.h"

#include <filesystem>
#include <stdexcept>

#include "base/uuid.h"
#include "config/topology.h"
#include "warehouse_test_call.h"

namespace brovask::test {

using nlohmann::json;

namespace {

// The hexadecimal digits of a text, in lower case, without its hyphens.
std::string hex_digits(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c != '-') out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  return out;
}

// A canonical lower-case version-4 UUID that `args` does not hold in any form.
bool is_fresh_v4(const json& value, const std::string& args) {
  if (!value.is_string()) return false;
  const std::string text = value;
  auto id = Uuid::parse(text);
  // Comparing bare digits finds an id that was given in upper case, in braces or without hyphens,
  // so a command that hands back the caller's id does not pass as having made one.
  return id && id->version() == 4 && id->to_string() == text &&
         hex_digits(args).find(hex_digits(text)) == std::string::npos;
}

// Expected data written in any key order, as `data` is written.
std::string sorted(const std::string& expected) {
  auto data = json::parse(expected, nullptr, false);
  return data.is_discarded() ? expected : data.dump();
}

}  // namespace

WarehouseRoad::WarehouseRoad() {
  auto topology = load_topology(std::filesystem::path(BROVASK_SOURCE_DIR) / "config/events.json");
  // GoogleTest's ASSERT macros return and cannot be used in a constructor; the exception fails the
  // test before a command runs without its topology.
  if (!topology) throw std::runtime_error(topology.error().text());
  fx.state().topology = std::move(*topology);
}

ManagerRoad::ManagerRoad() { fx.sign_in({{"warehouse", {"manage"}}}); }

std::string WarehouseRoad::call(const std::string& command, const std::string& args) {
  auto answer = page_call(fx.handle(), command, args);
  return answer ? *answer : answer.error().message;
}

void WarehouseRoad::expect_no_trace() {
  EXPECT_TRUE(fx.rows().empty());
  EXPECT_TRUE(fx.events("bus://command").empty());
  EXPECT_TRUE(fx.events("bus://queue").empty());
}

std::string WarehouseRoad::outcome(const std::string& command, const std::string& args, const char* fresh) {
  const std::size_t rows_before = fx.rows().size();
  const std::size_t queued_before = fx.events("bus://queue").size();
  const std::string answer = call(command, args);
  auto receipt = json::parse(answer, nullptr, false);
  if (!receipt.is_object() || !receipt.contains("id")) {
    EXPECT_EQ(fx.rows().size(), rows_before) << "a refusal stored a row";
    EXPECT_EQ(fx.events("bus://queue").size(), queued_before) << "a refusal emitted a queue event";
    return answer;
  }
  EXPECT_EQ(receipt["queued"], true);
  EXPECT_EQ(receipt["streamSequence"], 0);
  EXPECT_TRUE(receipt["dataId"].is_null());
  EXPECT_EQ(fx.rows().size(), rows_before + 1);
  EXPECT_EQ(fx.events("bus://queue").size(), queued_before + 1);
  auto row = fx.row(receipt["id"]);
  if (!row) {
    ADD_FAILURE() << "no outbox row for " << answer;
    return answer;
  }
  EXPECT_EQ(row->state, "queued");
  json data = json::parse(row->payload)["data"];
  // An id that fails the check stays as it is, so the comparison with NEW fails and shows it.
  if (fresh && data.contains(fresh) && is_fresh_v4(data[fresh], args)) data[fresh] = "NEW";
  return data.dump();
}

void WarehouseRoad::expect_outcomes(const std::vector<RoadCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    expect_outcome(outcome(c.command, c.args, c.fresh), c.outcome);
  }
}

void expect_outcome(const std::string& got, const std::string& expected) {
  static constexpr std::string_view kAny = "…";
  // The ellipsis is cut off by its size in bytes, not as one character, before the beginnings are
  // compared.
  if (expected.ends_with(kAny))
    EXPECT_TRUE(got.starts_with(std::string_view(expected).substr(0, expected.size() - kAny.size()))) << got;
  else if (expected.starts_with(kSchemaRefusal) && expected.ends_with(": "))
    EXPECT_TRUE(got.starts_with(expected)) << got;
  else
    EXPECT_EQ(got, sorted(expected));
}

std::string quoted(std::string_view key, std::string_view value) {
  return json(std::string(key)).dump() + ":" + json(std::string(value)).dump();
}

}  // namespace brovask::test
