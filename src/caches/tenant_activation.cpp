/*
 * Switches the running state from one tenant's cache to another's. The command checks the session
 * and the id, then hands over to the activation, which opens the new file before it changes
 * anything. Once the database and model are swapped, the choice is persisted, the emission marks
 * are reset, and only then is the cache hydrated and shown.
 */
#include "caches/tenant_activation.h"

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "base/log.h"
#include "base/unicode.h"
#include "caches/cache_file.h"
#include "caches/cache_meta.h"
#include "caches/hydration.h"
#include "model/projection_store.h"
#include "state/app_state.h"

namespace brovask {

namespace {

// One activation at a time, from the first comparison to the last step, so
// that the active tenant stored in the shared file is the one that is active.
std::mutex activation_mutex;

// Returns a copy, and the lock ends with the statement, so the answer can go stale unless
// activation_mutex is held.
std::string active_tenant(AppState& state) { return *state.active_tenant_id.lock(); }

}  // namespace

Result<void> activate_tenant_cache(AppState& state, std::string_view tenant_id) {
  std::lock_guard serial(activation_mutex);
  // Compared under the mutex: a second caller asking for the same tenant waits, then finds it
  // active and returns.
  if (active_tenant(state) == tenant_id) return {};

  auto opened = cache_open_migrate(tenant_cache_path(state.shared_cache_path, tenant_id));
  if (!opened) return fail("cannot open the " + std::string(tenant_id) + " cache: " + opened.error().text());

  state.tenant_generation.fetch_add(1);

  std::shared_ptr<Database> replaced;  // closed once the guards are released
  {
    // Both guards are held across the swap, so a thread holding either never sees the new database
    // beside the old model. Code that nests these locks must take them in the same order, or it
    // can deadlock.
    auto projection = state.projection.lock();
    auto store = state.tenant_db.lock();
    replaced = std::exchange(*store, std::move(*opened));
    *projection = std::make_shared<ProjectionStore>(projection_new());
    *state.active_tenant_id.lock() = std::string(tenant_id);
  }
  replaced.reset();

  {
    auto shared = state.shared_db.lock();
    if (*shared) {
      // A failed write is only logged, because the tenant is already active in memory by now.
      if (auto r = cache_meta_set(**shared, meta_key::kActiveTenant, tenant_id); !r)
        log::error(log::kState, "cannot persist the active tenant: " + r.error().text());
    }
  }

  state.last_emitted.lock()->fill(0);
  state.hydrated_flag.store(false);

  HydrationReport report = hydrate_from_cache(state);
  settle_failed_hydration(state, report);

  if (state.emit_full_snapshot_hook) state.emit_full_snapshot_hook(state);
  state.resync_notify.notify();
  return {};
}

Result<nlohmann::json> sync_active_tenant(AppState& state, std::string_view tenant_id) {
  {
    // The session lock ends with this block, so it is not held during the long activation.
    std::shared_lock session(state.auth_session.mutex);
    if (!state.auth_session.value) return fail("not signed in");
  }
  std::string_view trimmed = trim_white_space(tenant_id);
  if (trimmed.empty()) return fail("tenantId is required");
  if (active_tenant(state) == trimmed) return nlohmann::json(nullptr);

  // Reached only for a different tenant; naming the current one keeps the attached list.
  state.attached_tenants.lock()->clear();
  if (auto r = activate_tenant_cache(state, trimmed); !r) return std::unexpected(r.error());
  return nlohmann::json(nullptr);
}

}  // namespace brovask
