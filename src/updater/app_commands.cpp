/*
 * Answers the page's questions about the program and its updates, and carries an install through
 * to the restart. A check leaves the release it found in AppState's pending_update, under that
 * member's mutex; an install takes it out again, or looks for a release itself when none is kept.
 * The functions ending in _with do the work on a given UpdaterSetup, and their plain forms pass
 * the compiled-in one. A process-wide flag keeps two installs from running at once.
 */
#include "updater/app_commands.h"

#include <atomic>
#include <mutex>

#include "base/json_writer.h"
#include "base/log.h"
#include "state/app_state.h"
#include "state/host.h"

namespace brovask {
namespace {

constexpr std::string_view kNotConfigured =
    "updater not configured in this build (release builds embed the updater key and endpoint)";

// Four states: not configured (error set, updater_configured false), check failed (error set,
// updater_configured true), nothing newer (available false, no error) and release found (available
// true, with its version).
struct CheckAnswer {
  bool available = false;
  std::string current_version;
  std::optional<std::string> available_version;
  std::optional<std::string> notes;
  std::optional<std::string> error;
  bool updater_configured = false;
};

void optional_string(JsonWriter& w, const std::optional<std::string>& value) {
  if (value) w.string(*value);
  else w.null();
}

JsonText check_answer_text(const CheckAnswer& a) {
  JsonWriter w;
  w.begin_object();
  w.key("available");
  w.boolean(a.available);
  w.key("currentVersion");
  w.string(a.current_version);
  w.key("availableVersion");
  optional_string(w, a.available_version);
  w.key("notes");
  optional_string(w, a.notes);
  w.key("error");
  optional_string(w, a.error);
  w.key("updaterConfigured");
  w.boolean(a.updater_configured);
  w.end_object();
  return JsonText{w.take()};
}

Result<Updater> build_updater(const UpdaterSetup& setup) {
  auto settings = updater_settings_from(setup.plugins);
  if (!settings) return fail("updater unavailable: " + settings.error().message);
  auto updater = Updater::build(*settings, setup.environment);
  if (!updater) return fail("updater unavailable: " + updater.error().message);
  return updater;
}

// Held by the one install that runs; the executable can be replaced by only
// one at a time.
std::atomic<bool> install_running{false};

// Claims install_running for one scope, so an early return in install_update_with releases it too.
// A refused turn leaves the flag alone; clearing it would let a third call in while the first
// install still runs.
struct InstallTurn {
  // exchange returns the former value: the first caller reads false and gets taken = true, a
  // second one reads true and gets taken = false.
  bool taken = !install_running.exchange(true);
  ~InstallTurn() {
    if (taken) install_running.store(false);
  }
};

}  // namespace

std::string app_info_text() {
  const AppIdentity identity = compiled_identity();
  JsonWriter w;
  w.begin_object();
  w.key("name");
  w.string(identity.name);
  w.key("version");
  w.string(identity.version_text);
  w.key("updaterConfigured");
  w.boolean(updater_configured(compiled_plugin_settings()));
  w.key("updaterError");
  w.null();
  w.end_object();
  return w.take();
}

UpdaterSetup compiled_updater_setup() {
  UpdaterSetup setup;
  setup.plugins = compiled_plugin_settings();
  setup.environment.current_version = compiled_identity().version_text;
  std::error_code ec;
  setup.environment.executable = std::filesystem::read_symlink("/proc/self/exe", ec);
  // An empty path makes Updater::build refuse the setup instead of working on a wrong file.
  if (ec) setup.environment.executable.clear();
  return setup;
}

Result<JsonText> check_for_update(AppState& state) { return check_for_update_with(state, compiled_updater_setup()); }

Result<JsonText> check_for_update_with(AppState& state, const UpdaterSetup& setup) {
  CheckAnswer answer;
  answer.current_version = setup.environment.current_version;
  if (!updater_configured(setup.plugins)) {
    answer.error = std::string(kNotConfigured);
    return check_answer_text(answer);
  }
  answer.updater_configured = true;
  auto updater = build_updater(setup);
  if (!updater) return std::unexpected(updater.error());
  auto found = updater->check();
  if (!found) {
    answer.error = found.error().message;
    return check_answer_text(answer);
  }
  if (!*found) return check_answer_text(answer);
  answer.available = true;
  // Version and notes are copied before the move below empties the found release.
  answer.available_version = (*found)->version;
  answer.notes = (*found)->notes;
  {
    std::lock_guard lock(state.pending_update.mutex);
    state.pending_update.value = std::make_shared<AvailableUpdate>(std::move(**found));
  }
  return check_answer_text(answer);
}

Result<void> install_update(AppState& state) { return install_update_with(state, compiled_updater_setup()); }

Result<void> install_update_with(AppState& state, const UpdaterSetup& setup) {
  InstallTurn turn;
  if (!turn.taken) return fail("update install already in progress");

  std::shared_ptr<AvailableUpdate> update;
  // Filled early only when the fallback check had to build an Updater, which then serves the
  // download as well.
  std::optional<Updater> updater;
  {
    std::lock_guard lock(state.pending_update.mutex);
    // Taking the release out means that a failed install keeps none, and the next call checks
    // afresh.
    update = std::exchange(state.pending_update.value, nullptr);
    if (!update) {
      auto built = build_updater(setup);
      if (!built) return std::unexpected(built.error());
      auto found = built->check();
      if (!found) return std::unexpected(found.error());
      if (!*found) return fail("no update available");
      update = std::make_shared<AvailableUpdate>(std::move(**found));
      updater.emplace(std::move(*built));
    }
  }
  if (!updater) {
    auto built = build_updater(setup);
    if (!built) return std::unexpected(built.error());
    updater.emplace(std::move(*built));
  }

  // This copy keeps the host alive during the download. The callback holds it by reference, so it
  // must outlive download_and_install.
  const std::shared_ptr<Host> host = state.app_handle;
  auto progress = [&host](std::uint64_t received, std::optional<std::uint64_t> total) {
    if (!host) return;
    // An unknown size is sent as null, for example {"received":4096,"total":null}. A failed emit
    // is ignored and the install goes on.
    nlohmann::json payload = {{"received", received}, {"total", total ? nlohmann::json(*total) : nlohmann::json()}};
    (void)host->emit("updater://progress", payload);
  };
  log::info(log::kLib, "installing update", {{"version", update->version}});
  if (auto installed = updater->download_and_install(*update, progress); !installed)
    return fail("update install failed: " + installed.error().message);

  // On success the process image is replaced and nothing below runs; going on from here means that
  // restart failed, with the new file already in place.
  auto restarted = updater->restart();
  return fail("update install failed: the new version is installed but could not be started: " +
              restarted.error().message);
}

Result<void> notify_update_available(AppState& state, const std::string& version) {
  if (!state.app_handle) return fail("notification failed: no window");
  auto shown = state.app_handle->notify("Brovask Desk update available",
                                        "Version " + version + " is ready to install. Open the app to update.");
  if (!shown) return fail("notification failed: " + shown.error().message);
  return {};
}

}  // namespace brovask
