#pragma once
// The desktop application: the last steps of start-up. The builder takes the
// shell's plugins, the set-up hook and the command handler; run_desktop()
// builds the application context on a thread of its own (8 MiB stack), builds
// the application, creates the window "main" when the event loop starts,
// calls the set-up hook once on the main thread, and runs the loop until the
// window closes. It never returns.
//
// Exit statuses: 0 when the window closes; 101 when the context thread cannot
// be created or fails, the application cannot be built, the window cannot be
// created or the set-up hook fails.
#include <functional>
#include <string>
#include <vector>

#include "base/error.h"
#include "shell/bridge.h"
#include "shell/window_host.h"

namespace brovask {

// Runs once on the main thread when the window "main" exists; it registers
// the application state (host.manage_state) and opens the image folders.
using SetupHook = std::function<Result<void>(WindowHost& host)>;

struct DesktopBuilder {
  std::vector<std::string> plugins;  // "updater", "notification", "opener"
  SetupHook setup;
  InvokeHandler invoke;
  WindowOptions window;

  DesktopBuilder& plugin(std::string name) {
    plugins.push_back(std::move(name));
    return *this;
  }
  DesktopBuilder& setup_hook(SetupHook hook) {
    setup = std::move(hook);
    return *this;
  }
  DesktopBuilder& invoke_handler(InvokeHandler handler) {
    invoke = std::move(handler);
    return *this;
  }
};

// The builder of the program: its three plugins, `hook`, and the command
// dispatcher as the handler of every command call. "--automation" on the
// command line lets a WebDriver drive the window.

[[noreturn]] void run_desktop(DesktopBuilder builder);

// True when the process was started with "--automation".
bool automation_requested();

}  // namespace brovask
