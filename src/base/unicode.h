#pragma once
// Unicode text in UTF-8: validation, lossy decoding, White_Space trimming and
// counting or cutting by Unicode scalar values ("characters"). Functions that
// take text expect valid UTF-8 unless they say otherwise.
#include <cstddef>
#include <string>
#include <string_view>

namespace brovask {

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates
// or values above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// Any bytes to valid UTF-8: each maximal ill-formed subsequence becomes one
// U+FFFD REPLACEMENT CHARACTER.
std::string decode_utf8_lossy(std::string_view bytes);

// The Unicode White_Space property (ASCII blanks, NEL, NBSP, the General
// Punctuation spaces, line and paragraph separators, ideographic space...).
bool is_white_space(char32_t c);

// The text without leading and trailing White_Space characters.
std::string_view trim_white_space(std::string_view text);

// The number of Unicode scalar values in the text.
std::size_t scalar_count(std::string_view text);

// The first `count` scalar values of the text (all of it when it is shorter).
std::string_view cut_to_scalars(std::string_view text, std::size_t count);

// Appends the UTF-8 form of a scalar value.
void append_utf8(std::string& out, char32_t c);

}  // namespace brovask
