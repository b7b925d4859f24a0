// The desktop shell as the program runs it, with a small command table of
// its own in place of the program's:
//   app_info                    the application information
//   test_emit {event, payload}  emits the event to the page
// The folder named by BROVASK_TEST_ASSETS is opened to the asset scheme by
// the set-up hook; BROVASK_TEST_SETUP_FAILS makes the hook fail with its
// value. Started by WebKitWebDriver with "--automation".
#include <cstdlib>
#include <memory>
#include <vector>

#include "commands/command_entry.h"
#include "commands/dispatcher.h"
#include "shell/desktop_app.h"
#include "state/app_state.h"

namespace brovask {
namespace {

std::shared_ptr<WindowHost> g_host;

Result<void> test_emit(AppState&, std::string event, nlohmann::json payload) {
  return g_host->emit(event, payload);
}

Result<nlohmann::json> app_info_stand_in(AppState&) {
  const auto& identity = g_host->context().identity;
  return nlohmann::json{{"name", identity.name},
                        {"version", identity.version_text},
                        {"updaterConfigured", updater_configured(g_host->context().shell_config.plugins)},
                        {"updaterError", nullptr}};
}

const std::vector<CommandEntry>& test_table() {
  using namespace table;
  static const std::vector<CommandEntry> rows = {
      task<&test_emit>("test_emit", text("event"), record<nlohmann::json>("payload")),
      task<&app_info_stand_in>("app_info"),
  };
  return rows;
}

}  // namespace
}  // namespace brovask

int main() {
  using namespace brovask;
  DesktopBuilder builder;
  builder.window.automation = automation_requested();
  builder.setup_hook([](WindowHost& host) -> Result<void> {
    if (const char* text = std::getenv("BROVASK_TEST_SETUP_FAILS")) return fail(text);
    g_host = host.shared_from_this();
    auto state = std::make_shared<AppState>();
    state->app_handle = g_host;
    host.manage_state(state);
    if (const char* folder = std::getenv("BROVASK_TEST_ASSETS"); folder && *folder)
      if (auto opened = host.open_asset_folder(folder); !opened) return opened;
    host.focus_main_window();
    return {};
  });
  builder.invoke_handler([](Call& call) { return dispatch(test_table(), call); });
  run_desktop(std::move(builder));
}
