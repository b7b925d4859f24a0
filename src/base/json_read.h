#pragma once
// The strict JSON reader for outside input (files, bus messages, HTTP
// bodies, cache columns, the page's arguments).
//
// The text must hold exactly one JSON value with only JSON white space
// (space, tab, line feed, carriage return) around it; arrays and objects nest
// at most 127 levels; strings must be valid UTF-8. Errors are values whose
// text ends in " at line L column C".
//
// Two forms:
//
//   parse_json(text) -> Result<nlohmann::json>
//     any value. Integers keep their kind: a non-negative integer is
//     unsigned, a negative one signed, and only a number with a fraction or an
//     exponent (or one beyond 64 bits) is a float. A name given twice in an
//     object keeps the later value.
//
//   read_json<T>(text) -> Result<T>
//     decodes straight into T, where T is one of
//       bool, the integer types (range checked, JSON integers only),
//       double and float (any JSON number), std::string,
//       std::optional<U> (JSON null is empty), std::vector<U>,
//       std::pair / std::tuple (an array of exactly that many values),
//       a map from std::string (JSON object; a name given twice keeps the
//       later value), nlohmann::json (any value), JsonRawValue (the exact
//       text of any value, decoded later),
//       a record declared with JsonRecord<T> (below), or a type with a
//       JsonDecoder<T> of its own.
//
// A record is a struct whose fields are listed once:
//
//   struct TopicDecl {
//     std::uint32_t version = 0;
//     std::string subject;
//     std::optional<std::string> tenant_subject;
//   };
//   template <> struct JsonRecord<TopicDecl> {
//     static constexpr std::string_view name = "TopicDecl";
//     static constexpr auto fields = std::tuple{
//         json_field("version", &TopicDecl::version),
//         json_field("subject", &TopicDecl::subject),
//         json_field("tenantSubject", &TopicDecl::tenant_subject).or_default(),
//     };
//   };
//   Result<TopicDecl> t = read_json<TopicDecl>(R"({"version": 1, "subject": "a.b"})");
//
// (JsonRecord is declared in namespace brovask; specialise it there.)
//
// Record rules. As a JSON object: names are matched exactly; names that are
// no field are skipped whatever they hold; a field's name given twice is an
// error ("duplicate field `subject`"); a missing field is an error
// ("missing field `subject`") unless its member is a std::optional (left
// empty) or it is marked .or_default() (left as the member's initial value).
// JSON null is a value only for std::optional members. As a JSON array: the
// field values in the listed order, one element per field; trailing fields
// marked .or_default() may be left out. Messages name the record as
// "struct TopicDecl" and, for the array form, "struct TopicDecl with 3
// elements".
//
// For another form, read with a JsonReader directly:
//   JsonReader r(text);
//   ... r.peek(), r.read(value), r.begin_object(), r.next_key(...) ...
//   if (!ok || !r.finish()) return fail(r.error());
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace brovask {

Result<nlohmann::json> parse_json(std::string_view text);

template <class T>
Result<T> read_json(std::string_view text);

// Empties every array and object of the value, innermost first, leaving it
// an empty array or object (or the scalar it was). The library's own
// destructor moves each child of a container it frees to a stack of its
// own first; a tree emptied this way has none left to move. Below the
// reader's nesting limit the walk recurses; deeper parts are left to that
// destructor.
void clear_json_tree(nlohmann::json& value);

// The exact text of one JSON value (white space around it not included),
// checked for form, to be decoded later as whatever it turns out to be.
struct JsonRawValue {
  std::string text;
  friend bool operator==(const JsonRawValue&, const JsonRawValue&) = default;
};

// Specialise with `static constexpr std::string_view name` and
// `static constexpr auto fields = std::tuple{json_field(...), ...}`.
template <class T>
struct JsonRecord;

// Specialise with `static bool read(JsonReader&, T&)` for a type read its
// own way (built on the reader's primitives and read<U>()).
template <class T>
struct JsonDecoder;

template <class R, class M>
struct JsonField {
  std::string_view key;
  M R::*member;
  bool defaulted = false;
  // A missing key (or, in the array form, a missing trailing element) leaves
  // the member as it was initialised.
  constexpr JsonField or_default() const { return {key, member, true}; }
};

template <class R, class M>
constexpr JsonField<R, M> json_field(std::string_view key, M R::*member) {
  return {key, member, false};
}

// A pull reader over one JSON text. Every read returns false on the first
// fault and keeps that fault's text in error(); later reads keep failing.
class JsonReader {
 public:
  enum class Kind { Null, Boolean, Number, String, Array, Object, End, Invalid };
  // The deepest nesting of arrays and objects a text may have.
  static constexpr int kMaxNesting = 127;

  explicit JsonReader(std::string_view text) : text_(text) {}

  // The kind of the next value (after white space), without reading it.
  Kind peek();
  // True when only white space is left; otherwise fails with "trailing characters".
  bool finish();
  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }

  // Scalars.
  bool read_null();
  bool read_bool(bool& out);
  bool read_string(std::string& out);
  bool read_double(double& out);
  bool read_int64(std::int64_t& out, std::int64_t min, std::int64_t max, std::string_view expected);
  bool read_uint64(std::uint64_t& out, std::uint64_t max, std::string_view expected);
  // Any value, kept or skipped.
  bool read_value(nlohmann::json& out);
  bool read_raw(JsonRawValue& out);
  bool skip_value();

  // Arrays: begin_array(), then next_item(more) before each element until
  // more is false. Objects: begin_object(), then next_key(more, key) before
  // each value until more is false. The key view lasts until the next read.
  bool begin_array();
  bool next_item(bool& more);
  bool begin_object();
  bool next_key(bool& more, std::string_view& key);

  // Faults raised by decoders; the position is the start of the value being read.
  bool fail_type(std::string_view expected);  // "invalid type: <found>, expected <expected>"
  bool fail_here(std::string message);
  bool fail_length(std::size_t length, std::string_view expected);  // "invalid length N, expected ..."

  // Any typed value (see the list at the top of this file).
  template <class T>
  bool read(T& out);

  // Marks the start of the value about to be read (for fault positions).
  void mark() {
    skip_white_space();
    value_start_ = pos_;
  }

 private:
  struct Number;
  void skip_white_space();
  bool fail_at(std::size_t pos, std::string message);
  bool scan_number(Number& out);
  bool scan_string(std::string* out, std::string_view* view);
  void skip_plain_bytes();
  bool scan_literal(std::string_view word);
  std::string describe_found();
  bool enter();
  template <class T>
  bool read_record(T& out);

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t value_start_ = 0;
  std::size_t key_start_ = 0;
  int depth_ = 0;
  // Per open container, innermost at depth_ - 1: true until its first element.
  std::array<bool, kMaxNesting> open_items_{};
  std::string scratch_;
  std::string error_;
};

