/*
 * Two private helpers do the shared work: one writes a limit as decimal digits, the other puts the
 * argument's key in front of a phrase. The public functions combine them or append directly, keep
 * no state and return a new string, so they can be called in any order. Limits are only printed
 * here, not compared with anything.
 */
#include "warehouse/texts.h"

#include <charconv>

namespace brovask::wh_text {
namespace {

std::string count_text(std::size_t n) {
  // The largest 64-bit count has 20 digits, so the conversion always fits and its error code needs
  // no look. No terminator is written; the returned end pointer gives the length.
  char buffer[24];
  return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, n).ptr);
}

// The phrase brings its own leading space.
std::string keyed(std::string_view key, std::string_view rest) {
  std::string out(key);
  out.append(rest);
  return out;
}

}  // namespace

std::string not_a_uuid(std::string_view key) { return keyed(key, " is not a valid UUID"); }

std::string length_between(std::string_view key, std::size_t low, std::size_t high) {
  return keyed(key, " must be ") + count_text(low) + "-" + count_text(high) + " characters";
}

std::string at_most_characters(std::string_view key, std::size_t high) {
  return keyed(key, " must be at most ") + count_text(high) + " characters";
}

std::string capped_at(std::string_view key, std::size_t high) {
  return keyed(key, " is capped at ") + count_text(high) + " characters";
}

std::string percent_range(std::string_view key) { return keyed(key, " must be 0-100"); }

std::string required(std::string_view key) { return keyed(key, " is required"); }

std::string non_negative(std::string_view key) { return keyed(key, " must be non-negative"); }

std::string zero_to(std::string_view key, std::size_t high) { return keyed(key, " must be 0-") + count_text(high); }

std::string listed_id_not_valid(std::string_view key, std::string_view value) {
  std::string out(key);
  out.push_back(' ');
  out.append(value);
  return out + " is not a valid UUID";
}

std::string not_a_number(std::string_view key) { return keyed(key, " must be a number"); }

std::string not_non_negative(std::string_view key) { return keyed(key, " must be a non-negative number"); }
std::string unknown_target_field(std::string_view field) {
  return "unknown target field \"" + std::string(field) + "\"";
}

std::string target_field_taken(std::string_view field) {
  return "two columns mapped to \"" + std::string(field) + "\"";
}

}  // namespace brovask::wh_text
