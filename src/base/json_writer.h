#pragma once
// Compact JSON text, written with the one set of number and escaping rules
// that every JSON text of this program follows:
//
// Strings: '"' and '\' escaped with a backslash; U+0008, U+0009, U+000A,
// U+000C, U+000D as \b \t \n \f \r; other bytes below 0x20 as \u00xx (lower
// case hex); every other byte unchanged.
//
// Numbers (doubles): the shortest digits that read back to the same double.
// A magnitude in [1e-5, 1e16) is written plainly with at least one digit
// after the point (5.0, 120.0, 0.5, 0.00001, -0.0); any other finite value in
// exponent form (1e+16, 1.5e-6, 1.7976931348623157e+308). NaN and the
// infinities are written as null.
//
// Nothing here fails or depends on the process locale.
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace brovask {

// JSON text written with its own writer (keys in their declared order), for
// answers that pass it on as written.
struct JsonText {
  std::string text;
  friend bool operator==(const JsonText&, const JsonText&) = default;
};

// Appends `text` as a JSON string, quotes included.
void append_json_string(std::string& out, std::string_view text);
// Appends `value` as a JSON number, or null when it is not finite.
void append_json_number(std::string& out, double value);
// Appends `value` compactly; object members come in the tree's own order
// (byte order of the keys for nlohmann::json), numbers and strings by the
// rules above.
void append_json_value(std::string& out, const nlohmann::json& value);

// The JSON text of `value`, as append_json_value writes it.
std::string json_text(const nlohmann::json& value);

// A streaming writer of one JSON text with no white space. It puts the
// commas itself: key() and every value inside an array or at the top level
// write a comma first unless they open their container. The caller keeps
// the structure well formed (a key before every member value).
class JsonWriter {
 public:
  JsonWriter() = default;
  // Writes into `buffer` after what it already holds (to reuse its room).
  explicit JsonWriter(std::string buffer) : out_(std::move(buffer)) {}

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }

  // The key of the next member of the current object.
  void key(std::string_view name);
  // The same for a name that needs no escape (no '"', '\\' or byte below
  // 0x20), written as it stands: the program's own member names.
  void plain_key(std::string_view name) {
    separate();
    out_.push_back('"');
    out_.append(name);
    out_.append("\":", 2);
    need_comma_ = false;
  }

  // The same for a name already written out with a comma in front,
  // `,"name":`; the comma goes in only where one is needed.
  void key_text(std::string_view comma_quoted_name) {
    const std::size_t skip = need_comma_ ? 0 : 1;
    out_.append(comma_quoted_name.data() + skip, comma_quoted_name.size() - skip);
    need_comma_ = false;
  }

  void string(std::string_view text);
  void number(double value);
  void integer(std::int64_t value);
  void unsigned_integer(std::uint64_t value);
  void boolean(bool value);
  void null();
  // A whole JSON value, as append_json_value writes it.
  void value(const nlohmann::json& value);
  // A value already written as compact JSON text, appended as it stands.
  void raw(std::string_view json_text) {
    separate();
    out_.append(json_text);
    need_comma_ = true;
  }

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void separate() {
    if (need_comma_) out_.push_back(',');
  }
  void open(char c) {
    separate();
    out_.push_back(c);
    need_comma_ = false;
  }
  void close(char c) {
    out_.push_back(c);
    need_comma_ = true;
  }

  std::string out_;
  bool need_comma_ = false;
};

}  // namespace brovask
