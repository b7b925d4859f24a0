/*
 * Converts UUIDs between text and 16 raw bytes, and makes random ones. Parsing picks the form by
 * length alone, removes any wrapping and gives the remaining 32 or 36 characters to one digit
 * reader. Generation fills the bytes from the kernel first and stamps version and variant over
 * them last.
 */
#include "base/uuid.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace brovask {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// 32 hex digits, with hyphens after digits 8, 12, 16 and 20 when `hyphens`.
std::optional<Uuid> parse_digits(std::string_view s, bool hyphens) {
  // The caller has fixed the length at 32 or 36, which keeps s[k] in range: k ends at 32, or at 36
  // with the four hyphens.
  Uuid u;
  std::size_t k = 0;
  for (int digit = 0; digit < 32; ++digit) {
    if (hyphens && (digit == 8 || digit == 12 || digit == 16 || digit == 20)) {
      if (s[k] != '-') return std::nullopt;
      ++k;
    }
    int v = hex_value(s[k++]);
    if (v < 0) return std::nullopt;
    // An even digit sets the high nibble and the odd one after it adds the low: "a7" gives 0xA0,
    // then 0xA7.
    u.bytes[digit / 2] = static_cast<std::uint8_t>(digit % 2 ? (u.bytes[digit / 2] | v) : v << 4);
  }
  return u;
}

}  // namespace

std::optional<Uuid> Uuid::parse(std::string_view text) {
  switch (text.size()) {
    case 32: return parse_digits(text, false);
    case 36: return parse_digits(text, true);
    case 38:
      if (text.front() != '{' || text.back() != '}') return std::nullopt;
      return parse_digits(text.substr(1, 36), true);
    case 45:
      if (!text.starts_with("urn:uuid:")) return std::nullopt;
      return parse_digits(text.substr(9), true);
    default: return std::nullopt;
  }
}

Result<Uuid> Uuid::new_v4() {
  Uuid u;
  std::size_t got = 0;
  while (got < u.bytes.size()) {
    // A call may deliver fewer bytes than asked, so each round requests only the rest.
    ssize_t n = ::getrandom(u.bytes.data() + got, u.bytes.size() - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(std::string("could not retrieve random bytes for uuid: ") + std::strerror(errno));
    }
    got += static_cast<std::size_t>(n);
  }
  // Random low bits stay: 0xB7 becomes 0x47 here, and 0xFF becomes 0xBF in byte 8.
  u.bytes[6] = static_cast<std::uint8_t>((u.bytes[6] & 0x0F) | 0x40);
  u.bytes[8] = static_cast<std::uint8_t>((u.bytes[8] & 0x3F) | 0x80);
  return u;
}

std::string Uuid::to_string() const {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string s;
  s.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
    s += kHex[bytes[i] >> 4];
    s += kHex[bytes[i] & 0x0F];
  }
  return s;
}

Result<std::string> new_uuid_text() {
  auto u = Uuid::new_v4();
  if (!u) return std::unexpected(u.error());
  return u->to_string();
}

}  // namespace brovask
