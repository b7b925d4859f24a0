#include "commands/dispatcher.h"
#include "shell/desktop_app.h"

namespace brovask {

// Kept apart from run_desktop so that a shell without the program's command
// table (the window tests' own program) does not link every handler.
DesktopBuilder program_builder(SetupHook hook) {
  DesktopBuilder builder;
  builder.plugin("updater").plugin("notification").plugin("opener");
  builder.setup_hook(std::move(hook));
  builder.invoke_handler([](Call& call) { return invoke_handler(call); });
  builder.window.automation = automation_requested();
  return builder;
}

}  // namespace brovask
