#pragma once
// UUIDs: parsing the standard text forms, version-4 generation from the
// operating system's random source, the canonical lowercase text.
#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace brovask {

struct Uuid {
  std::array<std::uint8_t, 16> bytes{};

  // Accepts exactly four forms, hex digits in either case, any version and
  // variant: 8-4-4-4-12 with hyphens (36 characters), 32 hex digits, the
  // hyphenated form in braces (38), and "urn:uuid:" (lower case) followed by
  // the hyphenated form (45). Anything else, the empty text included, is none.
  static std::optional<Uuid> parse(std::string_view text);

  // A fresh version-4 UUID: 16 random bytes, version nibble 4, variant 10.
  // Fails with "could not retrieve random bytes for uuid: " and the system's
  // error when the random source fails.
  static Result<Uuid> new_v4();

  // 36 characters, lowercase hexadecimal, hyphens in the 8-4-4-4-12 pattern.
  std::string to_string() const;

  int version() const { return bytes[6] >> 4; }

  friend auto operator<=>(const Uuid&, const Uuid&) = default;
};

// The canonical text of a fresh version-4 UUID (see Uuid::new_v4).
Result<std::string> new_uuid_text();

}  // namespace brovask
