/*
 * Reads JSON text in one forward pass, with typed reads, skipping and tree building sharing the
 * same scanners. A read marks the start of its value, peeks at its first byte for the kind, then
 * scans it; a container is entered once and walked item by item, with a flag per level telling
 * whether a comma is due. The first fault is stored with its line and column and stops the reads
 * after it, so callers check each result and call finish() last.
 */
#include "base/json_read.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include "base/unicode.h"

namespace brovask {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// 32 bytes hold any 64-bit integer (at most 20 characters) and the shortest form of any double (at
// most 24), so the error code is not looked at.
void append_number(std::string& out, auto value) {
  char buf[32];
  auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
  out.append(buf, end);
}

// Length of the UTF-8 sequence a lead byte announces (0: not a lead byte).
std::size_t sequence_length(unsigned char lead) {
  // 0xC0 and 0xC1 could only start overlong forms, and 0xF5 upward would lie beyond U+10FFFF, so
  // they count as no lead byte.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

namespace json_detail {

std::string record_name(std::string_view name) { return "struct " + std::string(name); }

std::string record_array_name(std::string_view name, std::size_t fields) {
  std::string s = "struct " + std::string(name) + " with ";
  append_number(s, fields);
  s += fields == 1 ? " element" : " elements";
  return s;
}

std::string tuple_name(std::size_t size) {
  std::string s = "a tuple of size ";
  append_number(s, size);
  return s;
}

}  // namespace json_detail

// A scanned number. kind tells which of u, i and f holds it: Signed is set only for negative
// values, since a non-negative integer is Unsigned and "-0" is a Float.
struct JsonReader::Number {
  enum { Unsigned, Signed, Float } kind = Unsigned;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
};

void JsonReader::skip_white_space() {
  while (pos_ < text_.size()) {
    char c = text_[pos_];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
    ++pos_;
  }
}

// Keeps the first fault and drops later ones, so a decoder may fail again on its way out without
// hiding the cause. The result is false in both cases, so callers can return it directly.
bool JsonReader::fail_at(std::size_t pos, std::string message) {
  if (!error_.empty()) return false;
  // Two worked columns: "[1," ends at offset 3 and gives column 3, while the faulty x of "[1,x",
  // also at offset 3, gives column 4.
  std::size_t line = 1, line_start = 0;
  for (std::size_t k = 0; k < pos && k < text_.size(); ++k)
    if (text_[k] == '\n') {
      ++line;
      line_start = k + 1;
    }
  // The column counts the bytes of the line up to and including the faulty one.
  std::size_t column = pos - line_start + (pos < text_.size() ? 1 : 0);
  error_ = std::move(message);
  error_ += " at line ";
  append_number(error_, line);
  error_ += " column ";
  append_number(error_, column);
  return false;
}

bool JsonReader::fail_here(std::string message) { return fail_at(pos_, std::move(message)); }

bool JsonReader::fail_length(std::size_t length, std::string_view expected) {
  std::string m = "invalid length ";
  append_number(m, length);
  m += ", expected ";
  m += expected;
  return fail_here(std::move(m));
}

// Needs mark() to have been called for this value: it goes back to value_start_ to describe what
// stands there, and reports the fault at that place.
bool JsonReader::fail_type(std::string_view expected) {
  if (failed()) return false;
  std::size_t at = value_start_;
  std::size_t saved = pos_;
  pos_ = at;
  std::string found = describe_found();
  if (failed()) return false;  // the value itself is malformed: that fault wins
  pos_ = saved;
  std::string m = "invalid type: " + found + ", expected ";
  m += expected;
  return fail_at(at, std::move(m));
}

// Describes the value at pos_ for a type fault, as "null", "boolean `true`",
// "integer `5`", "floating point `1.5`", "string \"x\"", "sequence" or "map".
std::string JsonReader::describe_found() {
  // Scalars are scanned in full, so a misspelt "nul" sets its own fault, and fail_type then
  // discards the empty string. Containers are named from their bracket alone.
  switch (peek()) {
    case Kind::Null: return scan_literal("null") ? "null" : "";
    case Kind::Boolean:
      if (text_[pos_] == 't') return scan_literal("true") ? "boolean `true`" : "";
      return scan_literal("false") ? "boolean `false`" : "";
    case Kind::Array: return "sequence";
    case Kind::Object: return "map";
    case Kind::Number: {
      Number n;
      if (!scan_number(n)) return {};
      std::string s;
      if (n.kind == Number::Float) {
        s = "floating point `";
        append_number(s, n.f);
        if (std::isfinite(n.f) && std::floor(n.f) == n.f && std::fabs(n.f) < 1e16) s += ".0";
      } else {
        s = "integer `";
        if (n.kind == Number::Unsigned) append_number(s, n.u);
        else append_number(s, n.i);
      }
      return s + "`";
    }
    case Kind::String: {
      std::string v;
      if (!scan_string(&v, nullptr)) return {};
      return "string \"" + v + "\"";
    }
    case Kind::End: fail_here("EOF while parsing a value"); return {};
    case Kind::Invalid: fail_here("expected value"); return {};
  }
  return {};
}

JsonReader::Kind JsonReader::peek() {
  skip_white_space();
  if (pos_ >= text_.size()) return Kind::End;
  switch (text_[pos_]) {
    case 'n': return Kind::Null;
    case 't':
    case 'f': return Kind::Boolean;
    case '"': return Kind::String;
    case '[': return Kind::Array;
    case '{': return Kind::Object;
    case '-': return Kind::Number;
    default: return is_digit(text_[pos_]) ? Kind::Number : Kind::Invalid;
  }
}

bool JsonReader::finish() {
  if (failed()) return false;
  skip_white_space();
  if (pos_ != text_.size()) return fail_here("trailing characters");
  return true;
}

// Stops at the first byte that differs, so "nulx" fails at the x. What follows the word is not
// looked at: "nullx" passes here and is refused by the next structural check or finish().
bool JsonReader::scan_literal(std::string_view word) {
  for (std::size_t k = 0; k < word.size(); ++k, ++pos_) {
    if (pos_ >= text_.size()) return fail_here("EOF while parsing a value");
    if (text_[pos_] != word[k]) return fail_here("expected value");
  }
  return true;
}

// Checks the JSON grammar by hand first, because from_chars alone would also take forms such as
// "01" or "1.", then converts the checked span. Whole numbers try a 64-bit integer first; the rest
// become a double.
bool JsonReader::scan_number(Number& out) {
  const std::size_t start = pos_;
  bool negative = false;
  if (pos_ < text_.size() && text_[pos_] == '-') {
    negative = true;
    ++pos_;
  }
  if (pos_ >= text_.size()) return fail_here("EOF while parsing a value");
  if (!is_digit(text_[pos_])) return fail_here("invalid number");
  const std::size_t int_start = pos_;
  // A leading zero must stand alone: "0" and "0.5" pass, "05" fails.
  if (text_[pos_] == '0') {
    ++pos_;
    if (pos_ < text_.size() && is_digit(text_[pos_])) return fail_here("invalid number");
  } else {
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
  }
  const std::size_t int_end = pos_;
  bool is_float = false;
  std::size_t frac_start = 0, frac_end = 0;
  if (pos_ < text_.size() && text_[pos_] == '.') {
    is_float = true;
    frac_start = ++pos_;
    if (pos_ >= text_.size()) return fail_here("EOF while parsing a value");
    if (!is_digit(text_[pos_])) return fail_here("invalid number");
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
    frac_end = pos_;
  }
  std::int64_t exponent = 0;
  if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    is_float = true;
    ++pos_;
    bool exp_negative = false;
    if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) exp_negative = text_[pos_++] == '-';
    if (pos_ >= text_.size()) return fail_here("EOF while parsing a value");
    if (!is_digit(text_[pos_])) return fail_here("invalid number");
    while (pos_ < text_.size() && is_digit(text_[pos_])) {
      // Stops growing once it reaches a million, so it ends at 9,999,999 at most and cannot
      // overflow; the remaining digits are still consumed.
      if (exponent < 1'000'000) exponent = exponent * 10 + (text_[pos_] - '0');
      ++pos_;
    }
    if (exp_negative) exponent = -exponent;
  }
  const char* first = text_.data() + start;
  const char* last = text_.data() + pos_;
  if (!is_float) {
    if (negative) {
      std::int64_t v;
      // A value that does not fit falls through to the float conversion below:
      // -9223372036854775808 is still Signed, one less becomes a Float.
      if (std::from_chars(first, last, v).ec == std::errc{}) {
        if (v == 0) {  // "-0" keeps its sign as a float
          out.kind = Number::Float;
          out.f = -0.0;
          return true;
        }
        out.kind = Number::Signed;
        out.i = v;
        return true;
      }
    } else {
      std::uint64_t v;
      if (std::from_chars(first, last, v).ec == std::errc{}) {
        out.kind = Number::Unsigned;
        out.u = v;
        return true;
      }
    }
    // An integer beyond 64 bits is taken as a float.
  }
  double v;
  auto [ptr, ec] = std::from_chars(first, last, v);
  if (ec == std::errc::result_out_of_range) {
    // Tell overflow from underflow by the decimal magnitude of the number.
    std::int64_t magnitude;
    // The magnitude follows the place of the first non-zero digit: "1e400" gives 1 + 400 = 401 and
    // is refused, while "0.001e-400" gives -400 - 2 = -402 and becomes zero.
    std::size_t lead = int_start;
    while (lead < int_end && text_[lead] == '0') ++lead;
    if (lead < int_end) {
      magnitude = static_cast<std::int64_t>(int_end - lead) + exponent;
    } else {
      std::size_t k = frac_start;
      while (k < frac_end && text_[k] == '0') ++k;
      magnitude = exponent - static_cast<std::int64_t>(k - frac_start);
    }
    if (magnitude > 0) return fail_at(start, "number out of range");
    // from_chars leaves v unset on a range error, so the underflow result is written here, with
    // the sign kept.
    v = negative ? -0.0 : 0.0;
  } else if (ec != std::errc{} || ptr != last) {
    return fail_at(start, "invalid number");
  }
  out.kind = Number::Float;
  out.f = v;
  return true;
}

