/*
 * Picks the shared cache path and moves the prepared parts into one new AppState. Each guard is a
 * temporary held for a single assignment, so no two are held together. Fields not set here keep
 * their in-class start values.
 */
#include "state/app_state.h"

#include <type_traits>

#include "model/projection_store.h"

namespace brovask {

// The revisions the state keeps per collection are the model's own.
static_assert(kViewCollectionCount == kCollectionCount);
static_assert(std::is_same_v<Revisions, LastEmitted>);

std::filesystem::path shared_cache_path_for(const AppConfig& config, const std::filesystem::path& app_data_dir) {
  if (config.sqlite_path && !config.sqlite_path->empty()) return *config.sqlite_path;
  return app_data_dir / kSharedCacheFileName;
}

AppStateHandle build_app_state(AppStateParts parts) {
  auto state = std::make_shared<AppState>();
  state->app_handle = std::move(parts.app_handle);
  // The three folders are read before the configuration is moved into the state below; after that
  // move parts.config can no longer be relied on.
  state->dataset_images_dir = usable_folder(parts.config.dataset_images_dir);
  state->hendrak_images_dir = usable_folder(parts.config.hendrak_images_dir);
  state->zelt_images_dir = usable_folder(parts.config.zelt_images_dir);
  state->config = std::move(parts.config);
  state->topology = std::move(parts.topology);
  *state->projection.lock() = std::move(parts.projection);
  *state->tenant_db.lock() = std::move(parts.tenant_db);
  *state->shared_db.lock() = std::move(parts.shared_db);
  state->shared_cache_path = std::move(parts.shared_cache_path);
  *state->active_tenant_id.lock() = parts.active_tenant_id.value_or(std::string(kDefaultTenantId));
  return state;
}

}  // namespace brovask
