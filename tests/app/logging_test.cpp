// The logger as the started program sets it up from BROVASK_LOG and NO_COLOR,
// seen from outside: a probe process makes the process ready like
// brovask-desk and logs one event per level for two targets.
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <sstream>

#include "support/child_process.h"

namespace brovask {
namespace {

using test::run_child;
using Env = std::map<std::string, std::string>;

const std::string kProbe = std::string(BROVASK_BINARY_DIR) + "/tests/app/app_log_probe";

// A final line break adds no empty line, and empty output gives an empty list, which the "empty:
// nothing" case relies on.
std::vector<std::string> lines_of(const std::string& out) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// "<target> <level>" for each line, from the plain format.
std::vector<std::string> events_of(const std::string& out) {
  // The level is padded on the left to five columns, hence the space inside " INFO" and " WARN".
  // Colour codes would break the match, so callers must run the probe with NO_COLOR set.
  static const RE2 kLine(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z (TRACE|DEBUG| INFO| WARN|ERROR) (\S+): probe level=(\w+)$)");
  std::vector<std::string> events;
  for (const std::string& line : lines_of(out)) {
    std::string level, target, field;
    if (!RE2::FullMatch(line, kLine, &level, &target, &field)) {
      // Kept rather than dropped, so a stray or misformatted line makes the comparison fail and
      // shows itself in the message.
      events.push_back("unparsed: " + line);
      continue;
    }
    events.push_back(target + " " + field);
  }
  return events;
}

const std::string kLib = "brovask_desk_lib";
const std::string kBus = "brovask_desk_lib::bus";

// The levels are listed from lowest to highest, and `on` stays true once reached: "warn" gives the
// warn and error entries.
std::vector<std::string> at_or_above(const std::string& target, const std::string& lowest) {
  static const std::vector<std::string> kLevels = {"trace", "debug", "info", "warn", "error"};
  std::vector<std::string> out;
  bool on = false;
  for (const auto& l : kLevels) {
    on = on || l == lowest;
    if (on) out.push_back(target + " " + l);
  }
  return out;
}

// Library events come first because the probe finishes one target before it starts the next.
// both("warn", "trace") expects 2 + 5 = 7 events in that order.
std::vector<std::string> both(const std::string& lib_lowest, const std::string& bus_lowest) {
  auto v = at_or_above(kLib, lib_lowest);
  for (auto& e : at_or_above(kBus, bus_lowest)) v.push_back(e);
  return v;
}

TEST(Logging, FilterVariable) {
  struct Case {
    const char* what;
    std::optional<std::string> filter;
    std::vector<std::string> events;
  } cases[] = {
      {"unset: info", std::nullopt, both("info", "info")},
      {"empty: nothing", "", {}},
      {"a level", "debug", both("debug", "debug")},
      {"a target and a level", "warn,brovask_desk_lib::bus=trace", both("warn", "trace")},
      {"empty items skipped", ",,error,,", both("error", "error")},
      {"one invalid directive: info", "debug,brovask_desk_lib::bus=loud", both("info", "info")},
      {"not UTF-8: info", "debug\xff", both("info", "info")},
  };
  for (const Case& c : cases) {
    Env env{{"NO_COLOR", "1"}};
    // An unset variable and an empty one are different cases: unset falls back to info, empty
    // silences everything, so nullopt must leave the name out.
    if (c.filter) env["BROVASK_LOG"] = *c.filter;
    auto r = run_child({kProbe}, env);
    EXPECT_EQ(r.status, 0) << c.what << r.err;
    EXPECT_EQ(events_of(r.out), c.events) << c.what << "\n" << r.out;
  }
}

// By these cases, an empty or non-UTF-8 value counts as unset; other text, even "no", turns
// colours off.
TEST(Logging, ColoursFollowNoColor) {
  struct Case {
    const char* what;
    std::optional<std::string> no_color;
    bool coloured;
  } cases[] = {
      {"unset", std::nullopt, true},
      {"empty", "", true},
      {"not UTF-8", "\xff", true},
      {"1", "1", false},
      {"any text", "no", false},
  };
  for (const Case& c : cases) {
    Env env;
    if (c.no_color) env["NO_COLOR"] = *c.no_color;
    auto r = run_child({kProbe}, env);
    ASSERT_EQ(r.status, 0) << c.what;
    auto lines = lines_of(r.out);
    // With no filter set, info, warn and error pass for two targets, which makes 6 lines. Without
    // this check, empty output would pass the loop below.
    ASSERT_EQ(lines.size(), 6u) << c.what << "\n" << r.out;
    for (const auto& line : lines) EXPECT_EQ(line.find("\x1b[") != std::string::npos, c.coloured) << c.what << ": " << line;
  }
}

}  // namespace
}  // namespace brovask
