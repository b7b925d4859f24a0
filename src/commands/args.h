#pragma once
// Decoding of a command's named arguments, each by the record rules of
// base/record_read.h; a failure's text names the argument and the command.
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "base/json_read.h"
#include "base/record_read.h"

namespace brovask {

// The argument failure texts.
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason);
std::string missing_key_reason(std::string_view command, std::string_view key);

namespace args_detail {

// Records declared with JsonRecord, alone, optional or in a list: read by the
// strict reader from the text the page sent.
template <class T>
struct strict_record : std::bool_constant<HasJsonRecord<T>> {};
template <class T>
struct strict_record<std::optional<T>> : strict_record<T> {};
template <class T, class A>
struct strict_record<std::vector<T, A>> : strict_record<T> {};

// The text of member `key` of the JSON object text `object` (the later one
// when the key is given twice, as the parsed arguments keep it); none when
// the text is not an object or has no such member.
std::optional<std::string> member_text(std::string_view object, std::string_view key);

}  // namespace args_detail

// Reads argument `key` of `command` from the arguments object. A record
// declared with JsonRecord is read from `args_text` when the call has it, so
// that the record rules see what the page sent (a field given twice
// included).
template <class T>
Result<T> decode_arg(const nlohmann::json& args, std::string_view args_text, std::string_view command,
                     std::string_view key) {
  const nlohmann::json* found = nullptr;
  if (args.is_object()) {
    auto it = args.find(key);
    if (it != args.end()) found = &*it;
  }
  if (!found) {
    if constexpr (args_detail::is_optional<T>::value) return T{};
    else return fail(invalid_args_text(key, command, missing_key_reason(command, key)));
  }
  if constexpr (args_detail::strict_record<T>::value) {
    if (!args_text.empty()) {
      if (auto text = args_detail::member_text(args_text, key)) {
        auto read = read_json<T>(*text);
        if (!read) return fail(invalid_args_text(key, command, args_detail::without_position(read.error().message)));
        return read;
      }
    }
  }
  auto decoded = decode_value<T>(*found);
  if (!decoded) return fail(invalid_args_text(key, command, decoded.error().message));
  return decoded;
}

template <class T>
Result<T> decode_arg(const nlohmann::json& args, std::string_view command, std::string_view key) {
  return decode_arg<T>(args, std::string_view{}, command, key);
}

}  // namespace brovask
