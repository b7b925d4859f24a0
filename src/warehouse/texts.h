#pragma once
// The answers of the warehouse commands' own checks: the recurring forms as
// functions of the argument's key, and the fixed texts of each command.
// Every text is built by concatenation; a caller's text is never a format.
#include <cstddef>
#include <string>
#include <string_view>

namespace brovask::wh_text {

// "<key> is not a valid UUID"
std::string not_a_uuid(std::string_view key);
// "<key> must be <low>-<high> characters"
std::string length_between(std::string_view key, std::size_t low, std::size_t high);
// "<key> must be at most <high> characters"
std::string at_most_characters(std::string_view key, std::size_t high);
// "<key> is capped at <high> characters"
std::string capped_at(std::string_view key, std::size_t high);
// "<key> must be 0-100"
std::string percent_range(std::string_view key);
// "<key> is required"
std::string required(std::string_view key);

// Image lists of products and models.
inline constexpr std::string_view kTooManyImages = "at most 24 images are allowed";
inline constexpr std::string_view kImagePathLength = "image path must be 1-500 characters";

// Product composition.
inline constexpr std::string_view kCompositionSize = "a composition needs 1-40 modules";
inline constexpr std::string_view kModuleCodeLength = "module code must be 1-40 characters";
inline constexpr std::string_view kModuleSide = "side must be left, right or none";
inline constexpr std::string_view kModuleQty = "qty must be 1-20";

// Stock receipt, adjustment and counts.
inline constexpr std::string_view kReceiptQty = "qty must be a positive integer";
inline constexpr std::string_view kDeltaZero = "delta must not be zero";
inline constexpr std::string_view kCountedEmpty = "counted must not be empty";
inline constexpr std::string_view kCountedQtyNegative = "counted qty must not be negative";

}  // namespace brovask::wh_text
