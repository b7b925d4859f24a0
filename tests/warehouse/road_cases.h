#pragma once
// A table of warehouse command calls through the program's command table, on
// a real shared cache with the program's bus topology, signed in with
// warehouse.manage and no bus. Each call answers its outcome: the failure's
// text (and then nothing was stored or emitted), or the compact `data` of
// the queued outbox row (and then exactly one row and one queue event were
// added, the receipt says queued, stream sequence 0 and no data id).
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "outbox_fixture.h"

namespace brovask::test {

// One call and its expected outcome. `fresh` names the key of `data` that
// holds an identifier the command makes; the test checks that it is a
// canonical version-4 UUID and writes it as "NEW" in the outcome.
struct RoadCase {
  std::string label;
  std::string command;
  std::string args;
  std::string outcome;
  const char* fresh = nullptr;
};

class RoadTable : public ::testing::Test {
 protected:
  RoadTable();

  // The outcome of one call, checking the trace that it left.
  std::string outcome_of(const std::string& command, const std::string& args, const char* fresh = nullptr);
  // Runs the table, each case under its label.
  void expect_outcomes(const std::vector<RoadCase>& cases);
  // The answer text alone.
  std::string call(const std::string& command, const std::string& args);

  OutboxFixture fx;
};

// The argument text {"<key>":"<value>"} pieces: `"key":"value"`.
std::string quoted(std::string_view key, std::string_view value);

// "data validation failed for <topic> v<version>: " for a case's outcome
// prefix; the tests compare the prefix only, the rest being the validator's.
inline constexpr std::string_view kSchemaRefusal = "data validation failed for ";

// True when `text` is a canonical lower-case version-4 UUID.
bool is_fresh_v4(const std::string& text);

}  // namespace brovask::test
