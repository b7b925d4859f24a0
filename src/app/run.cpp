#include "app/run.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "app/program_builder.h"
#include "app/setup_hook.h"
#include "app/tls.h"
#include "base/log.h"
#include "bus/session.h"
#include "shell/desktop_app.h"

namespace brovask {
namespace {

// The bus supervisor lives for the whole process on a thread of its own.
void start_bus_supervisor(const AppStateHandle& state) { spawn_bus_supervisor(state); }

// A configuration error: one line on standard error, status 2, nothing logged.
[[noreturn]] void exit_config_error(const std::string& text) {
  std::string line = "brovask-desk: " + text + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stdout);
  std::exit(2);
}

}  // namespace

void fail_unrecovered(std::string_view text, std::string_view detail) {
  std::string line(text);
  if (!detail.empty()) line.append(": ").append(detail);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stdout);
  std::exit(101);
}

void prepare_process() {
  if (auto tls = install_tls_defaults(); !tls) fail_unrecovered("cannot install the TLS defaults", tls.error().message);
  if (auto logging = log::log_init(); !logging) fail_unrecovered("cannot install the logger", logging.error().message);
}

StartupConfig start_up() {
  prepare_process();

  auto config = read_app_config();
  if (!config) exit_config_error(config.error().text());

  auto topology = load_topology(config->bus_config_path);
  if (!topology) exit_config_error(topology.error().text());

  return StartupConfig{std::move(*config), std::move(*topology)};
}

// Steps of the window: builder with its plugins, set-up hook and command
// dispatcher, the application context on its own thread, build, event loop.
void run_application(StartupConfig startup) {
  // The set-up hook takes over the configuration and the topology.
  run_desktop(program_builder([startup = std::move(startup)](WindowHost& window) mutable -> Result<void> {
    SetupShell shell{window.shared_from_this(),
                     [&window](const AppStateHandle& state) { window.manage_state(state); },
                     start_bus_supervisor};
    auto state = setup_hook(std::move(startup), shell);
    if (!state) return std::unexpected(state.error());
    return {};
  }));
}

void run() { run_application(start_up()); }

}  // namespace brovask