// Moves pos_ over the bytes that stand for themselves in a string (no
// quote, backslash, control character or non-ASCII byte), eight at a time,
// up to the first other byte or the last few bytes of the text.
void JsonReader::skip_plain_bytes() {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHigh = 0x8080808080808080u;
  while (pos_ + 8 <= text_.size()) {
    std::uint64_t w;
    std::memcpy(&w, text_.data() + pos_, 8);
    // The XOR turns a matching byte into zero, and subtracting one from a zero byte sets its high
    // bit; the "& ~" term drops bytes that had it set already. A borrow spills only into higher
    // bytes, so the lowest mark is exact.
    const std::uint64_t quote = w ^ (kOnes * '"');
    const std::uint64_t backslash = w ^ (kOnes * '\\');
    // A high bit per byte that is a quote, a backslash, below 0x20 or not
    // ASCII; the lowest one marks the first such byte.
    const std::uint64_t special =
        (((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash) | ((w - kOnes * 0x20) & ~w) | w) & kHigh;
    if (special != 0) {
      // With a quote as the fourth byte the lowest mark is bit 31, and 31 / 8 = 3 moves pos_ onto
      // it. On a big-endian machine pos_ stays, and scan_string goes on byte by byte.
      if constexpr (std::endian::native == std::endian::little)
        pos_ += static_cast<std::size_t>(std::countr_zero(special)) / 8;
      return;
    }
    pos_ += 8;
  }
}

// Reads a string at pos_ (which holds the opening quote). Its decoded text
// goes to *out, or, when view is given, is returned as a view of the input
// (no escapes) or of the scratch buffer.
bool JsonReader::scan_string(std::string* out, std::string_view* view) {
  ++pos_;  // the opening quote
  const std::size_t start = pos_;
  std::string* sink = out;
  bool escaped = false;
  std::size_t run = start;  // start of the unescaped run not yet copied
  // Called at each escape. The first call switches from viewing the input to building text, in out
  // or, when only a view is wanted, in scratch_. Each call copies the plain run before the
  // backslash: for "ab\ncd" it copies ab, the escape adds a line feed, and the closing quote
  // copies cd.
  auto flush = [&](std::size_t upto) {
    if (!escaped) {
      escaped = true;
      if (!sink) {
        scratch_.clear();
        sink = &scratch_;
      } else {
        sink->clear();
      }
    }
    sink->append(text_.substr(run, upto - run));
  };
  while (true) {
    skip_plain_bytes();
    if (pos_ >= text_.size()) return fail_here("EOF while parsing a string");
    unsigned char c = static_cast<unsigned char>(text_[pos_]);
    if (c == '"') {
      // Without escapes the input is used as it stands. A view of scratch_ holds only until a
      // later scan reuses that buffer.
      if (escaped) {
        sink->append(text_.substr(run, pos_ - run));
        if (view) *view = *sink;
      } else {
        std::string_view raw = text_.substr(start, pos_ - start);
        if (view) *view = raw;
        if (out) out->assign(raw);
      }
      ++pos_;
      return true;
    }
    if (c < 0x20) return fail_here("control character (\\u0000-\\u001F) found while parsing a string");
    if (c == '\\') {
      flush(pos_);
      ++pos_;
      if (pos_ >= text_.size()) return fail_here("EOF while parsing a string");
      char e = text_[pos_++];
      switch (e) {
        case '"': *sink += '"'; break;
        case '\\': *sink += '\\'; break;
        case '/': *sink += '/'; break;
        case 'b': *sink += '\b'; break;
        case 'f': *sink += '\f'; break;
        case 'n': *sink += '\n'; break;
        case 'r': *sink += '\r'; break;
        case 't': *sink += '\t'; break;
        case 'u': {
          auto hex4 = [&](char32_t& v) {
            v = 0;
            for (int k = 0; k < 4; ++k) {
              if (pos_ >= text_.size()) return fail_here("EOF while parsing a string");
              int h = hex_value(text_[pos_]);
              if (h < 0) return fail_here("invalid escape");
              v = (v << 4) | static_cast<char32_t>(h);
              ++pos_;
            }
            return true;
          };
          char32_t cp;
          if (!hex4(cp)) return false;
          if (cp >= 0xDC00 && cp <= 0xDFFF) return fail_here("lone trailing surrogate in hex escape");
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (pos_ + 1 >= text_.size() || text_[pos_] != '\\' || text_[pos_ + 1] != 'u')
              return fail_here("lone leading surrogate in hex escape");
            pos_ += 2;
            char32_t low;
            if (!hex4(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return fail_here("lone leading surrogate in hex escape");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          append_utf8(*sink, cp);
          break;
        }
        default:
          --pos_;
          return fail_here("invalid escape");
      }
      // The next plain run starts after the escape; without this the escape's own characters would
      // be copied as well.
      run = pos_;
      continue;
    }
    if (c >= 0x80) {
      std::size_t n = sequence_length(c);
      if (n == 0 || pos_ + n > text_.size() || !is_valid_utf8(text_.substr(pos_, n)))
        return fail_here("invalid UTF-8 in string");
      pos_ += n;
      continue;
    }
    // A plain byte gets here when fewer than eight bytes of the text are left, or on a big-endian
    // machine.
    ++pos_;
  }
}

bool JsonReader::read_null() {
  if (failed()) return false;
  mark();
  if (peek() != Kind::Null) return fail_type("null");
  return scan_literal("null");
}

bool JsonReader::read_bool(bool& out) {
  if (failed()) return false;
  mark();
  if (peek() != Kind::Boolean) return fail_type("a boolean");
  out = text_[pos_] == 't';
  return scan_literal(out ? "true" : "false");
}

bool JsonReader::read_string(std::string& out) {
  if (failed()) return false;
  mark();
  if (peek() != Kind::String) return fail_type("a string");
  return scan_string(&out, nullptr);
}

bool JsonReader::read_double(double& out) {
  if (failed()) return false;
  mark();
  if (peek() != Kind::Number) return fail_type("f64");
  Number n;
  if (!scan_number(n)) return false;
  switch (n.kind) {
    case Number::Unsigned: out = static_cast<double>(n.u); break;
    case Number::Signed: out = static_cast<double>(n.i); break;
    case Number::Float: out = n.f; break;
  }
  return true;
}

// A number with a fraction or an exponent is a type fault even when it is whole, so "1.0" and
// "1e2" are refused. An integer out of range is a value fault: 300 read as i8 gives "invalid
// value: integer `300`, expected i8".
bool JsonReader::read_int64(std::int64_t& out, std::int64_t min, std::int64_t max, std::string_view expected) {
  if (failed()) return false;
  mark();
  if (peek() != Kind::Number) return fail_type(expected);
  const std::size_t at = pos_;
  Number n;
  if (!scan_number(n)) return false;
  std::string m;
  if (n.kind == Number::Float) {
    pos_ = at;
    return fail_type(expected);
  }
  // max is cast to unsigned, so it must not be negative. Comparing before the cast to signed keeps
  // a value above the int64_t range from wrapping.
  if (n.kind == Number::Unsigned && n.u <= static_cast<std::uint64_t>(max)) {
    out = static_cast<std::int64_t>(n.u);
    return true;
  }
  if (n.kind == Number::Signed && n.i >= min && n.i <= max) {
    out = n.i;
    return true;
  }
  m = "invalid value: integer `";
  if (n.kind == Number::Unsigned) append_number(m, n.u);
  else append_number(m, n.i);
  m += "`, expected ";
  m += expected;
  return fail_at(at, std::move(m));
}

bool JsonReader::read_uint64(std::uint64_t& out, std::uint64_t max, std::string_view expected) {
  if (failed()) return false;
  mark();
  if (peek() != Kind::Number) return fail_type(expected);
  const std::size_t at = pos_;
  Number n;
  if (!scan_number(n)) return false;
  if (n.kind == Number::Float) {
    pos_ = at;
    return fail_type(expected);
  }
  // A Signed number is negative and so never fits; -1 ends in the value fault below, shown with
  // its sign.
  if (n.kind == Number::Unsigned && n.u <= max) {
    out = n.u;
    return true;
  }
  std::string m = "invalid value: integer `";
  if (n.kind == Number::Unsigned) append_number(m, n.u);
  else append_number(m, n.i);
  m += "`, expected ";
  m += expected;
  return fail_at(at, std::move(m));
}

// Expects pos_ on the opening bracket. The depth test bounds both the recursion of the callers and
// the index into open_items_: 127 levels use slots 0 to 126, and the next bracket fails.
bool JsonReader::enter() {
  if (depth_ >= kMaxNesting) return fail_here("recursion limit exceeded");
  open_items_[static_cast<std::size_t>(depth_)] = true;
  ++depth_;
  ++pos_;  // the bracket
  return true;
}

bool JsonReader::begin_array() {
  if (failed()) return false;
  mark();
  if (peek() != Kind::Array) return fail_type("a sequence");
  return enter();
}

bool JsonReader::begin_object() {
  if (failed()) return false;
  mark();
  if (peek() != Kind::Object) return fail_type("a map");
  return enter();
}

// Needs an open container, since depth_ - 1 picks the flag, and the previous element read to its
// end. Both the closing bracket and a fault leave more false, so loops that stop on either check
// failed() afterwards.
bool JsonReader::next_item(bool& more) {
  more = false;
  if (failed()) return false;
  skip_white_space();
  if (pos_ >= text_.size()) return fail_here("EOF while parsing a list");
  bool& open = open_items_[static_cast<std::size_t>(depth_ - 1)];
  const bool first = open;
  open = false;
  if (text_[pos_] == ']') {
    ++pos_;
    --depth_;
    return true;
  }
  if (!first) {
    if (text_[pos_] != ',') return fail_here("expected `,` or `]`");
    ++pos_;
    // Looking past the comma here gives "[1,]" its own message instead of the "expected value" of
    // the next read.
    skip_white_space();
    if (pos_ < text_.size() && text_[pos_] == ']') return fail_here("trailing comma");
  }
  more = true;
  return true;
}

// Works like next_item, but also takes the name and the colon, leaving pos_ before the value. key
// may point into scratch_, so it must be copied if it is needed after that value is read.
bool JsonReader::next_key(bool& more, std::string_view& key) {
  more = false;
  if (failed()) return false;
  skip_white_space();
  if (pos_ >= text_.size()) return fail_here("EOF while parsing an object");
  bool& open = open_items_[static_cast<std::size_t>(depth_ - 1)];
  const bool first = open;
  open = false;
  if (text_[pos_] == '}') {
    ++pos_;
    --depth_;
    return true;
  }
  if (!first) {
    if (text_[pos_] != ',') return fail_here("expected `,` or `}`");
    ++pos_;
    skip_white_space();
    if (pos_ < text_.size() && text_[pos_] == '}') return fail_here("trailing comma");
  }
  if (pos_ >= text_.size()) return fail_here("EOF while parsing an object");
  if (text_[pos_] != '"') return fail_here("key must be a string");
  // Kept so that a duplicate field can be reported at its name once pos_ has moved past the colon.
  key_start_ = pos_;
  if (!scan_string(nullptr, &key)) return false;
  skip_white_space();
  if (pos_ >= text_.size()) return fail_here("EOF while parsing an object");
  if (text_[pos_] != ':') return fail_here("expected `:`");
  ++pos_;
  more = true;
  return true;
}

// Checks the form of the whole value, recursing into containers to the depth enter() allows. A
// name repeated in a skipped object is not noticed.
bool JsonReader::skip_value() {
  if (failed()) return false;
  mark();
  switch (peek()) {
    case Kind::Null: return scan_literal("null");
    case Kind::Boolean: return scan_literal(text_[pos_] == 't' ? "true" : "false");
    case Kind::Number: {
      Number n;
      return scan_number(n);
    }
    case Kind::String: {
      std::string_view ignored;
      return scan_string(nullptr, &ignored);
    }
    case Kind::Array: {
      if (!enter()) return false;
      for (bool more; next_item(more) && more;)
        if (!skip_value()) return false;
      return !failed();
    }
    case Kind::Object: {
      if (!enter()) return false;
      std::string_view key;
      for (bool more; next_key(more, key) && more;)
        if (!skip_value()) return false;
      return !failed();
    }
    case Kind::End: return fail_here("EOF while parsing a value");
    case Kind::Invalid: return fail_here("expected value");
  }
  return false;
}

// White space is skipped first so that the kept text starts at the value itself. out is changed
// only on success.
bool JsonReader::read_raw(JsonRawValue& out) {
  if (failed()) return false;
  skip_white_space();
  const std::size_t start = pos_;
  if (!skip_value()) return false;
  out.text.assign(text_.substr(start, pos_ - start));
  return true;
}

bool JsonReader::read_value(nlohmann::json& out) {
  if (failed()) return false;
  mark();
  switch (peek()) {
    case Kind::Null:
      out = nullptr;
      return scan_literal("null");
    case Kind::Boolean: {
      bool b = text_[pos_] == 't';
      out = b;
      return scan_literal(b ? "true" : "false");
    }
    case Kind::Number: {
      Number n;
      if (!scan_number(n)) return false;
      switch (n.kind) {
        case Number::Unsigned: out = n.u; break;
        case Number::Signed: out = n.i; break;
        case Number::Float: out = n.f; break;
      }
      return true;
    }
    case Kind::String: {
      std::string_view text;
      if (!scan_string(nullptr, &text)) return false;
      out = text;
      return true;
    }
    case Kind::Array: {
      if (!enter()) return false;
      out = nlohmann::json::array();
      for (bool more; next_item(more) && more;)
        if (!read_value(out.emplace_back())) return false;
      return !failed();
    }
    case Kind::Object: {
      if (!enter()) return false;
      out = nlohmann::json::object();
      // The underlying map is used directly for its hinted insert. Its nodes do not move, so slot
      // stays valid while the nested value is read into it.
      auto& object = out.get_ref<nlohmann::json::object_t&>();
      std::string_view key;
      for (bool more; next_key(more, key) && more;) {
        // Members mostly come in byte order (as this program writes them):
        // the end is the hint. A name given twice keeps the later value.
        nlohmann::json& slot = object.try_emplace(object.end(), std::string(key))->second;
        // A repeated name finds the earlier member here, which is reset before the later value is
        // read into it.
        slot = nullptr;
        if (!read_value(slot)) return false;
      }
      return !failed();
    }
    case Kind::End: return fail_here("EOF while parsing a value");
    case Kind::Invalid: return fail_here("expected value");
  }
  return false;
}

namespace {

// depth is 0 at the root, so containers down to depth 126 are walked, the same 127 levels the
// reader allows. Children are emptied before their parent; scalars are passed over, having none.
void clear_tree_at(nlohmann::json& value, int depth) {
  const bool deeper = depth + 1 < JsonReader::kMaxNesting;
  if (value.is_object()) {
    auto& object = value.get_ref<nlohmann::json::object_t&>();
    if (deeper)
      for (auto& [key, member] : object)
        if (member.is_structured()) clear_tree_at(member, depth + 1);
    object.clear();
  } else if (value.is_array()) {
    auto& array = value.get_ref<nlohmann::json::array_t&>();
    if (deeper)
      for (auto& item : array)
        if (item.is_structured()) clear_tree_at(item, depth + 1);
    array.clear();
  }
}

}  // namespace

void clear_json_tree(nlohmann::json& value) { clear_tree_at(value, 0); }

Result<nlohmann::json> parse_json(std::string_view text) {
  JsonReader reader(text);
  nlohmann::json value;
  if (!reader.read_value(value) || !reader.finish()) return fail(reader.error());
  return value;
}

}  // namespace brovask
