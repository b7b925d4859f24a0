/*
 * Checks UTC text made from seconds since 1970 plus nanoseconds: one table covers raw pairs, and a
 * second test feeds the same formatter system_clock time points and compares its shortest fraction
 * with the fixed six-digit form of the log stamp.
 */
#include "base/time_text.h"

#include <gtest/gtest.h>

namespace brovask {
namespace {

TEST(TimeText, WritesUtcWithTheShortestFraction) {
  struct Case {
    std::int64_t seconds;
    std::uint32_t nanos;
    const char* text;
  };
  // Nanos count forward from the second even before 1970, so {-1, 999'999'999} is one nanosecond
  // before the epoch. The last four rows step across both ends of the four-digit years: one second
  // outside gives empty text.
  const Case cases[] = {
      {0, 0, "1970-01-01T00:00:00Z"},
      {1766312345, 500'000'000, "2025-12-21T10:19:05.5Z"},
      {1766312345, 250'000'000, "2025-12-21T10:19:05.25Z"},
      {1766312345, 1'000'000, "2025-12-21T10:19:05.001Z"},
      {1766312345, 1, "2025-12-21T10:19:05.000000001Z"},
      {1766312345, 123'456'700, "2025-12-21T10:19:05.1234567Z"},
      {951782400, 0, "2000-02-29T00:00:00Z"},
      {-1, 999'999'999, "1969-12-31T23:59:59.999999999Z"},
      {-62167219200, 0, "0000-01-01T00:00:00Z"},
      {253402300799, 0, "9999-12-31T23:59:59Z"},
      {253402300800, 0, ""},        // year 10000
      {-62167219201, 0, ""},        // year -1
  };
  for (const auto& c : cases) EXPECT_EQ(utc_time_text(c.seconds, c.nanos), c.text) << c.seconds;
}

TEST(TimeText, TimePointsAndTheLogStamp) {
  using namespace std::chrono;
  const system_clock::time_point t{seconds{1766312345} + milliseconds{1}};
  EXPECT_EQ(utc_time_text(t), "2025-12-21T10:19:05.001Z");
  EXPECT_EQ(utc_time_text_micros(t), "2025-12-21T10:19:05.001000Z");
  EXPECT_EQ(utc_time_text_micros(system_clock::time_point{seconds{0}}), "1970-01-01T00:00:00.000000Z");
  // The duration is -1 ns. It has to be floored to second -1 with 999'999'999 ns; rounding toward
  // zero would give second 0 and a negative fraction.
  const system_clock::time_point before{-nanoseconds{1}};
  EXPECT_EQ(utc_time_text(before), "1969-12-31T23:59:59.999999999Z");
}

}  // namespace
}  // namespace brovask
