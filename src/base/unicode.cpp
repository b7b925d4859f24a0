/*
 * Validates, repairs, trims, counts, cuts and encodes UTF-8 held in byte strings. One strict
 * decoder serves the first three: it tells validation when to fail, repair how many bytes to
 * replace, and trimming which character stands at an edge. Counting and cutting only tell
 * continuation bytes from others, so they count characters correctly only in valid text.
 */
#include "base/unicode.h"

#include <cstdint>
#include <cstring>

namespace brovask {

namespace {

// Length of the well-formed sequence starting at s[i], or 0 when the bytes
// there are ill-formed; `bad` receives the length of the maximal ill-formed
// subpart to replace (at least 1).
std::size_t sequence_at(std::string_view s, std::size_t i, std::size_t& bad, char32_t* out = nullptr) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b0 = byte(i);
  bad = 1;
  if (b0 < 0x80) {
    if (out) *out = b0;
    return 1;
  }
  std::size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  char32_t c;
  // The second byte's range is narrowed for some leads: E0 and F0 exclude overlong forms, ED
  // excludes surrogates, F4 excludes values above U+10FFFF. ED must be tested before the E1-EF
  // range that contains it.
  if (b0 >= 0xC2 && b0 <= 0xDF) { need = 1; c = b0 & 0x1F; }
  else if (b0 == 0xE0) { need = 2; lo = 0xA0; c = b0 & 0x0F; }
  else if (b0 == 0xED) { need = 2; hi = 0x9F; c = b0 & 0x0F; }
  else if (b0 >= 0xE1 && b0 <= 0xEF) { need = 2; c = b0 & 0x0F; }
  else if (b0 == 0xF0) { need = 3; lo = 0x90; c = b0 & 0x07; }
  else if (b0 == 0xF4) { need = 3; hi = 0x8F; c = b0 & 0x07; }
  else if (b0 >= 0xF1 && b0 <= 0xF3) { need = 3; c = b0 & 0x07; }
  else return 0;
  for (std::size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) { bad = k; return 0; }
    unsigned char b = byte(i + k);
    unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    // The offending byte is not counted in `bad`, so the caller looks at it again as a possible
    // start: in E2 82 41, bad is 2 and the 41 survives as "A".
    if (b < l || b > h) { bad = k; return 0; }
    c = (c << 6) | (b & 0x3F);
  }
  if (out) *out = c;
  return need + 1;
}

// Needs i < s.size() and moves i forward by at least one byte. Ill-formed bytes give U+FFFD, which
// is not white space, so trimming stops at them.
char32_t decode_at(std::string_view s, std::size_t& i) {
  std::size_t bad;
  char32_t c = 0xFFFD;
  std::size_t n = sequence_at(s, i, bad, &c);
  i += n ? n : bad;
  return n ? c : 0xFFFD;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0, bad;
  while (i < bytes.size()) {
    // ASCII runs are the common case: eight bytes at a time.
    for (std::uint64_t word; i + 8 <= bytes.size(); i += 8) {
      // Copied because the bytes may not be aligned for a 64-bit read. The mask tests the top bit
      // of each byte, so byte order does not matter.
      std::memcpy(&word, bytes.data() + i, sizeof word);
      if (word & 0x8080808080808080u) break;
    }
    while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
    if (i == bytes.size()) break;
    std::size_t n = sequence_at(bytes, i, bad);
    if (!n) return false;
    i += n;
  }
  return true;
}

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0, bad;
  while (i < bytes.size()) {
    std::size_t n = sequence_at(bytes, i, bad);
    if (n) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      // One U+FFFD replaces the whole ill-formed subpart. It takes three bytes, so the result can
      // be longer than the input.
      out += "\xEF\xBF\xBD";
      i += bad;
    }
  }
  return out;
}

bool is_white_space(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    if (!is_white_space(decode_at(text, next))) break;
    begin = next;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the first byte of the last character.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t probe = start;
    // The character must end exactly at `end`. With a space followed by a stray 0x80, the step
    // back lands on the space but decoding stops one byte short, so both stay.
    if (!is_white_space(decode_at(text, probe)) || probe != end) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::size_t scalar_count(std::string_view text) {
  std::size_t n = 0;
  for (char ch : text)
    if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) ++n;
  return n;
}

std::string_view cut_to_scalars(std::string_view text, std::size_t count) {
  std::size_t i = 0;
  for (; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      // Stops at the start of the next character, not when count reaches 0, so the last kept
      // character retains its continuation bytes: "éa" cut to 1 keeps both bytes of "é".
      if (count == 0) break;
      --count;
    }
  }
  return text.substr(0, i);
}

// The caller must pass a Unicode scalar value, as the range is not checked. U+00E9 takes the
// two-byte branch: C0 | 03 and 80 | 29 give C3 A9.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace brovask
