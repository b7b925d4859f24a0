#pragma once
// The program's window builder: its plugins, the set-up hook and the
// program's command table.
#include "shell/desktop_app.h"

namespace brovask {

DesktopBuilder program_builder(SetupHook hook);

}  // namespace brovask
