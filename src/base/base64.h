#pragma once
// Standard Base64 (RFC 4648 alphabet with "+" and "/", "=" padding).
#include <optional>
#include <string>
#include <string_view>

namespace brovask {

// The padded Base64 text of the bytes.
std::string base64_encode(std::string_view bytes);

// The bytes of a Base64 text in canonical form: padding present and correct,
// no character outside the alphabet (no white space either), the bits left
// over at the end zero. Anything else is none.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace brovask
