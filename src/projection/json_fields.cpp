/*
 * Reads values out of parsed JSON objects by lenient rules. A lookup turns a key, or a sorted list
 * of keys in one pass, into a pointer to the member's value, null when absent; the rules ending in
 * _of then turn that pointer into text, an amount or none, and the overloads taking an object and
 * a key chain the two steps. Amounts held as text go through parse_decimal_text, which checks the
 * form before converting. Nothing is kept between calls, and the pointers and string views handed
 * back borrow from the caller's JSON, so they must not outlive it or a change to the member.
 */
#include "projection/json_fields.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace brovask {

namespace {

// Only `text` is folded, and only A to Z, so `lower_word` must already be in lower case; the
// locale plays no part.
bool equals_ignoring_case(std::string_view text, std::string_view lower_word) {
  if (text.size() != lower_word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower_word[i]) return false;
  }
  return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Checks the plain decimal form: digits with an optional fraction (at least
// one digit on either side of the point) and an optional exponent with its
// own optional sign and at least one digit. Gives the decimal magnitude's
// rough order (position of the first significant digit plus the exponent),
// used to tell overflow from underflow.
bool decimal_form(std::string_view t, long long& order) {
  std::size_t i = 0;
  std::size_t int_digits = 0, frac_digits = 0;
  long long first_significant = 0;  // digits before the point of the first non-zero digit
  bool seen_significant = false;
  while (i < t.size() && is_digit(t[i])) {
    if (t[i] != '0' && !seen_significant) {
      seen_significant = true;
      first_significant = 0;
    }
    // Counts from the first non-zero digit, so leading zeros add nothing: 0123 gives 3.
    if (seen_significant) ++first_significant;
    ++int_digits;
    ++i;
  }
  if (i < t.size() && t[i] == '.') {
    ++i;
    long long position = 0;
    while (i < t.size() && is_digit(t[i])) {
      --position;
      if (t[i] != '0' && !seen_significant) {
        seen_significant = true;
        // In 0.005 the 5 is at position -3, giving -2. A value of order n thus lies from 10^(n-1)
        // up to 10^n on either side of the point, as 123 does with order 3.
        first_significant = position + 1;
      }
      ++frac_digits;
      ++i;
    }
  }
  if (int_digits + frac_digits == 0) return false;
  long long exponent = 0;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    std::size_t exp_digits = 0;
    while (i < t.size() && is_digit(t[i])) {
      // Past this bound further digits are still consumed but no longer added, so a very long
      // exponent stays below 10^9 and cannot overflow.
      if (exponent < 100000000) exponent = exponent * 10 + (t[i] - '0');
      ++exp_digits;
      ++i;
    }
    if (exp_digits == 0) return false;
    if (negative) exponent = -exponent;
  }
  // Anything left over, such as a blank or a unit, rejects the whole text.
  if (i != t.size()) return false;
  // A text of zeros only has no significant digit; the lowest order puts it on the underflow side
  // whatever its exponent.
  order = seen_significant ? first_significant + exponent : std::numeric_limits<long long>::min();
  return true;
}

// A member name as the object's ordered map looks it up, compared byte by
// byte in line: member names are short, and a call to memcmp at every step
// of the search costs more than the comparison itself. The order is the
// map's own (bytes as unsigned, then length).
struct MemberName {
  std::string_view text;
};

int compare_names(std::string_view a, std::string_view b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  std::size_t i = 0;
  // Compares eight bytes per step; memcpy is used because the texts need not be aligned. The byte
  // swap below relies on a little-endian load, where the first character lands in the lowest byte
  // and must become the highest to decide the order.
  for (; i + 8 <= n; i += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a.data() + i, 8);
    std::memcpy(&y, b.data() + i, 8);
    if (x != y) {
      // Big-endian order of the eight bytes is their order as a text.
      x = __builtin_bswap64(x);
      y = __builtin_bswap64(y);
      return x < y ? -1 : 1;
    }
  }
  for (; i < n; ++i) {
    // Without the unsigned casts, bytes from 0x80 up would sort before ASCII where char is signed,
    // and the search would disagree with the map's order.
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// The map's search compares in both directions, so both overloads are needed; they let it look up
// a MemberName without building a std::string.
[[maybe_unused]] bool operator<(const std::string& a, MemberName b) { return compare_names(a, b.text) < 0; }
[[maybe_unused]] bool operator<(MemberName a, const std::string& b) { return compare_names(a.text, b) < 0; }

}  // namespace

const nlohmann::json* json_object_get(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto& map = object.get_ref<const nlohmann::json::object_t&>();
  // A member holding JSON null is found and gives a non-null pointer, which later rules tell apart
  // from an absent key.
  auto it = map.find(MemberName{key});
  return it == map.end() ? nullptr : &it->second;
}

void json_members_into(const nlohmann::json& object, const std::string_view* keys, std::size_t count,
                       const nlohmann::json** out) {
  std::size_t k = 0;
  if (object.is_object()) {
    const auto& map = object.get_ref<const nlohmann::json::object_t&>();
    // Both sides rise in the same order: step whichever is behind.
    for (auto it = map.begin(); it != map.end() && k < count;) {
      const int c = compare_names(it->first, keys[k]);
      if (c < 0) {
        ++it;
      } else if (c > 0) {
        // The member has already passed this key, so the key is absent; the member stays in place
        // for the next key. With members a, c and keys b, c, b gets null and c is then matched. A
        // key out of order would be missed the same way.
        out[k++] = nullptr;
      } else {
        out[k++] = &it->second;
        ++it;
      }
    }
  }
  // Keys left when the members run out, or all of them when `object` is not an object, must still
  // be set, since the caller's array may start uninitialised.
  for (; k < count; ++k) out[k] = nullptr;
}

std::optional<std::string_view> json_string_view_of(const nlohmann::json* value) {
  if (!value || !value->is_string()) return std::nullopt;
  return std::string_view(value->get_ref<const std::string&>());
}

std::string json_text_of(const nlohmann::json* value) {
  auto v = json_string_view_of(value);
  return v ? std::string(*v) : std::string();
}

std::optional<std::string> json_optional_text_of(const nlohmann::json* value) {
  auto v = json_string_view_of(value);
  if (!v) return std::nullopt;
  return std::string(*v);
}

// A missing or non-string value empties the field, so text from an earlier use does not linger.
void json_text_into(std::string& field, const nlohmann::json* value) {
  auto v = json_string_view_of(value);
  field.assign(v ? *v : std::string_view());
}

void json_optional_text_into(std::optional<std::string>& field, const nlohmann::json* value) {
  // An empty string still counts as present here; only an absent or non-string value resets the
  // field.
  auto v = json_string_view_of(value);
  if (!v) field.reset();
  else if (field) field->assign(*v);
  else field.emplace(*v);
}

double json_amount_of(const nlohmann::json* value) { return json_number_or_numeric_text(value).value_or(0.0); }

// Only a null pointer gives none: a present JSON null or unreadable text gives 0.
std::optional<double> json_optional_amount_of(const nlohmann::json* value) {
  if (!value) return std::nullopt;
  return json_number_or_numeric_text(value).value_or(0.0);
}

std::vector<std::string> json_string_list(const nlohmann::json& array) {
  std::vector<std::string> out;
  if (!array.is_array()) return out;
  const auto& elements = array.get_ref<const nlohmann::json::array_t&>();
  // Reserves for the case where all elements are strings; skipped ones close up, so ["a", 1, "b"]
  // gives two entries and positions may shift.
  out.reserve(elements.size());
  for (const auto& element : elements)
    if (element.is_string()) out.push_back(element.get_ref<const std::string&>());
  return out;
}

std::optional<std::string_view> json_string_view(const nlohmann::json& object, std::string_view key) {
  return json_string_view_of(json_object_get(object, key));
}

std::optional<std::string> json_object_get_string(const nlohmann::json& object, std::string_view key) {
  return json_optional_text_of(json_object_get(object, key));
}

std::string json_text_or_empty(const nlohmann::json& object, std::string_view key) {
  return json_text_of(json_object_get(object, key));
}

void json_text_into(std::string& field, const nlohmann::json& object, std::string_view key) {
  json_text_into(field, json_object_get(object, key));
}

void json_optional_text_into(std::optional<std::string>& field, const nlohmann::json& object, std::string_view key) {
  json_optional_text_into(field, json_object_get(object, key));
}

std::optional<double> parse_decimal_text(std::string_view text) {
  bool negative = false;
  std::string_view body = text;
  // The sign is taken off here because from_chars accepts no leading plus. A second sign, as in
  // "+-5", then fails decimal_form.
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  const double sign = negative ? -1.0 : 1.0;
  if (equals_ignoring_case(body, "inf") || equals_ignoring_case(body, "infinity"))
    return sign * std::numeric_limits<double>::infinity();
  if (equals_ignoring_case(body, "nan")) return std::numeric_limits<double>::quiet_NaN();
  long long order = 0;
  // Checking the form first keeps out spellings from_chars would take by itself, such as nan with
  // a bracketed suffix, or a number followed by other text.
  if (!decimal_form(body, order)) return std::nullopt;
  double value = 0;
  // An out-of-range result leaves `value` unset, so `order` decides: 1e999 has order 1000 and
  // becomes infinity, 1e-999 has order -998 and becomes zero. The sign is applied afterwards, so
  // -1e999 gives negative infinity.
  auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // Too large reads as infinity, too small as zero.
    value = order > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (ec != std::errc() || end != body.data() + body.size()) {
    return std::nullopt;
  }
  return sign * value;
}

std::optional<double> json_number(const nlohmann::json* value) {
  if (!value || !value->is_number()) return std::nullopt;
  return value->get<double>();
}

std::optional<double> json_number_or_numeric_text(const nlohmann::json* value) {
  if (!value) return std::nullopt;
  if (value->is_number()) return value->get<double>();
  if (value->is_string()) return parse_decimal_text(value->get_ref<const std::string&>());
  // Booleans end up here too, as the library does not count them as numbers.
  return std::nullopt;
}

double json_amount(const nlohmann::json& object, std::string_view key) {
  return json_amount_of(json_object_get(object, key));
}

std::optional<double> json_optional_amount(const nlohmann::json& object, std::string_view key) {
  return json_optional_amount_of(json_object_get(object, key));
}

std::uint32_t json_version_number(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* v = json_object_get(object, key);
  if (!v) return 0;
  // Unsigned is tested first because is_number_integer is also true for unsigned values. The cast
  // wraps: 4294967297 reads as 1.
  if (v->is_number_unsigned()) return static_cast<std::uint32_t>(v->get<std::uint64_t>());
  if (v->is_number_integer()) {
    const std::int64_t n = v->get<std::int64_t>();
    return n < 0 ? 0 : static_cast<std::uint32_t>(static_cast<std::uint64_t>(n));
  }
  return 0;
}

std::optional<std::int64_t> json_int64(const nlohmann::json* value) {
  if (!value) return std::nullopt;
  if (value->is_number_unsigned()) {
    const std::uint64_t n = value->get<std::uint64_t>();
    // 2^63 and above would turn negative in the cast below, so they give none, which
    // json_line_quantity reads as 0.
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(n);
  }
  if (value->is_number_integer()) return value->get<std::int64_t>();
  return std::nullopt;
}

std::int64_t json_line_quantity(const nlohmann::json* value) { return json_int64(value).value_or(0); }

}  // namespace brovask
