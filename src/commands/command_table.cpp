// The command table: every command the page may call, one row each, in the
// order of the interface's areas. A row binds the exact name, the mode, the
// named arguments in decoding order and the handler; a name without a row is
// answered "Command <name> not found".
#include <vector>

#include "commands/command_entry.h"

namespace brovask {

using namespace table;

std::span<const CommandEntry> command_table() {
  static const std::vector<CommandEntry> rows = {
  };
  return rows;
}

}  // namespace brovask
