#pragma once
// The record rules: how one JSON value is read as a C++ value of a given
// kind, and how the fields of a record are read. Command arguments
// (commands/args.h) and the records inside them are read by these rules; the
// handlers' own record readers live beside their handlers.
//
// Kinds and the C++ types they decode into:
//   text            std::string
//   number          double (any finite JSON number)
//   integer         std::int64_t (whole numbers in the signed 64-bit range)
//   boolean         bool
//   list of text    std::vector<std::string>
//   record          a record type R with a reader (below)
//   list of records std::vector<R>
// Record fields may also be other whole-number types (std::uint32_t, int, ...),
// nested records, lists and std::optional of any of these.
//
// A record type R is read by a function found by argument-dependent lookup:
//   Result<R> read_record(const nlohmann::json& value, std::type_identity<R>);
// usually written with FieldReader:
//   Result<Foo> read_record(const nlohmann::json& v, std::type_identity<Foo>) {
//     Foo out;
//     FieldReader r(v, "Foo");
//     r.required("name", out.name).optional("qty", out.qty);
//     return r.finish(std::move(out));
//   }
// A record declared with JsonRecord<R> (base/json_read.h) is read by the
// strict reader's record rules; a type with only nlohmann's from_json is read
// through that.
//
// A failure's text is the reader's description of the mismatch
// ("invalid type: string \"2\", expected i64", "missing field `name`"); the
// dispatcher puts it behind "invalid args `key` for command `name`: ".
#include <charconv>
#include <concepts>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "base/json_read.h"

namespace brovask {

namespace args_detail {

template <class T> struct is_optional : std::false_type {};
template <class T> struct is_optional<std::optional<T>> : std::true_type {};
template <class T> struct is_vector : std::false_type {};
template <class T, class A> struct is_vector<std::vector<T, A>> : std::true_type {};

template <class T>
concept HasRecordReader = requires(const nlohmann::json& v) {
  { read_record(v, std::type_identity<T>{}) } -> std::same_as<Result<T>>;
};

template <class T>
concept HasJsonRecord = requires { JsonRecord<T>::fields; };

template <class T>
concept HasJsonReader = requires(const nlohmann::json& v) { v.get<T>(); };

// The strict reader's text without its position (which would point into
// re-written text, not into what the page sent).
std::string without_position(std::string text);

// How the reader names a value it found: "string \"abc\"", "integer `5`", ...
std::string describe_found(const nlohmann::json& value);
std::string invalid_type(const nlohmann::json& value, std::string_view expected);
std::string from_json_failure(const char* what);

template <class T>
constexpr std::string_view integer_name() {
  if constexpr (std::is_same_v<T, std::int64_t>) return "i64";
  else if constexpr (std::is_same_v<T, std::uint64_t>) return "u64";
  else if constexpr (std::is_same_v<T, std::int32_t>) return "i32";
  else if constexpr (std::is_same_v<T, std::uint32_t>) return "u32";
  else if constexpr (std::is_same_v<T, std::int16_t>) return "i16";
  else if constexpr (std::is_same_v<T, std::uint16_t>) return "u16";
  else if constexpr (std::is_same_v<T, std::int8_t>) return "i8";
  else if constexpr (std::is_same_v<T, std::uint8_t>) return "u8";
  else return "an integer";
}

template <class T>
std::string out_of_range(const nlohmann::json& value) {
  return "invalid value: " + describe_found(value) + ", expected " + std::string(integer_name<T>());
}

}  // namespace args_detail

// Reads one JSON value as T, with the acceptance rule of T's kind.
template <class T>
Result<T> decode_value(const nlohmann::json& value) {
  using namespace args_detail;
  using json = nlohmann::json;
  if constexpr (is_optional<T>::value) {
    if (value.is_null()) return T{};
    auto inner = decode_value<typename T::value_type>(value);
    if (!inner) return std::unexpected(inner.error());
    return T{std::move(*inner)};
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!value.is_string()) return fail(invalid_type(value, "a string"));
    return value.get_ref<const json::string_t&>();
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!value.is_boolean()) return fail(invalid_type(value, "a boolean"));
    return value.get<bool>();
  } else if constexpr (std::is_floating_point_v<T>) {
    if (!value.is_number()) return fail(invalid_type(value, "f64"));
    double number = value.get<double>();
    if (!std::isfinite(number)) return fail("number out of range, expected f64");
    return static_cast<T>(number);
  } else if constexpr (std::is_integral_v<T>) {
    if (value.is_number_float()) {
      if (!std::isfinite(value.get<double>())) return fail("number out of range, expected " + std::string(integer_name<T>()));
      return fail(invalid_type(value, integer_name<T>()));
    }
    if (value.is_number_unsigned()) {
      auto n = value.get<std::uint64_t>();
      if (n > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return fail(out_of_range<T>(value));
      return static_cast<T>(n);
    }
    if (value.is_number_integer()) {
      auto n = value.get<std::int64_t>();
      if constexpr (std::is_unsigned_v<T>) {
        if (n < 0 || static_cast<std::uint64_t>(n) > std::numeric_limits<T>::max()) return fail(out_of_range<T>(value));
      } else {
        if (n < std::numeric_limits<T>::min() || n > std::numeric_limits<T>::max()) return fail(out_of_range<T>(value));
      }
      return static_cast<T>(n);
    }
    return fail(invalid_type(value, integer_name<T>()));
  } else if constexpr (is_vector<T>::value) {
    if (!value.is_array()) return fail(invalid_type(value, "a sequence"));
    T out;
    out.reserve(value.size());
    for (const auto& element : value) {
      auto item = decode_value<typename T::value_type>(element);
      if (!item) return std::unexpected(item.error());
      out.push_back(std::move(*item));
    }
    return out;
  } else if constexpr (std::is_same_v<T, nlohmann::json>) {
    return value;
  } else if constexpr (HasRecordReader<T>) {
    return read_record(value, std::type_identity<T>{});
  } else if constexpr (HasJsonRecord<T>) {
    auto read = read_json<T>(value.dump());
    if (!read) return fail(without_position(std::move(read.error().message)));
    return read;
  } else if constexpr (HasJsonReader<T>) {
    try {
      return value.get<T>();
    } catch (const nlohmann::json::exception& e) {
      return fail(from_json_failure(e.what()));
    }
  } else {
    static_assert(sizeof(T) == 0, "no reader for this argument type");
  }
}

