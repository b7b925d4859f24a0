/*
 * Takes the program from a checked configuration to a live AppState. The shared cache opens first,
 * because it holds the active tenant's id and the layout marker, and these decide which tenant
 * file to open and whether old data must move into it. The two databases then pass into the state,
 * which is filled from the cache, given its command ledger and asset folders, and only then handed
 * to the shell and the bus supervisor. A failure to open a cache, mark the layout or open an asset
 * folder ends the set-up with an error, while trouble with the legacy move, the ledger or the
 * payload sweep is logged and start-up goes on.
 */
#include "app/setup_hook.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "auth/identity_client.h"
#include "base/log.h"
#include "base/private_path.h"
#include "base/sqlite.h"
#include "caches/cache_file.h"
#include "caches/cache_meta.h"
#include "caches/hydration.h"
#include "model/projection_store.h"
#include "outbox/command_ledger.h"
#include "outbox/payload_file.h"
#include "outbox/payload_limit.h"
#include "state/host.h"
#include "views/snapshot_emit.h"

namespace brovask {
namespace {

namespace fs = std::filesystem;

// Compared as text with the stored marker. A missing marker differs from it too, so a shared file
// that was never marked goes through step 4.
constexpr std::string_view kLayoutCurrent = "2";

// Answers 0 for every failure, whether the statement cannot be prepared, the step fails, no row
// comes or the value cannot be read. A missing table therefore looks like an empty one, and the
// caller cannot tell the two apart.
std::uint64_t count_rows(Database& db, std::string_view table_sql) {
  auto st = db.prepare(table_sql);
  if (!st) return 0;
  auto row = st->step();
  if (!row || !*row) return 0;
  auto n = st->integer(0);
  return n && *n > 0 ? static_cast<std::uint64_t>(*n) : 0;
}

// An old single-file cache kept its projection and watermarks in the shared file.
bool holds_legacy_data(Database& shared) {
  // A positive watermark settles the question at once; the four counts below run only when neither
  // watermark is above zero.
  if (parse_watermark(cache_meta_get(shared, meta_key::kCoreHighestSeq)) > 0) return true;
  if (parse_watermark(cache_meta_get(shared, meta_key::kTenantHighestSeq)) > 0) return true;
  // Only a sum above zero matters: counts of 0, 0, 1 and 0 give 1, so a single tenant row is
  // enough to call the file legacy. Rows in other tables, the outbox among them, do not count.
  std::uint64_t rows = count_rows(shared, "SELECT COUNT(*) FROM orders") +
                       count_rows(shared, "SELECT COUNT(*) FROM users") +
                       count_rows(shared, "SELECT COUNT(*) FROM tenants") +
                       count_rows(shared, "SELECT COUNT(*) FROM products");
  return rows > 0;
}

// Empties the copy's outbox and the shared file's projection tables.
std::optional<std::string> clean_after_move(Database& shared, const fs::path& tenant_path) {
  // The two failures are kept apart so that trouble in the tenant's copy does not stop the
  // cleaning of the shared file.
  std::optional<std::string> tenant_failure;
  // VACUUM INTO copies the whole database, outbox included. Without this delete the same queued
  // commands would sit in both files.
  if (auto copy = cache_open_migrate(tenant_path); !copy) {
    tenant_failure = copy.error().text();
  } else if (auto del = (*copy)->exec("DELETE FROM outbox"); !del) {
    tenant_failure = CacheError::sqlite(del.error().message).text();
  }

  std::optional<std::string> shared_failure;
  // VACUUM runs only after the clearing has succeeded, and it gives the space of the deleted rows
  // back to the file system. SQLite refuses it inside an open transaction, so it has to stay a
  // separate call after the batch.
  if (auto batch = shared.exec(cache_clearing_batch()); !batch) {
    shared_failure = CacheError::sqlite(batch.error().message).text();
  } else if (auto vacuum = shared.exec("VACUUM"); !vacuum) {
    shared_failure = CacheError::sqlite(vacuum.error().message).text();
  }
  // When both sides failed, only the tenant's failure is reported.
  return tenant_failure ? tenant_failure : shared_failure;
}

// Moves an old single-file cache into the tenant's own file, once.
void move_legacy_cache(Database& shared, const fs::path& tenant_path) {
  // symlink_status looks at the name itself and does not follow it, so a dangling link also counts
  // as something already there.
  std::error_code ec;
  (void)fs::symlink_status(tenant_path, ec);
  if (!ec) return;  // something is there already: leave the old tables in place

  log::info(log::kCaches, "cache layout 2: moving the legacy cache into " + tenant_path.string());
  // Made private and empty first: the copy would take the default modes.
  auto made = open_private(tenant_path, PrivateKind::file, IfMissing::create);
  // SQLite accepts an existing target for VACUUM INTO only when that file is empty, which is why
  // the file made above must stay untouched until now. Binding the path as a parameter spares any
  // quoting of the characters in it.
  auto vacuum = shared.prepare("VACUUM INTO ?1");
  // Picks the first failure in order: making the file, preparing the statement, binding the path.
  // With all three good it holds the success of the bind, and only then does the copy run.
  Result<void> copied = !made    ? Result<void>(std::unexpected(made.error()))
                        : vacuum ? vacuum->bind_text(1, tenant_path.string())
                                 : Result<void>(fail(vacuum.error().message));
  if (copied) copied = vacuum->run();
  if (!copied) {
    log::error(log::kCaches, "cache migration failed, the tenant cache will rebuild from the stream: " +
                                 CacheError::sqlite(copied.error().message).text());
    // A half-written copy must not be taken for the tenant's cache when step 5 opens this path.
    // The shared file's tables have not been touched yet, as the cleaning comes only after a good
    // copy.
    fs::remove(tenant_path, ec);
    return;
  }
  // The copy is complete by now, so a failed cleaning is only logged and the tenant's file stays
  // in use.
  if (auto failure = clean_after_move(shared, tenant_path)) {
    log::error(log::kCaches, "cache migration cleanup failed: " + *failure);
  }
}

// Opens the image folders named in the state, so it can run only once the state is built. A folder
// that is not configured is skipped, but a configured one that the host refuses ends the set-up,
// and the folders after it are not tried.
Result<void> open_asset_scopes(AppState& state, Host& host) {
  if (state.dataset_images_dir) {
    const fs::path seed = *state.dataset_images_dir / "seed-data";
    if (auto r = host.open_asset_folder(seed); !r) {
      return fail("cannot scope the seed-data images dir: " + r.error().message);
    }
    const fs::path dataset = *state.dataset_images_dir / "vimest-scraper/data/images";
    std::error_code ec;
    // Unlike seed-data, this folder may be absent. With the error code passed in, a missing or
    // unreadable path gives false instead of throwing, and the folder is skipped.
    if (fs::is_directory(dataset, ec)) {
      if (auto r = host.open_asset_folder(dataset); !r) {
        return fail("cannot scope the dataset images dir: " + r.error().message);
      }
    }
    log::info(log::kLib, "dataset images: " + seed.string());
  }
  if (state.hendrak_images_dir) {
    if (auto r = host.open_asset_folder(*state.hendrak_images_dir); !r) {
      return fail("cannot scope the Hendrak images dir: " + r.error().message);
    }
  }
  if (state.zelt_images_dir) {
    if (auto r = host.open_asset_folder(*state.zelt_images_dir); !r) {
      return fail("cannot scope the Zelt images dir: " + r.error().message);
    }
    log::info(log::kLib, "zelt images: " + state.zelt_images_dir->string());
  }
  return {};
}

}  // namespace

// The startup record comes by value because step 7 moves its configuration and topology into the
// state; code after that step must read them from the state. The shell's host must be set, as it
// is dereferenced at once, while manage_state and start_supervisor may be empty. An error returned
// before registration means that neither of them has been called.
Result<AppStateHandle> setup_hook(StartupConfig startup, const SetupShell& shell) {
  Host& host = *shell.host;

  // 0. The sign-in PINs and the set-up password go wherever the identity
  // service's address says; over plain HTTP to another machine they travel
  // in clear.
  if (auto in_clear = identity_address_in_clear(startup.config.auth_base_url)) {
    log::warn(log::kLib, "the identity service at " + *in_clear +
                             " is reached without TLS: PINs and passwords travel in clear; use https");
  }

  // 1. The shared cache path; the data folder is asked for only when needed.
  fs::path shared_path;
  // An empty path counts as not set. With a real one the data folder is never asked for, so a
  // failure to resolve that folder cannot stop a start that does not need it.
  if (startup.config.sqlite_path && !startup.config.sqlite_path->empty()) {
    shared_path = shared_cache_path_for(startup.config, {});
  } else {
    auto data_dir = host.app_data_dir();
    if (!data_dir) return fail("cannot resolve the app data dir: " + data_dir.error().message);
    shared_path = shared_cache_path_for(startup.config, *data_dir);
  }

  // 2. The shared cache.
  auto shared = cache_open_migrate(shared_path);
  if (!shared) return fail("cannot open the local cache at " + shared_path.string() + ": " + shared.error().text());

  // 3. The active tenant; a stored value is used as it is, even empty.
  std::optional<std::string> stored_tenant = cache_meta_get(**shared, meta_key::kActiveTenant);
  const std::string active_tenant = stored_tenant.value_or(std::string(kDefaultTenantId));

  // 4. One-time move of an old single-file cache.
  if (cache_meta_get(**shared, meta_key::kCacheLayout) != kLayoutCurrent) {
    // A shared file without the marker but also without old data, such as a new one, has nothing
    // to move and is only marked below.
    if (holds_legacy_data(**shared)) move_legacy_cache(**shared, tenant_cache_path(shared_path, active_tenant));
    // Written whatever became of the move, since move_legacy_cache reports nothing back. The move
    // is thus tried once: after a failed copy the next start finds the marker and leaves the old
    // tables alone.
    auto marked = cache_meta_set(**shared, meta_key::kCacheLayout, kLayoutCurrent);
    // Stores the id that named the tenant's file, even when it was only the default, so that the
    // next start reads the same id and opens the same file.
    if (marked) marked = cache_meta_set(**shared, meta_key::kActiveTenant, active_tenant);
    if (!marked) return fail("cannot open the local cache at " + shared_path.string() + ": " + marked.error().text());
  }

  // 5. The tenant cache.
  const fs::path tenant_path = tenant_cache_path(shared_path, active_tenant);
  auto tenant = cache_open_migrate(tenant_path);
  if (!tenant) return fail("cannot open the tenant cache at " + tenant_path.string() + ": " + tenant.error().text());

  log::info(log::kLib, "local cache: " + tenant_path.string() + " (tenant " + active_tenant + "), shared: " +
                               shared_path.string());

  // 7. The state.
  AppStateParts parts;
  parts.app_handle = shell.host;
  parts.config = std::move(startup.config);
  parts.topology = std::move(startup.topology);
  parts.projection = std::make_shared<ProjectionStore>(projection_new());
  // Both database handles leave the local results here. From now on tenant and shared must not be
  // used, and the payload sweep below reaches the shared database through the state's own lock.
  parts.tenant_db = std::move(*tenant);
  parts.shared_db = std::move(*shared);
  parts.shared_cache_path = shared_path;
  parts.active_tenant_id = active_tenant;
  AppStateHandle state = build_app_state(std::move(parts));
  recall_max_payload(*state);
  // Comes before hydration so that the emitters are in place by the time the first full snapshot
  // is sent.
  install_snapshot_emitters(*state);

  // 8. Hydration reports its own failures.
  HydrationReport report = hydrate_from_cache(*state);
  settle_failed_hydration(*state, report);
  // Sent only after a failed hydration has been settled, so the snapshot shows the state that
  // start-up goes on with. The hook may be unset and is then skipped.
  if (state->emit_full_snapshot_hook) state->emit_full_snapshot_hook(*state);

  // 9. The command ledger.
  if (auto rebuilt = command_ledger_rebuild(*state); !rebuilt) {
    // A ledger that cannot be loaded does not stop the program; the payload sweep and the
    // remaining steps still run.
    log::error(log::kState, "cannot load the command ledger index: " + rebuilt.error().text());
  }
  // Payload files left by a run that ended between their steps.
  if (auto swept = payload_files_sweep(**state->shared_db.lock()); !swept) {
    log::error(log::kState, "cannot sweep the outbox payload files: " + swept.error().text());
  }

  // 11. Asset scopes, 12. registration, 13. focus, 14. the supervisor.
  if (auto scoped = open_asset_scopes(*state, host); !scoped) return std::unexpected(scoped.error());
  // Registration waits until the asset folders are open, the last step that can still fail. The
  // shell therefore never manages a state whose set-up was given up.
  if (shell.manage_state) shell.manage_state(state);
  host.focus_main_window();
  // Started last, so that the supervisor gets a state that is already hydrated, has been through
  // the ledger rebuild and is registered with the shell.
  if (shell.start_supervisor) shell.start_supervisor(state);
  return state;
}

}  // namespace brovask
