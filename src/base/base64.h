#pragma once
// Standard Base64 (RFC 4648 alphabet with "+" and "/", "=" padding).
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace brovask {

// The padded Base64 text of the bytes.
std::string base64_encode(std::string_view bytes);

// The bytes of a Base64 text in canonical form: padding present and correct,
// no character outside the alphabet (no white space either), the bits left
// over at the end zero. Anything else is none.
std::optional<std::string> base64_decode(std::string_view text);

// The same decoding, with a refusal that names the first fault of the text:
// "invalid symbol '<c>' (0xNN) at offset N", "invalid length N (not a
// multiple of 4)", "invalid last symbol '<c>' at offset N" (bits left over
// that are not zero) or "invalid padding at offset N".
Result<std::string> base64_decode_with_fault(std::string_view text);

}  // namespace brovask
