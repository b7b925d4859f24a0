#pragma once
// Making another tenant the active one: its cache file, a fresh model, the
// choice remembered in the shared file, the cached data loaded and shown.
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace brovask {

struct AppState;

// Opens the tenant's cache file beside the shared one and swaps it in with
// an empty model, raises the tenant generation, stores the tenant as active
// (and under meta active_tenant of the shared file), hydrates, emits a full
// snapshot and wakes the bus session. Nothing changes for the tenant that is
// already active, or when the file cannot be opened ("cannot open the {id}
// cache: {error}"). Activations run one at a time.
Result<void> activate_tenant_cache(AppState& state, std::string_view tenant_id);

// The `sync_active_tenant` command (argument `tenantId`): needs a signed-in
// session ("not signed in"); the id is trimmed of white space ("tenantId is
// required" when nothing is left). Answers JSON null.
Result<nlohmann::json> sync_active_tenant(AppState& state, std::string_view tenant_id);

}  // namespace brovask
