/*
 * Puts together the window's builder before anything runs: it names the plugins, stores the set-up
 * hook and routes the page's calls to the command table. Nothing is opened or started here;
 * run_application passes the finished builder to run_desktop.
 */
#include "app/program_builder.h"

#include "app/command_table.h"

namespace brovask {

DesktopBuilder program_builder(SetupHook hook) {
  DesktopBuilder builder;
  builder.plugin("updater").plugin("notification").plugin("opener");
  // Moved, not copied, because the hook from run_application owns the start-up configuration and
  // the topology.
  builder.setup_hook(std::move(hook));
  builder.invoke_handler([](Call& call) { return invoke_handler(call); });
  builder.window.automation = automation_requested();
  return builder;
}

}  // namespace brovask