// ---- implementation of the typed reads ----

namespace json_detail {

template <class T>
struct is_optional : std::false_type {};
template <class U>
struct is_optional<std::optional<U>> : std::true_type {};

template <class T>
struct is_vector : std::false_type {};
template <class U, class A>
struct is_vector<std::vector<U, A>> : std::true_type {};

template <class T>
struct is_tuple : std::false_type {};
template <class... U>
struct is_tuple<std::tuple<U...>> : std::true_type {};
template <class A, class B>
struct is_tuple<std::pair<A, B>> : std::true_type {};

template <class T>
concept text_map = requires(T m, std::string k) {
  typename T::mapped_type;
  requires std::is_same_v<typename T::key_type, std::string>;
  m.insert_or_assign(std::move(k), typename T::mapped_type{});
};

template <class T>
concept record = requires { JsonRecord<T>::name; JsonRecord<T>::fields; };

template <class T>
concept decoder = requires(JsonReader& r, T& v) { { JsonDecoder<T>::read(r, v) } -> std::same_as<bool>; };

template <class T>
constexpr std::string_view integer_name() {
  constexpr bool s = std::is_signed_v<T>;
  switch (sizeof(T)) {
    case 1: return s ? "i8" : "u8";
    case 2: return s ? "i16" : "u16";
    case 4: return s ? "i32" : "u32";
    default: return s ? "i64" : "u64";
  }
}

std::string record_name(std::string_view name);
std::string record_array_name(std::string_view name, std::size_t fields);
std::string tuple_name(std::size_t size);

}  // namespace json_detail

