#pragma once
// AppState: the one shared record of the backend, built once by the set-up
// hook and reached by every command, task and emitter through a
// std::shared_ptr<AppState>. Each changing part has its own named guard.
//
// Guards held together are always taken in one of these orders:
//   1. "emit lock" -> "last emitted lock" -> "projection lock"
//   2. "projection lock" -> "store lock" (-> "active tenant lock" in the tenant switch)
// Every other plain guard is taken alone. No plain guard is held across a
// blocking wait (a JetStream acknowledgement, an HTTP request).
//
// Parts owned by other subsystems are held through shared pointers to their
// types; a subsystem includes the owner's header to use them:
//   Host (state/host.h), ProjectionStore (model/projection_store.h),
//   Database (base/sqlite.h), LiveClient (outbox/live_client.h),
//   AuthSession (state/auth_session.h), AvailableUpdate (updater/updater.h).
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "config/config.h"
#include "config/topology.h"
#include "state/bus_status.h"
#include "state/fair_shared_mutex.h"
#include "state/feed_item.h"
#include "state/guarded.h"
#include "state/wake_signal.h"

namespace brovask {

class Host;
struct ProjectionStore;
class Database;
class LiveClient;
struct AuthSession;
struct AvailableUpdate;

inline constexpr std::size_t kCollectionCount = 24;
// The revisions of the 24 collections as last sent to the interface.
using LastEmitted = std::array<std::uint64_t, kCollectionCount>;
// Message ids and correlation ids to message ids of this program's commands.
using CommandLedgerIndex = std::unordered_map<std::string, std::string>;

// A value behind a lock that does not break when a holder fails; tasks may
// hold it across waits. Readers of the shared form may share it.
template <class T, class Mutex = std::mutex>
struct Slot {
  Mutex mutex;
  T value{};
};

struct AppState {
  std::shared_ptr<Host> app_handle;
  AppConfig config;
  BusTopology topology;
  Guarded<BusStatus> bus_status{"status lock"};
  Guarded<std::shared_ptr<ProjectionStore>> projection{"projection lock"};
  Guarded<LastEmitted> last_emitted{"last emitted lock"};
  Guarded<std::shared_ptr<Database>> tenant_db{"store lock"};
  Guarded<std::shared_ptr<Database>> shared_db{"outbox lock"};
  std::filesystem::path shared_cache_path;
  Guarded<CommandLedgerIndex> ledger_index{"ledger index lock"};
  WakeSignal outbox_wake;
  std::atomic<std::uint64_t> tenant_generation{0};
  std::optional<std::filesystem::path> dataset_images_dir;
  std::optional<std::filesystem::path> hendrak_images_dir;
  std::optional<std::filesystem::path> zelt_images_dir;
  Guarded<RecentEvents> recent_events{"recent lock"};
  Guarded<PendingFeed> pending_feed{"pending feed lock"};
  Slot<std::shared_ptr<LiveClient>> live_client;
  // The largest message (headers and payload) the server announced on the
  // last connection, also kept in the shared cache; 0 while none was known.
  std::atomic<std::int64_t> bus_max_payload{0};
  Slot<std::shared_ptr<AvailableUpdate>> pending_update;
  // The session lock: fair, so a waiting sign-in or sign-out holds back later readers.
  Slot<std::shared_ptr<const AuthSession>, FairSharedMutex> auth_session;
  Guarded<std::string> active_tenant_id{"active tenant lock", "tenant-alpha"};
  Guarded<std::set<std::string>> attached_tenants{"attached tenants lock"};
  WakeSignal resync_notify;
  std::atomic<std::uint64_t> emit_counter{0};
  Guarded<Unit> emit_guard{"emit lock"};
  std::atomic<bool> hydrated_flag{false};
  std::atomic<bool> last_emit_failed{false};

  // Emitter hooks, installed by the views subsystem, so that lower layers
  // (hydration, reset, tenant switch) can emit without depending on it.
  // Unset hooks do nothing.
  std::function<void(AppState&)> emit_full_snapshot_hook;

  AppState() = default;
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;
};

using AppStateHandle = std::shared_ptr<AppState>;

// What the set-up hook has ready when it builds the state.
struct AppStateParts {
  std::shared_ptr<Host> app_handle;
  AppConfig config;
  BusTopology topology;
  std::shared_ptr<ProjectionStore> projection;  // the empty model
  std::shared_ptr<Database> tenant_db;
  std::shared_ptr<Database> shared_db;
  std::filesystem::path shared_cache_path;      // see shared_cache_path_for
  std::optional<std::string> active_tenant_id;  // the stored one; absent: "tenant-alpha"
};

inline constexpr std::string_view kDefaultTenantId = "tenant-alpha";
inline constexpr std::string_view kSharedCacheFileName = "desk-cache.sqlite3";

// The shared cache file: SQLITE_PATH when it is set and not empty, else
// app_data_dir/desk-cache.sqlite3. An empty path would give SQLite a
// temporary database (the outbox lost at exit) and put the tenant files,
// named after it, in the working folder.
std::filesystem::path shared_cache_path_for(const AppConfig& config, const std::filesystem::path& app_data_dir);

// Builds the one state record with its start values. The three image folders
// are copied from the configuration with an empty path taken as no folder, so
// that no user of them opens or reports the working folder.
AppStateHandle build_app_state(AppStateParts parts);

}  // namespace brovask
