#pragma once
// The set-up hook: runs once on the main thread when the event loop starts and
// the window "main" exists. It opens the shared and the tenant cache (moving
// an old single-file cache into the tenant's file once), builds the state,
// recalls the bus's last maximum payload, loads the cache into the model,
// rebuilds the command ledger, opens the image folders to the asset scheme,
// hands the state to the shell, focuses the window and starts the bus
// supervisor. An error ends the program (101).
#include <functional>
#include <memory>

#include "app/run.h"
#include "base/error.h"
#include "state/app_state.h"

namespace brovask {

// What the hook needs of the shell beyond the Host.
struct SetupShell {
  std::shared_ptr<Host> host;
  // Registers the state with the shell, for every command to receive it.
  std::function<void(const AppStateHandle&)> manage_state;
  // Starts the bus supervisor; the hook neither waits for it nor keeps it.
  std::function<void(const AppStateHandle&)> start_supervisor;
};

// Returns the state it built and shared, or the hook's one error text.
Result<AppStateHandle> setup_hook(StartupConfig startup, const SetupShell& shell);

}  // namespace brovask
