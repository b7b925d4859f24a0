#include "updater/app_commands.h"

#include "base/json_writer.h"
#include "shell/app_context.h"
#include "shell/host.h"
#include "state/app_state.h"

namespace brovask {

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

Result<void> notify_update_available(AppState& state, const std::string& version) {
  if (!state.app_handle) return fail("notification failed: no window");
  auto shown = state.app_handle->notify("Brovask Desk update available",
                                        "Version " + version + " is ready to install. Open the app to update.");
  if (!shown) return fail("notification failed: " + shown.error().message);
  return {};
}

}  // namespace brovask
