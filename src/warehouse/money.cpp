#include "warehouse/money.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>

#include "base/unicode.h"

namespace brovask::wh {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_case(std::string_view text, std::string_view word) {
  if (text.size() != word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (lower(text[i]) != word[i]) return false;
  return true;
}

// What the hand scan learned of a decimal number: where the first significant
// digit stands relative to the point (its decimal order), for telling an
// overflow from an underflow.
struct Scan {
  bool number = false;
  bool zero = false;  // no digit other than 0
  std::int64_t order = 0;
};

// Digits with at most one point and at least one digit, then an optional
// exponent, and nothing after.
Scan scan_decimal(std::string_view body) {
  std::size_t i = 0;
  std::int64_t integer_digits = 0;  // after leading zeros
  std::int64_t leading_fraction_zeros = 0;
  bool significant = false;
  std::size_t digits = 0;
  for (; i < body.size() && is_digit(body[i]); ++i, ++digits) {
    if (body[i] != '0') significant = true;
    if (significant) ++integer_digits;
  }
  if (i < body.size() && body[i] == '.') {
    ++i;
    for (; i < body.size() && is_digit(body[i]); ++i, ++digits) {
      if (body[i] != '0') significant = true;
      if (!significant) ++leading_fraction_zeros;
    }
  }
  if (digits == 0) return {};
  std::int64_t exponent = 0;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) negative = body[i++] == '-';
    if (i == body.size() || !is_digit(body[i])) return {};
    for (; i < body.size() && is_digit(body[i]); ++i)
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (body[i] - '0');
    if (negative) exponent = -exponent;
  }
  if (i != body.size()) return {};
  return {true, !significant, (integer_digits > 0 ? integer_digits : -leading_fraction_zeros) + exponent};
}

}  // namespace

std::optional<double> read_price_text(std::string_view text) {
  std::string_view t = trim_white_space(text);
  bool negative = false;
  std::string_view body = t;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  Scan scan;
  const bool word = equals_ignoring_case(body, "inf") || equals_ignoring_case(body, "infinity") ||
                    equals_ignoring_case(body, "nan");
  if (!word) {
    scan = scan_decimal(body);
    if (!scan.number) return std::nullopt;
  }
  // std::from_chars takes a "-" but no "+".
  std::string_view number = t.front() == '+' ? t.substr(1) : t;
  double value = 0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (ec == std::errc::result_out_of_range) {
    value = !scan.zero && scan.order > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -value : value;
  }
  if (ec != std::errc{} || end != number.data() + number.size()) return std::nullopt;
  return value;
}

std::string cents_text(double value) {
  const double cents = std::round(value * 100.0);
  char buffer[400];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, cents, std::chars_format::fixed, 0);
  if (ec != std::errc{}) return {};
  std::string_view written(buffer, static_cast<std::size_t>(end - buffer));
  if (!std::isfinite(cents)) return std::string(written);
  std::string out;
  if (written.front() == '-') {
    out.push_back('-');
    written.remove_prefix(1);
  }
  if (written.size() < 3) out.append(3 - written.size(), '0');
  out.append(written);
  out.insert(out.size() - 2, 1, '.');
  return out;
}

}  // namespace brovask::wh