// Reads the fields of one record object by the shared rules: a required field
// that is absent or null fails, an optional one gives none, unknown fields are
// ignored; a record may also come as a positional array of exactly its
// fields, in declaration order (null for an optional one left out). The first
// failure is kept.
class FieldReader {
 public:
  FieldReader(const nlohmann::json& value, std::string_view record_name)
      : value_(value), record_name_(record_name) {
    if (!value_.is_object() && !value_.is_array())
      error_ = args_detail::invalid_type(value_, "struct " + std::string(record_name_));
  }

  template <class T>
  FieldReader& required(const char* name, T& out) {
    field(name, out, false);
    return *this;
  }
  template <class T>
  FieldReader& optional(const char* name, std::optional<T>& out) {
    field(name, out, true);
    return *this;
  }

  template <class R>
  Result<R> finish(R value) {
    if (error_) return fail(std::move(*error_));
    // The array form holds exactly one element per field, optional ones too.
    if (value_.is_array() && value_.size() != index_)
      return fail("invalid length " + std::to_string(value_.size()) + ", expected struct " +
                  std::string(record_name_) + " with " + std::to_string(index_) + " elements");
    return value;
  }

 private:
  template <class T>
  void field(const char* name, T& out, bool optional) {
    std::size_t position = index_++;
    if (error_ || short_array_) return;
    const nlohmann::json* found = nullptr;
    if (value_.is_object()) {
      auto it = value_.find(name);
      if (it != value_.end()) found = &*it;
    } else if (position < value_.size()) {
      found = &value_[position];
    } else {
      // Too few elements: finish() names the length once all fields are counted.
      short_array_ = true;
      return;
    }
    if (!found) {
      if (!optional) error_ = "missing field `" + std::string(name) + "`";
      return;
    }
    auto decoded = decode_value<T>(*found);
    if (!decoded) {
      error_ = std::move(decoded.error().message);
      return;
    }
    out = std::move(*decoded);
  }

  const nlohmann::json& value_;
  std::string_view record_name_;
  std::size_t index_ = 0;
  std::optional<std::string> error_;
  bool short_array_ = false;
};

}  // namespace brovask
