#pragma once
// Time texts in UTC, RFC 3339 form with the suffix "Z".
#include <chrono>
#include <cstdint>
#include <string>

namespace brovask {

// "YYYY-MM-DDThh:mm:ss[.f]Z": the fraction holds the nanoseconds written with
// nine digits less their trailing zeros (one to nine digits), and is left out
// when the sub-second part is zero. A year outside 0-9999 gives the empty text.
std::string utc_time_text(std::chrono::system_clock::time_point t);
// The same for seconds since 1970-01-01T00:00:00Z and nanoseconds (0-999999999).
std::string utc_time_text(std::int64_t unix_seconds, std::uint32_t nanoseconds);

// The current time in that form.
std::string utc_now_text();

// "YYYY-MM-DDThh:mm:ss.ffffffZ": always six fraction digits (the log's time stamp).
std::string utc_time_text_micros(std::chrono::system_clock::time_point t);

}  // namespace brovask
