#pragma once
// Decoding of a command's named arguments, each by the record rules of
// base/record_read.h; a failure's text names the argument and the command.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "base/record_read.h"

namespace brovask {

// The argument failure texts.
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason);
std::string missing_key_reason(std::string_view command, std::string_view key);

// Reads argument `key` of `command` from the arguments object.
template <class T>
Result<T> decode_arg(const nlohmann::json& args, std::string_view command, std::string_view key) {
  const nlohmann::json* found = nullptr;
  if (args.is_object()) {
    auto it = args.find(key);
    if (it != args.end()) found = &*it;
  }
  if (!found) {
    if constexpr (args_detail::is_optional<T>::value) return T{};
    else return fail(invalid_args_text(key, command, missing_key_reason(command, key)));
  }
  auto decoded = decode_value<T>(*found);
  if (!decoded) return fail(invalid_args_text(key, command, decoded.error().message));
  return decoded;
}

}  // namespace brovask
