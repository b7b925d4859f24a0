/*
 * Turns values into compact JSON text by appending to a string. append_json_value walks a tree
 * recursively and hands strings, doubles and integers to the same append functions that JsonWriter
 * uses for its own buffer. The writer's methods share one flag that tells the next key or value
 * whether a comma must come first: a value method calls separate(), appends and sets the flag,
 * while key() clears it so that the value follows the colon directly.
 */
#include "base/json_writer.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace brovask {

namespace {

// The escape of each byte below 0x20 and of '"' and '\'; empty when the byte
// stands for itself.
struct EscapeTable {
  char text[256][7] = {};
  unsigned char length[256] = {};
  constexpr EscapeTable() {
    constexpr char hex[] = "0123456789abcdef";
    for (int c = 0; c < 0x20; ++c) {
      text[c][0] = '\\';
      text[c][1] = 'u';
      text[c][2] = '0';
      text[c][3] = '0';
      text[c][4] = hex[c >> 4];
      text[c][5] = hex[c & 0xF];
      length[c] = 6;
    }
    const auto short_escape = [this](unsigned char c, char letter) {
      text[c][0] = '\\';
      text[c][1] = letter;
      length[c] = 2;
    };
    // These calls must follow the loop, because five of them replace a six-byte form it has just
    // stored: '\n' ends with length 2, not 6.
    short_escape('\b', 'b');
    short_escape('\t', 't');
    short_escape('\n', 'n');
    short_escape('\f', 'f');
    short_escape('\r', 'r');
    short_escape('"', '"');
    short_escape('\\', '\\');
  }
};
constexpr EscapeTable kEscapes;

// Whether any of the eight bytes of `word` is below 0x20, '"' or '\\'.
constexpr bool word_needs_escape(std::uint64_t word) {
  constexpr std::uint64_t ones = 0x0101010101010101u;
  constexpr std::uint64_t highs = 0x8080808080808080u;
  const auto has_zero = [](std::uint64_t v) { return ((v - ones) & ~v & highs) != 0; };
  // Taking 0x20 from a smaller byte wraps and sets its top bit (0x1f gives 0xff), while 'A' (0x41)
  // gives 0x21; ~word drops bytes from 0x80 up. A borrow can disturb the next byte, but it starts
  // only at a byte that already matched, so the answer for the whole word holds.
  const bool below_space = ((word - ones * 0x20) & ~word & highs) != 0;
  // The XOR turns a byte equal to the wanted character into zero, which has_zero then finds.
  return below_space || has_zero(word ^ (ones * '"')) || has_zero(word ^ (ones * '\\'));
}

void append_integer(std::string& out, auto value) {
  // The longest 64-bit values take 20 characters, sign included. to_chars writes no terminator, so
  // the length comes from result.ptr.
  char buf[24];
  auto result = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, static_cast<std::size_t>(result.ptr - buf));
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  out.push_back('"');
  const char* p = text.data();
  const char* const end = p + text.size();
  // Start of the bytes not yet copied. They are appended in one piece when an escape or the end is
  // reached: for ab"c that is ab, then \", then c.
  const char* run = p;
  while (p != end) {
    // Eight bytes with nothing to escape are skipped at once. Otherwise one byte is handled below
    // and the next window starts one byte further on; the last seven bytes or fewer always go
    // singly.
    if (end - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, sizeof word);
      if (!word_needs_escape(word)) {
        p += 8;
        continue;
      }
    }
    const auto c = static_cast<unsigned char>(*p);
    if (const unsigned n = kEscapes.length[c]; n != 0) {
      out.append(run, static_cast<std::size_t>(p - run));
      out.append(kEscapes.text[c], n);
      run = p + 1;
    }
    ++p;
  }
  out.append(run, static_cast<std::size_t>(end - run));
  out.push_back('"');
}

