/*
 * Finds one argument's raw text in the arguments object and words the errors for arguments that
 * are missing or do not decode.
 */
#include "commands/args.h"

namespace brovask {
namespace args_detail {

std::optional<std::string> member_text(std::string_view object, std::string_view key) {
  JsonReader reader(object);
  if (reader.peek() != JsonReader::Kind::Object || !reader.begin_object()) return std::nullopt;
  std::optional<std::string> found;
  std::string_view name;
  // The walk goes on after a match so that a later duplicate wins: for key a, {"a":1,"a":2} gives
  // 2.
  for (bool more; reader.next_key(more, name) && more;) {
    if (name == key) {
      JsonRawValue raw;
      if (!reader.read_raw(raw)) return std::nullopt;
      found = std::move(raw.text);
    } else if (!reader.skip_value()) {
      return std::nullopt;
    }
  }
  // A read error ends the loop just as the closing brace does, and it voids a value already found.
  if (reader.failed()) return std::nullopt;
  return found;
}

}  // namespace args_detail

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason) {
  std::string out = "invalid args `";
  out.append(key).append("` for command `").append(command).append("`: ").append(reason);
  return out;
}

std::string missing_key_reason(std::string_view command, std::string_view key) {
  std::string out = "command ";
  out.append(command).append(" missing required key ").append(key);
  return out;
}

}  // namespace brovask