template <class T>
bool JsonReader::read(T& out) {
  using namespace json_detail;
  if constexpr (std::is_same_v<T, nlohmann::json>) {
    return read_value(out);
  } else if constexpr (std::is_same_v<T, JsonRawValue>) {
    return read_raw(out);
  } else if constexpr (decoder<T>) {
    return JsonDecoder<T>::read(*this, out);
  } else if constexpr (record<T>) {
    return read_record(out);
  } else if constexpr (std::is_same_v<T, bool>) {
    return read_bool(out);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return read_string(out);
  } else if constexpr (std::is_integral_v<T>) {
    if constexpr (std::is_signed_v<T>) {
      std::int64_t v;
      if (!read_int64(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), integer_name<T>()))
        return false;
      out = static_cast<T>(v);
    } else {
      std::uint64_t v;
      if (!read_uint64(v, std::numeric_limits<T>::max(), integer_name<T>())) return false;
      out = static_cast<T>(v);
    }
    return true;
  } else if constexpr (std::is_floating_point_v<T>) {
    double v;
    if (!read_double(v)) return false;
    out = static_cast<T>(v);
    return true;
  } else if constexpr (is_optional<T>::value) {
    if (peek() == Kind::Null) {
      out.reset();
      return read_null();
    }
    return read(out.emplace());
  } else if constexpr (is_vector<T>::value) {
    mark();
    if (peek() != Kind::Array) return fail_type("a sequence");
    if (!begin_array()) return false;
    out.clear();
    for (bool more; next_item(more) && more;)
      if (!read(out.emplace_back())) return false;
    return !failed();
  } else if constexpr (text_map<T>) {
    mark();
    if (peek() != Kind::Object) return fail_type("a map");
    if (!begin_object()) return false;
    out.clear();
    std::string_view key;
    for (bool more; next_key(more, key) && more;) {
      std::string name(key);
      typename T::mapped_type value{};
      if (!read(value)) return false;
      out.insert_or_assign(std::move(name), std::move(value));
    }
    return !failed();
  } else if constexpr (is_tuple<T>::value) {
    constexpr std::size_t n = std::tuple_size_v<T>;
    mark();
    if (peek() != Kind::Array) return fail_type(tuple_name(n));
    if (!begin_array()) return false;
    std::size_t got = 0;
    bool ok = [&]<std::size_t... I>(std::index_sequence<I...>) {
      return ([&] {
        bool more;
        if (!next_item(more)) return false;
        if (!more) return fail_length(got, tuple_name(n));
        ++got;
        return read(std::get<I>(out));
      }() && ...);
    }(std::make_index_sequence<n>{});
    if (!ok) return false;
    bool more;
    if (!next_item(more)) return false;
    if (more) {
      std::size_t extra = 0;
      do {
        ++extra;
        if (!skip_value()) return false;
      } while (next_item(more) && more);
      if (failed()) return false;
      return fail_length(n + extra, tuple_name(n));
    }
    return true;
  } else {
    static_assert(sizeof(T) == 0, "no JSON reading for this type: declare a JsonRecord or JsonDecoder");
  }
}

template <class T>
bool JsonReader::read_record(T& out) {
  using Decl = JsonRecord<T>;
  constexpr auto& fields = Decl::fields;
  constexpr std::size_t n = std::tuple_size_v<std::remove_cvref_t<decltype(fields)>>;
  auto is_optional_field = [&]<std::size_t I>(std::integral_constant<std::size_t, I>) {
    using M = std::remove_cvref_t<decltype(out.*(std::get<I>(fields).member))>;
    return json_detail::is_optional<M>::value;
  };
  mark();
  Kind kind = peek();
  if (kind == Kind::Object) {
    if (!begin_object()) return false;
    std::array<bool, n> seen{};
    std::string_view key;
    for (bool more; next_key(more, key) && more;) {
      int found = -1;
      bool ok = true;
      [&]<std::size_t... I>(std::index_sequence<I...>) {
        (void)((std::get<I>(fields).key == key
                    ? (found = static_cast<int>(I),
                       ok = seen[I] ? fail_at(key_start_, "duplicate field `" + std::string(std::get<I>(fields).key) + "`")
                                    : (seen[I] = true, read(out.*(std::get<I>(fields).member))),
                       true)
                    : false) ||
               ...);
      }(std::make_index_sequence<n>{});
      if (found < 0) ok = skip_value();
      if (!ok) return false;
    }
    if (failed()) return false;
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
      return ([&] {
        if (seen[I] || std::get<I>(fields).defaulted || is_optional_field(std::integral_constant<std::size_t, I>{}))
          return true;
        return fail_at(pos_ - 1, "missing field `" + std::string(std::get<I>(fields).key) + "`");
      }() && ...);
    }(std::make_index_sequence<n>{});
  }
  if (kind == Kind::Array) {
    if (!begin_array()) return false;
    bool ended = false;
    std::size_t got = 0;
    bool ok = [&]<std::size_t... I>(std::index_sequence<I...>) {
      return ([&] {
        if (!ended) {
          bool more;
          if (!next_item(more)) return false;
          ended = !more;
        }
        if (ended) {
          if (std::get<I>(fields).defaulted) return true;
          return fail_length(got, json_detail::record_array_name(Decl::name, n));
        }
        ++got;
        return read(out.*(std::get<I>(fields).member));
      }() && ...);
    }(std::make_index_sequence<n>{});
    if (!ok) return false;
    if (ended) return true;
    bool more;
    if (!next_item(more)) return false;
    if (!more) return true;
    std::size_t extra = 0;
    do {
      ++extra;
      if (!skip_value()) return false;
    } while (next_item(more) && more);
    if (failed()) return false;
    return fail_length(n + extra, json_detail::record_array_name(Decl::name, n));
  }
  return fail_type(json_detail::record_name(Decl::name));
}

template <class T>
Result<T> read_json(std::string_view text) {
  JsonReader reader(text);
  T out{};
  if (!reader.read(out) || !reader.finish()) return fail(reader.error());
  return out;
}

}  // namespace brovask
