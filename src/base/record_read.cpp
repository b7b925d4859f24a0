/*
 * Builds and trims the texts that report a JSON value of the wrong kind. One half words a found
 * value for a message, the other cuts library prefixes and positions from texts made elsewhere.
 */
#include "base/record_read.h"

namespace brovask {
namespace args_detail {

std::string describe_found(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
    case nlohmann::json::value_t::number_float: {
      std::string text = value.dump();
      // Keeps a whole float distinguishable from an integer. A non-finite number is dumped as
      // "null" and gets no ".0".
      if (text.find_first_of(".eE") == std::string::npos && text != "null") text += ".0";
      return "floating point `" + text + "`";
    }
    case nlohmann::json::value_t::string: return "string " + value.dump();
    case nlohmann::json::value_t::array: return "sequence";
    case nlohmann::json::value_t::object: return "map";
    default: return "value";
  }
}

std::string invalid_type(const nlohmann::json& value, std::string_view expected) {
  return "invalid type: " + describe_found(value) + ", expected " + std::string(expected);
}

std::string from_json_failure(const char* what) {
  std::string_view text(what);
  // nlohmann prefixes its texts with "[json.exception.type_error.302] ".
  if (text.starts_with('[')) {
    auto end = text.find("] ");
    if (end != std::string_view::npos) text.remove_prefix(end + 2);
  }
  return std::string(text);
}

std::string without_position(std::string text) {
  auto at = text.rfind(" at line ");
  if (at != std::string::npos && text.find(" column ", at) != std::string::npos) text.resize(at);
  return text;
}

}  // namespace args_detail

}  // namespace brovask
