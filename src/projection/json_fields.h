#pragma once
// Lenient reading of fact payloads. Each key of a fact's `data` is read by a
// fixed rule that depends only on the JSON type found; a missing key or a
// value of an unexpected type never fails, it reads as absent, empty or a
// default. Keys match exactly (case-sensitive, whole key).
//
// Integers: a payload parsed by parse_json holds non-negative integers as
// unsigned and negative ones as signed, but values built in code may hold a
// non-negative integer as signed; the rules here treat both alike.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace brovask {

// The value under `key` of `object`, or null when the key is absent or
// `object` is not an object. Never copies.
const nlohmann::json* json_object_get(const nlohmann::json& object, std::string_view key);

// The values under several keys of `object`, found in one pass over its
// members: out[i] is the value under keys[i], or null when the key is absent
// or `object` is not an object. `keys` are distinct and in the members' own
// order (std::string's: bytes as unsigned, a prefix first); json_members
// checks that when its keys are constant.
void json_members_into(const nlohmann::json& object, const std::string_view* keys, std::size_t count,
                       const nlohmann::json** out);

template <std::size_t N>
std::array<const nlohmann::json*, N> json_members(const nlohmann::json& object,
                                                   const std::array<std::string_view, N>& keys) {
  std::array<const nlohmann::json*, N> out;
  json_members_into(object, keys.data(), N, out.data());
  return out;
}

// True when `keys` are in strictly rising member order.
template <std::size_t N>
constexpr bool json_member_keys_in_order(const std::array<std::string_view, N>& keys) {
  for (std::size_t i = 1; i < N; ++i)
    if (!(keys[i - 1] < keys[i])) return false;
  return true;
}

// The rules below on a value already found (null: absent).
std::optional<std::string_view> json_string_view_of(const nlohmann::json* value);
std::string json_text_of(const nlohmann::json* value);
// A copy of the text when the value is a string; none otherwise.
std::optional<std::string> json_optional_text_of(const nlohmann::json* value);
void json_text_into(std::string& field, const nlohmann::json* value);
void json_optional_text_into(std::optional<std::string>& field, const nlohmann::json* value);
double json_amount_of(const nlohmann::json* value);
std::optional<double> json_optional_amount_of(const nlohmann::json* value);

// An independent deep copy.
inline nlohmann::json json_value_clone(const nlohmann::json& value) { return value; }

// The string elements of an array, in order; other elements are skipped.
// Anything but an array gives an empty list.
std::vector<std::string> json_string_list(const nlohmann::json& array);

// A copy of the text under `key` when it is a string; none otherwise (absent,
// null or any other type). Also the "optional text" / "text or none" rule.
std::optional<std::string> json_object_get_string(const nlohmann::json& object, std::string_view key);

// The string's text, or the empty text for an absent key or another type.
std::string json_text_or_empty(const nlohmann::json& object, std::string_view key);

// json_text_or_empty and json_object_get_string into an existing field,
// reusing the field's storage.
void json_text_into(std::string& field, const nlohmann::json& object, std::string_view key);
void json_optional_text_into(std::optional<std::string>& field, const nlohmann::json& object, std::string_view key);

// A string view of the text under `key`, or none (valid while `object` is).
std::optional<std::string_view> json_string_view(const nlohmann::json& object, std::string_view key);

// A number gives its value as a double; a string gives the double its whole
// text reads as (optional sign, digits with optional fraction and exponent,
// or inf / infinity / nan in any letter case; no blanks), none when it does
// not read; anything else, and null (no value), give none.
std::optional<double> json_number_or_numeric_text(const nlohmann::json* value);

// The decimal reading of a whole text as json_number_or_numeric_text does it.
std::optional<double> parse_decimal_text(std::string_view text);

// "amount": json_number_or_numeric_text, with 0 for everything that gives none.
double json_amount(const nlohmann::json& object, std::string_view key);
// "optional amount": none for an absent key, otherwise json_amount.
std::optional<double> json_optional_amount(const nlohmann::json& object, std::string_view key);

// "version number": a non-negative integer reduced to its low 32 bits; 0 for
// a negative integer, a float, any other value or an absent key.
std::uint32_t json_version_number(const nlohmann::json& object, std::string_view key);

// "line quantity": a non-negative integer up to 2^63-1, or a negative one, as
// a signed 64-bit value; 0 for a larger integer, a float, any other value or
// none (null pointer).
std::int64_t json_line_quantity(const nlohmann::json* value);

// A JSON integer (not a float) within the signed 64-bit range, else none.
std::optional<std::int64_t> json_int64(const nlohmann::json* value);

// A JSON number of any kind as a double, else none.
std::optional<double> json_number(const nlohmann::json* value);

}  // namespace brovask