void append_json_number(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out.append("null");
    return;
  }
  // Zero lies below the 1e-5 bound and would otherwise come out in exponent form. The comparison
  // also holds for -0.0, so signbit has to supply the sign.
  if (value == 0) {
    out.append(std::signbit(value) ? "-0.0" : "0.0");
    return;
  }
  // The shortest round-trip digits, as d[.ddd]e±XX.
  char sci[32];
  const auto result = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific);
  const char* p = sci;
  const char* const end = result.ptr;
  if (*p == '-') {
    out.push_back('-');
    ++p;
  }
  // The shortest form of a double has at most 17 significant digits.
  char digits[20];
  int count = 0;
  for (; p != end && *p != 'e'; ++p) {
    if (*p != '.') digits[count++] = *p;
  }
  int exponent = 0;
  // from_chars accepts a minus sign but not a plus, so a '+' is stepped over.
  std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), end, exponent);

  const double magnitude = std::fabs(value);
  if (magnitude >= 1e-5 && magnitude < 1e16) {
    // The exponent places the point among the digits. 0.00123 has digits 123 and exponent -3,
    // giving "0.", two zeros and 123; 120 has 12 and 2, giving 12, one zero and ".0"; 12.5 has 125
    // and 1, giving 12, the point and 5.
    if (exponent < 0) {
      out.append("0.");
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out.append(digits, static_cast<std::size_t>(count));
    } else if (exponent + 1 >= count) {
      out.append(digits, static_cast<std::size_t>(count));
      out.append(static_cast<std::size_t>(exponent + 1 - count), '0');
      out.append(".0");
    } else {
      out.append(digits, static_cast<std::size_t>(exponent + 1));
      out.push_back('.');
      out.append(digits + exponent + 1, static_cast<std::size_t>(count - exponent - 1));
    }
    return;
  }
  out.push_back(digits[0]);
  if (count > 1) {
    out.push_back('.');
    out.append(digits + 1, static_cast<std::size_t>(count - 1));
  }
  out.push_back('e');
  out.push_back(exponent < 0 ? '-' : '+');
  // Written without the zero padding of to_chars, so e-06 becomes e-6; the sign is already out.
  append_integer(out, exponent < 0 ? -exponent : exponent);
}

void append_json_value(std::string& out, const nlohmann::json& value) {
  using Type = nlohmann::json::value_t;
  switch (value.type()) {
    case Type::null:
    case Type::discarded:
    case Type::binary:
      out.append("null");
      return;
    case Type::boolean:
      out.append(value.get_ref<const nlohmann::json::boolean_t&>() ? "true" : "false");
      return;
    case Type::number_integer:
      append_integer(out, value.get_ref<const nlohmann::json::number_integer_t&>());
      return;
    // Kept apart from the signed case so that values above the int64 maximum keep their digits.
    case Type::number_unsigned:
      append_integer(out, value.get_ref<const nlohmann::json::number_unsigned_t&>());
      return;
    case Type::number_float:
      append_json_number(out, value.get_ref<const nlohmann::json::number_float_t&>());
      return;
    case Type::string:
      append_json_string(out, value.get_ref<const nlohmann::json::string_t&>());
      return;
    case Type::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& element : value.get_ref<const nlohmann::json::array_t&>()) {
        if (!first) out.push_back(',');
        first = false;
        append_json_value(out, element);
      }
      out.push_back(']');
      return;
    }
    case Type::object: {
      out.push_back('{');
      bool first = true;
      for (const auto& [name, member] : value.get_ref<const nlohmann::json::object_t&>()) {
        if (!first) out.push_back(',');
        first = false;
        append_json_string(out, name);
        out.push_back(':');
        append_json_value(out, member);
      }
      out.push_back('}');
      return;
    }
  }
  out.append("null");
}

std::string json_text(const nlohmann::json& value) {
  std::string out;
  append_json_value(out, value);
  return out;
}

void JsonWriter::key(std::string_view name) {
  separate();
  append_json_string(out_, name);
  out_.push_back(':');
  need_comma_ = false;
}

void JsonWriter::string(std::string_view text) {
  separate();
  append_json_string(out_, text);
  need_comma_ = true;
}

void JsonWriter::number(double value) {
  separate();
  append_json_number(out_, value);
  // Set for NaN and the infinities too, since the null written for them is still a value.
  need_comma_ = true;
}

void JsonWriter::integer(std::int64_t value) {
  separate();
  append_integer(out_, value);
  need_comma_ = true;
}

void JsonWriter::unsigned_integer(std::uint64_t value) {
  separate();
  append_integer(out_, value);
  need_comma_ = true;
}

void JsonWriter::boolean(bool value) {
  separate();
  out_.append(value ? "true" : "false");
  need_comma_ = true;
}

void JsonWriter::null() {
  separate();
  out_.append("null");
  need_comma_ = true;
}

void JsonWriter::value(const nlohmann::json& value) {
  separate();
  // The tree places its own inner commas and never touches need_comma_, so here it counts as a
  // single value.
  append_json_value(out_, value);
  need_comma_ = true;
}

}  // namespace brovask
