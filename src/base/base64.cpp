#include "base/base64.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace brovask {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> kValues = [] {
  std::array<std::int8_t, 256> v{};
  v.fill(-1);
  for (int i = 0; i < 64; ++i) v[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return v;
}();

// "invalid symbol 'x' (0x78) at offset 3"; a byte that is not printable
// ASCII is shown by its code alone.
std::string symbol_fault(std::string_view what, unsigned char c, std::size_t offset, bool with_code) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const bool printable = c >= 0x20 && c < 0x7F;
  std::string out(what);
  if (printable) out.append(1, '\'').append(1, static_cast<char>(c)).append(1, '\'');
  if (printable && with_code) out += ' ';
  if (with_code || !printable) out.append("(0x").append(1, kHex[c >> 4]).append(1, kHex[c & 15]).append(1, ')');
  return out + " at offset " + std::to_string(offset);
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  auto at = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t n = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    out += kAlphabet[n >> 18];
    out += kAlphabet[n >> 12 & 63];
    out += kAlphabet[n >> 6 & 63];
    out += kAlphabet[n & 63];
  }
  if (std::size_t rest = bytes.size() - i) {
    std::uint32_t n = at(i) << 16 | (rest == 2 ? at(i + 1) << 8 : 0);
    out += kAlphabet[n >> 18];
    out += kAlphabet[n >> 12 & 63];
    out += rest == 2 ? kAlphabet[n >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
  auto bytes = base64_decode_with_fault(text);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

namespace {

// The bytes of a text in canonical form, in one pass over whole groups of
// four symbols; none at the first fault of any kind (first_fault names it).
std::optional<std::string> decode_canonical(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  const std::size_t pad = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
  const std::size_t groups = text.size() / 4;
  const std::size_t full = pad ? groups - 1 : groups;
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const auto value = [&](std::size_t i) { return static_cast<std::int32_t>(kValues[in[i]]); };
  std::string out(groups * 3 - pad, '\0');
  char* p = out.data();
  for (std::size_t g = 0; g < full; ++g, p += 3) {
    const std::size_t i = g * 4;
    const std::int32_t a = value(i), b = value(i + 1), c = value(i + 2), d = value(i + 3);
    if ((a | b | c | d) < 0) return std::nullopt;
    const std::uint32_t n = static_cast<std::uint32_t>(a << 18 | b << 12 | c << 6 | d);
    p[0] = static_cast<char>(n >> 16);
    p[1] = static_cast<char>(n >> 8 & 0xFF);
    p[2] = static_cast<char>(n & 0xFF);
  }
  if (pad) {
    // The last group: 2 or 3 symbols, the bits beyond the last byte zero.
    const std::size_t i = full * 4;
    const std::int32_t a = value(i), b = value(i + 1), c = pad == 1 ? value(i + 2) : 0;
    if ((a | b | c) < 0 || (pad == 2 ? (b & 15) : (c & 3)) != 0) return std::nullopt;
    const std::uint32_t n = static_cast<std::uint32_t>(a << 18 | b << 12 | c << 6);
    p[0] = static_cast<char>(n >> 16);
    if (pad == 1) p[1] = static_cast<char>(n >> 8 & 0xFF);
  }
  return out;
}

// The first fault of a text that is not in canonical form.
Result<std::string> first_fault(std::string_view text) {
  // The symbols end where the padding begins; only "=" may follow.
  std::size_t symbols = 0;
  for (; symbols < text.size() && text[symbols] != '='; ++symbols) {
    const auto c = static_cast<unsigned char>(text[symbols]);
    if (kValues[c] < 0) return fail(symbol_fault("invalid symbol ", c, symbols, true));
  }
  for (std::size_t i = symbols; i < text.size(); ++i) {
    if (text[i] == '=') continue;
    const auto c = static_cast<unsigned char>(text[i]);
    if (kValues[c] < 0) return fail(symbol_fault("invalid symbol ", c, i, true));
    return fail("invalid padding at offset " + std::to_string(symbols));
  }
  if (text.size() % 4 != 0) return fail("invalid length " + std::to_string(text.size()) + " (not a multiple of 4)");
  const std::size_t pad = text.size() - symbols;
  if (pad > 2) return fail("invalid padding at offset " + std::to_string(symbols));

  std::string out;
  out.reserve(symbols * 3 / 4);
  std::uint32_t n = 0;
  int held = 0;  // bits in n
  for (std::size_t i = 0; i < symbols; ++i) {
    n = n << 6 | static_cast<std::uint32_t>(kValues[static_cast<unsigned char>(text[i])]);
    held += 6;
    if (held >= 8) {
      held -= 8;
      out += static_cast<char>(n >> held & 0xFF);
      n &= (1u << held) - 1;
    }
  }
  // Canonical form: the bits beyond the last byte are zero.
  if (held > 0 && n != 0) {
    const auto c = static_cast<unsigned char>(text[symbols - 1]);
    return fail(symbol_fault("invalid last symbol ", c, symbols - 1, false));
  }
  return out;
}

}  // namespace

Result<std::string> base64_decode_with_fault(std::string_view text) {
  if (auto bytes = decode_canonical(text)) return std::move(*bytes);
  return first_fault(text);
}

}  // namespace brovask
