#pragma once
// The program's identity for the page, the update check and install, and the
// desktop notice of a new release.
#include <string>

#include "base/error.h"
#include "base/json_writer.h"
#include "config/app_identity.h"
#include "updater/updater.h"

namespace brovask {

struct AppState;

// {"name","version","updaterConfigured","updaterError":null} as JSON text, in that order.
std::string app_info_text();

// Where the update commands look and what they would replace: the plugin
// settings and the program they update.
struct UpdaterSetup {
  PluginSettings plugins;
  UpdaterEnvironment environment;
};

// The compiled-in settings and the running program (its version and file,
// the system's trust store).
UpdaterSetup compiled_updater_setup();

// {"available","currentVersion","availableVersion","notes","error","updaterConfigured"}
// in that order. A release found is kept in pending_update. Fails only when
// the updater cannot be built: "updater unavailable: <reason>".
Result<JsonText> check_for_update(AppState& state);
Result<JsonText> check_for_update_with(AppState& state, const UpdaterSetup& setup);

// Installs the kept release, or checks again when none is kept, emitting
// "updater://progress" while it downloads, then restarts the program; it
// returns only when it fails. One install runs at a time: another call
// meanwhile fails with "update install already in progress".
Result<void> install_update(AppState& state);
Result<void> install_update_with(AppState& state, const UpdaterSetup& setup);

// Shows "Brovask Desk update available" for `version`; null on success,
// "notification failed: <reason>" otherwise.
Result<void> notify_update_available(AppState& state, const std::string& version);

}  // namespace brovask
