#pragma once
// Amounts given as text and amounts sent as text. Every amount is written
// with two_decimal_text (envelope/envelope.h); none of these depends on the
// process locale.
#include <optional>
#include <string>
#include <string_view>

namespace brovask::wh {

// The number that a price text holds, read over the whole trimmed text: an
// optional sign, digits with at most one decimal point and at least one
// digit, then optionally e or E, an optional sign and digits; or inf,
// infinity or nan in any letter case with an optional sign. No thousands
// separators, no decimal comma, no blanks inside. A value beyond the double
// range reads as an infinity of its sign, one below it as zero. None when
// the text is no number.
std::optional<double> read_price_text(std::string_view text);

// Whole cents as a two-decimal text: the value times 100 rounded half away
// from zero (in double, never converted to an integer), the point put
// before the last two digits, the sign kept. 12.345 gives "12.35", 7 gives
// "7.00"; a huge value gives a long digit text.
std::string cents_text(double value);

}  // namespace brovask::wh
