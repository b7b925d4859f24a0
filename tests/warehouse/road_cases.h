#pragma once
// Warehouse command calls through the program's command table, as the page
// makes them, on a real shared cache with the program's bus topology and no
// bus. A call's outcome is the failure's text (and then nothing was stored
// or emitted), or the compact `data` of the queued outbox row (and then
// exactly one row and one queue event were added, the receipt says queued,
// stream sequence 0 and no data id).
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "outbox_fixture.h"
#include "warehouse_cases.h"

namespace brovask::test {

// kUpper (warehouse_cases.h) in canonical form and as 32 digits.
inline const std::string kLower = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
inline const std::string kDigits = "7C9E6679742540DE944BE07FC1F90AE7";

// One call and its expected outcome (see expect_outcome). `fresh` names the
// key of `data` that holds an identifier the command makes.
struct RoadCase {
  std::string label;
  std::string command;
  std::string args;
  std::string outcome;
  const char* fresh = nullptr;
};

// Signed out.
class WarehouseRoad : public ::testing::Test {
 protected:
  WarehouseRoad();

  // The answer text, or the failure's text.
  std::string call(const std::string& command, const std::string& args);
  // The outcome of one call, checking the trace that it left. With `fresh`,
  // the identifier under that key is written "NEW" when it is a canonical
  // version-4 UUID that the arguments do not hold in any form.
  std::string outcome(const std::string& command, const std::string& args, const char* fresh = nullptr);
  // Runs the table, each case under its label.
  void expect_outcomes(const std::vector<RoadCase>& cases);
  // Nothing was stored or emitted.
  void expect_no_trace();

  OutboxFixture fx;
};

// Signed in with warehouse.manage.
class ManagerRoad : public WarehouseRoad {
 protected:
  ManagerRoad();
};

// An outcome against its expected text: expected data may be written in any
// key order; a text that ends in "…", or a schema refusal's prefix
// (kSchemaRefusal up to ": "), stands for any text that begins with it.
void expect_outcome(const std::string& got, const std::string& expected);

// The argument text {"<key>":"<value>"} pieces: `"key":"value"`.
std::string quoted(std::string_view key, std::string_view value);

// "data validation failed for <topic> v<version>: " for a case's outcome
// prefix; the tests compare the prefix only, the rest being the validator's.
inline constexpr std::string_view kSchemaRefusal = "data validation failed for ";

}  // namespace brovask::test
