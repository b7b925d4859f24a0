/*
 * Turns seconds and nanoseconds since 1970 into UTC text with integer arithmetic alone, using no
 * locale or time zone. A time_point is first split into whole seconds and a non-negative
 * nanosecond part, then the seconds become a date and time of day, written as fixed-width fields.
 * An empty text from the seconds step means the year does not fit, and both formatters return it
 * before adding a fraction or the Z.
 */
#include "base/time_text.h"

namespace brovask {

namespace {

struct Civil {
  std::int64_t year;
  unsigned month, day, hour, minute, second;
};

// Days since 1970-01-01 to a proleptic Gregorian date (H. Hinnant's algorithm).
Civil civil_from_unix(std::int64_t seconds) {
  std::int64_t days = seconds / 86400;
  std::int64_t rest = seconds % 86400;
  // Division truncates toward zero, so times before 1970 need a borrow: -1 gives day 0, rest -1,
  // corrected to day -1, rest 86399 (23:59:59).
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  // Counts days from 0000-03-01, so that a leap day falls at the end of its year. Day 0 becomes
  // 719468: era 4, yoe 369, doy 306, mp 10, hence 1970-01-01.
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto doe = static_cast<unsigned>(days - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned day = doy - (153 * mp + 2) / 5 + 1;
  const unsigned month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day, static_cast<unsigned>(rest / 3600), static_cast<unsigned>(rest / 60 % 60),
          static_cast<unsigned>(rest % 60)};
}

void put_digits(std::string& out, std::uint64_t value, int width) {
  // Fills from the right with leading zeros; width must not exceed 20, and higher digits that do
  // not fit are dropped.
  char buf[20];
  for (int k = width - 1; k >= 0; --k) {
    buf[k] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  out.append(buf, static_cast<std::size_t>(width));
}

// The text up to the seconds, or empty for a year outside 0-9999.
std::string seconds_text(std::int64_t unix_seconds) {
  Civil c = civil_from_unix(unix_seconds);
  if (c.year < 0 || c.year > 9999) return {};
  std::string s;
  s.reserve(30);
  put_digits(s, static_cast<std::uint64_t>(c.year), 4);
  s += '-';
  put_digits(s, c.month, 2);
  s += '-';
  put_digits(s, c.day, 2);
  s += 'T';
  put_digits(s, c.hour, 2);
  s += ':';
  put_digits(s, c.minute, 2);
  s += ':';
  put_digits(s, c.second, 2);
  return s;
}

void split(std::chrono::system_clock::time_point t, std::int64_t& seconds, std::uint32_t& nanos) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  seconds = ns / 1'000'000'000;
  std::int64_t rest = ns % 1'000'000'000;
  if (rest < 0) {
    rest += 1'000'000'000;
    --seconds;
  }
  nanos = static_cast<std::uint32_t>(rest);
}

}  // namespace

std::string utc_time_text(std::int64_t unix_seconds, std::uint32_t nanoseconds) {
  std::string s = seconds_text(unix_seconds);
  if (s.empty()) return s;
  if (nanoseconds != 0) {
    int width = 9;
    // Ends because the value is not zero: 1000000 becomes 1 with width 3, written ".001".
    while (nanoseconds % 10 == 0) {
      nanoseconds /= 10;
      --width;
    }
    s += '.';
    put_digits(s, nanoseconds, width);
  }
  s += 'Z';
  return s;
}

std::string utc_time_text(std::chrono::system_clock::time_point t) {
  std::int64_t seconds;
  std::uint32_t nanos;
  split(t, seconds, nanos);
  return utc_time_text(seconds, nanos);
}

std::string utc_now_text() { return utc_time_text(std::chrono::system_clock::now()); }

std::string utc_time_text_micros(std::chrono::system_clock::time_point t) {
  std::int64_t seconds;
  std::uint32_t nanos;
  split(t, seconds, nanos);
  std::string s = seconds_text(seconds);
  if (s.empty()) return s;
  s += '.';
  // Cuts instead of rounding, so 999999999 gives 999999 and never carries into the seconds.
  put_digits(s, nanos / 1000, 6);
  s += 'Z';
  return s;
}

}  // namespace brovask
