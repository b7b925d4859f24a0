#pragma once
// Patterns of the message schemas that the validator also matches with
// written-out matchers: the schema generator writes these very texts, and the
// validator picks a matcher by the exact text, so both take them from here.
#include <string_view>

namespace brovask::schema_patterns {

inline constexpr std::string_view kUuid =
    "^([0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[1-8][0-9a-fA-F]{3}-[89abAB][0-9a-fA-F]{3}-[0-9a-fA-F]{12}"
    "|00000000-0000-0000-0000-000000000000|ffffffff-ffff-ffff-ffff-ffffffffffff)$";
// Local part: letters, digits and _ ' + - in dot-separated pieces; domain:
// labels of ASCII letters, digits and "-" that begin with a letter or digit,
// each followed by a dot, and a last label of at least two letters.
inline constexpr std::string_view kEmail =
    "^[A-Za-z0-9_'+-]+(\\.[A-Za-z0-9_'+-]+)*@([A-Za-z0-9][A-Za-z0-9-]*\\.)+[A-Za-z]{2,}$";
inline constexpr std::string_view kMoney = "^\\d{1,10}(\\.\\d{1,2})?$";
inline constexpr std::string_view kCurrency = "^[A-Z]{3}$";

}  // namespace brovask::schema_patterns
