#include "commands/args.h"

namespace brovask {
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
