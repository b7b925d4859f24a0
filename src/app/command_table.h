#pragma once
// The program's command table: every command the page may call, one row
// each, bound to its handler. The one place that knows every handler.
#include <span>

#include "commands/dispatcher.h"

namespace brovask {

std::span<const CommandEntry> command_table();

// dispatch() over the program's table; the handler the shell registers.
bool invoke_handler(Call& call);

}  // namespace brovask
