// The desktop shell with a scripted command table, for the update dialog:
//   auth_state          signed in with (settings, view) and (accounts, manage)
//   auth_needs_setup    false
//   my_tenants          one shop
//   snapshot            the backend's golden snapshot answer
//   commands_list       no commands
//   app_info            an installed build whose updater is configured
//   check_for_update    the updater's golden answer: 0.2.0 is available
//   notify_update_available  nothing
//   install_update      emits updater://progress twice, then fails
//   test_installs       how often install_update was called
// Started by WebKitWebDriver with "--automation".
#include <atomic>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "commands/command_entry.h"
#include "commands/dispatcher.h"
#include "shell/desktop_app.h"
#include "state/app_state.h"

namespace brovask {
namespace {

// Runs the desktop shell as its own process with handlers that give fixed answers, so a test can
// drive the page without a real backend. Each call from the page goes through dispatch, which gets
// the handlers from test_table. The handlers ignore AppState and answer with literals or golden
// files. install_update alone has effects: it emits events through g_host, which the setup hook in
// main fills, and counts itself in g_installs, which test_installs reads back.
std::shared_ptr<WindowHost> g_host;
// Atomic, so the count stays right even if commands run on different threads. It starts at 0 with
// each process and is never reset.
std::atomic<int> g_installs{0};

// The path starts at the compiled-in source directory, so the working directory does not matter.
// The file is read again on each call; if it cannot be opened the text is empty and parse throws.
nlohmann::json golden(const char* relative) {
  std::ifstream in(std::string(BROVASK_SOURCE_DIR) + "/" + relative);
  std::stringstream text;
  text << in.rdbuf();
  return nlohmann::json::parse(text.str());
}

Result<nlohmann::json> auth_state(AppState&) {
  return nlohmann::json{{"signedIn", true},
                        {"userId", "00000000-0000-4000-8000-00000000a001"},
                        {"email", "ana@brovask.bg"},
                        {"username", "ana"},
                        {"name", "Ана Петрова"},
                        {"role", "admin"},
                        {"permissions", {{"settings", {"view"}}, {"accounts", {"manage"}}}}};
}
Result<nlohmann::json> needs_setup(AppState&) { return nlohmann::json(false); }
Result<nlohmann::json> my_tenants(AppState&) {
  return nlohmann::json::array({{{"id", "tenant-alpha"}, {"name", "Магазин София"}, {"type", "magazine"},
                                 {"status", "provisioned"}, {"role", "manager"}, {"switchable", true}}});
}
Result<nlohmann::json> snapshot(AppState&) { return golden("tests/views/golden/snapshot_answer.json"); }
Result<nlohmann::json> commands_list(AppState&) { return nlohmann::json::array(); }
Result<nlohmann::json> app_info(AppState&) {
  return nlohmann::json{{"name", "Brovask Desk"}, {"version", "0.1.3"}, {"updaterConfigured", true},
                        {"updaterError", nullptr}};
}
Result<nlohmann::json> check_for_update(AppState&) { return golden("tests/updater/golden/check_answer.json"); }
Result<nlohmann::json> notify(AppState&, std::string) { return nlohmann::json(); }
Result<nlohmann::json> install_update(AppState&) {
  // Counted before the events and the failure, so a failed attempt counts too. The two events then
  // report 50 % and 100 %.
  ++g_installs;
  (void)g_host->emit("updater://progress", nlohmann::json{{"received", 1048576}, {"total", 2097152}});
  (void)g_host->emit("updater://progress", nlohmann::json{{"received", 2097152}, {"total", 2097152}});
  // The window test compares this text word for word with the dialog's error, so both must change
  // together.
  return fail("the package signature does not verify");
}
Result<nlohmann::json> installs(AppState&) { return nlohmann::json(g_installs.load()); }

const std::vector<CommandEntry>& test_table() {
  using namespace table;
  // Built once on the first call; later calls get the same rows by reference.
  static const std::vector<CommandEntry> rows = {
      task<&auth_state>("auth_state"),
      task<&needs_setup>("auth_needs_setup"),
      task<&my_tenants>("my_tenants"),
      task<&snapshot>("snapshot"),
      task<&commands_list>("commands_list"),
      task<&app_info>("app_info"),
      task<&check_for_update>("check_for_update"),
      task<&notify>("notify_update_available", text("version")),
      task<&install_update>("install_update"),
      task<&installs>("test_installs"),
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
    // install_update emits through this pointer, so it must be set before the page can invoke that
    // command. It shares ownership and keeps the host alive.
    g_host = host.shared_from_this();
    auto state = std::make_shared<AppState>();
    state->app_handle = g_host;
    host.manage_state(state);
    host.focus_main_window();
    return {};
  });
  builder.invoke_handler([](Call& call) { return dispatch(test_table(), call); });
  run_desktop(std::move(builder));
}
