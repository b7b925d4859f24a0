#pragma once
// The catalogue commands as the page calls them, on a real outbox file with the program's bus topology
// and no bus: each call's outcome is the compact `data` of the command it
// queued, or its failure text (and then nothing was stored).
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/uuid.h"
#include "config/topology.h"
#include "outbox_fixture.h"
#include "warehouse_cases.h"
#include "warehouse_test_call.h"

namespace brovask::test {

// kUpper (warehouse_cases.h) in canonical form and as 32 digits.
inline const std::string kLower = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
inline const std::string kDigits = "7C9E6679742540DE944BE07FC1F90AE7";

class CatalogueRoad : public ::testing::Test {
 protected:
  CatalogueRoad() {
    auto topology = load_topology(std::filesystem::path(BROVASK_SOURCE_DIR) / "config/events.json");
    if (!topology) throw std::runtime_error(topology.error().text());
    fx.state().topology = std::move(*topology);
  }

  std::string outcome(const std::string& command, const std::string& args) {
    const std::size_t stored = fx.rows().size();
    auto answer = page_call(fx.handle(), command, args);
    if (!answer) {
      EXPECT_EQ(fx.rows().size(), stored) << "a refused call stored a row";
      return answer.error().message;
    }
    auto receipt = nlohmann::json::parse(*answer, nullptr, false);
    if (!receipt.is_object() || !receipt.contains("id")) return *answer;
    EXPECT_EQ(receipt["queued"], true);
    EXPECT_EQ(receipt["streamSequence"], 0);
    EXPECT_TRUE(receipt["dataId"].is_null());
    auto row = fx.row(receipt["id"]);
    if (!row) return "no outbox row for " + *answer;
    EXPECT_EQ(row->state, "queued");
    return nlohmann::json::parse(row->payload)["data"].dump();
  }

  // The outcome with the identifier under `key` written <new> when it is a
  // canonical version-4 UUID that the arguments do not hold in any form.
  std::string outcome_new_id(const std::string& command, const std::string& args, const char* key) {
    const std::string text = outcome(command, args);
    auto data = nlohmann::json::parse(text, nullptr, false);
    if (!data.is_object() || !data.contains(key)) return text;
    const std::string id = data[key];
    auto parsed = Uuid::parse(id);
    if (!parsed || parsed->to_string() != id || parsed->version() != 4) return text;
    if (hex_digits(args).find(hex_digits(id)) != std::string::npos) return text;
    data[key] = "<new>";
    return data.dump();
  }

  OutboxFixture fx;

 private:
  static std::string hex_digits(std::string_view text) {
    std::string out;
    for (char c : text)
      if (c != '-') out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    return out;
  }
};

// Signed in with warehouse.manage.
class ManagerRoad : public CatalogueRoad {
 protected:
  ManagerRoad() { fx.sign_in({{"warehouse", {"manage"}}}); }
};

// The expected data written in any key order, as `data` is written.
inline std::string sorted(const std::string& expected) {
  auto data = nlohmann::json::parse(expected, nullptr, false);
  return data.is_discarded() ? expected : data.dump();
}

// An outcome against its expected text: expected data may be written in any
// key order; a text that ends in "…" stands for any text that begins with
// what comes before it.
inline void expect_outcome(const std::string& got, const std::string& expected) {
  static constexpr std::string_view kAny = "…";
  if (expected.ends_with(kAny))
    EXPECT_TRUE(got.starts_with(std::string_view(expected).substr(0, expected.size() - kAny.size()))) << got;
  else
    EXPECT_EQ(got, sorted(expected));
}

}  // namespace brovask::test
