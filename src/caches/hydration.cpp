/*
 * Rebuilds the in-memory model from the tenant's cache file, or empties both so that a replay can
 * fill them again. A hydration notes the tenant generation and connection, reads the version and
 * the core rows, adds the remaining tables to a private model and swaps that in under the
 * projection lock. The store lock is released between steps, so a tenant switch can land between
 * them; the generation is checked again at each step and before the install. Loading failures are
 * collected in the report, and settle_failed_hydration acts on them afterwards. Where both locks
 * are held, the projection lock is taken first.
 */
#include "caches/hydration.h"

#include <charconv>
#include <limits>
#include <memory>

#include "base/log.h"
#include "caches/cache_loaders.h"
#include "caches/cache_meta.h"
#include "state/app_state.h"

namespace brovask {

namespace {

// Every table of the tenant file but the outbox, meta included.
constexpr std::string_view kResetBatch =
    "DELETE FROM orders; DELETE FROM users; DELETE FROM tenants; DELETE FROM meta;\n"
    "    DELETE FROM products; DELETE FROM fabrics; DELETE FROM fabric_variants; DELETE FROM models; "
    "DELETE FROM transfers; DELETE FROM report_sales; DELETE FROM report_stock;\n"
    "    DELETE FROM firms; DELETE FROM categories; DELETE FROM price_imports; DELETE FROM fabric_group_imports; "
    "DELETE FROM producer_fabric_prices; DELETE FROM price_row_prices;\n"
    "    DELETE FROM company_catalogs; DELETE FROM model_fabrics; DELETE FROM movements; "
    "DELETE FROM discount_codes;\n"
    "    DELETE FROM compositions; DELETE FROM firm_profiles; DELETE FROM deals; DELETE FROM documents;";

std::string decimal(std::uint64_t n) {
  // The largest 64-bit value has 20 digits, so the conversion always fits; to_chars writes no
  // terminator, hence the string is built from the range.
  char buf[24];
  auto end = std::to_chars(buf, buf + sizeof buf, n).ptr;
  return std::string(buf, end);
}

// A nonzero sequence alone counts as cached: with no rows but core_seq 5, the file goes on to the
// version check instead of just being stamped.
bool nothing_cached(const ProjectionStore& rows) {
  return rows.orders.empty() && rows.users.empty() && rows.tenants.empty() && rows.products.empty() &&
         rows.transfers.empty() && rows.report_sales.empty() && rows.report_stock.empty() && rows.core_seq == 0 &&
         rows.tenant_seq == 0;
}

// The first failure is kept until a Passing one replaces it, and Passing then stays: Content,
// Passing, Content ends as Passing.
void note_failure(HydrationReport& report, CacheFault fault) {
  if (!report.failure || fault == CacheFault::Passing) report.failure = fault;
}

// One hydration's access to the tenant connection: each step takes "store
// lock" for itself, and runs only while the connection and the tenant
// generation are still those the hydration started with.
class TenantSteps {
 public:
  TenantSteps(AppState& state, HydrationReport& report) : state_(state), report_(report) {
    // The copied pointer keeps this connection alive through a switch, so a new Database cannot
    // reuse its address and pass the comparison in run().
    db_ = *state.tenant_db.lock();
  }

  bool has_file() const { return db_ != nullptr; }

  // True means that fn ran, not that its work succeeded; fn reports its own failures. Once
  // superseded, every later call returns false. fn runs under the store lock and must not take the
  // projection lock: projection_reset takes the two in the opposite order, and the threads could
  // deadlock.
  template <class Fn>
  bool run(Fn&& fn) {
    if (report_.superseded) return false;
    auto db = state_.tenant_db.lock();
    if (*db != db_ || state_.tenant_generation.load() != report_.generation) {
      report_.superseded = true;
      return false;
    }
    fn(**db);
    return true;
  }

  void stamp_schema() {
    // The result is dropped: after a failed write the next hydration finds the old value and
    // decides from that again.
    run([](Database& db) { (void)cache_meta_set(db, meta_key::kCacheSchema, decimal(kCacheSchemaVersion)); });
  }

 private:
  AppState& state_;
  HydrationReport& report_;
  std::shared_ptr<Database> db_;
};

// A table step after the core load: its loader and the message of its failure.
struct SecondaryStep {
  std::string_view failure_message;
  log::Level level;
  // A plain function pointer, so loaders of another shape need the small adapters below. A loader
  // may leave part of its rows in the model when it fails.
  LoadResult<void> (*load)(Database&, ProjectionStore&);
};

LoadResult<void> load_import_reports_into(Database& db, ProjectionStore& model) {
  auto reports = cache_load_import_reports(db);
  if (!reports) return std::unexpected(std::move(reports.error()));
  model.fabric_group_imports = std::move(*reports);
  return {};
}

// This step reports no failure of its own, which is why its message in the table of steps is
// empty.
LoadResult<void> load_price_config_into(Database& db, ProjectionStore& model) {
  cache_load_price_config(db, model);
  return {};
}

LoadResult<void> load_deals_documents_into(Database& db, ProjectionStore& model) {
  auto loaded = cache_load_deals_documents(db);
  // Both lists are read before either map is touched, so a failure leaves deals and documents as
  // they were.
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  auto& [deals, documents] = *loaded;
  model.deals.reserve(deals.size());
  for (auto& d : deals) {
    // The key is copied out before the row is moved, as the move may empty deal_id. Of two rows
    // with the same key the later one wins.
    std::string key = d.deal_id;
    model.deals.insert_or_assign(std::move(key), std::move(d));
  }
  model.documents.reserve(documents.size());
  for (auto& d : documents) {
    std::string key = d.document_id;
    model.documents.insert_or_assign(std::move(key), std::move(d));
  }
  return {};
}

constexpr SecondaryStep kSecondarySteps[] = {
    {"cannot load cached import reports: ", log::Level::Error, load_import_reports_into},
    {"cannot load cached company catalogs: ", log::Level::Error, cache_load_company_catalogs},
    {"cannot load cached model fabrics: ", log::Level::Error, cache_load_model_fabrics},
    {"cannot load cached compositions: ", log::Level::Error, cache_load_compositions},
    {"cannot load cached firm profiles: ", log::Level::Error, cache_load_firm_profiles},
    {"cannot load cached movements: ", log::Level::Warn, cache_load_movements},
    {"cannot load cached producer fabric prices: ", log::Level::Error, cache_load_producer_fabric_prices},
    {"cannot load cached discount codes: ", log::Level::Error, cache_load_discount_codes},
    {"", log::Level::Error, load_price_config_into},
    {"cannot load cached deals/documents: ", log::Level::Error, load_deals_documents_into},
};

}  // namespace

std::uint32_t stored_schema_version(const std::optional<std::string>& value) {
  if (!value) return 1;
  std::string_view digits = *value;
  // from_chars does not accept a leading plus, so one is removed first: "+17" gives 17, while
  // "++17" and "-3" fail the digit check and give 1.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return 1;
  for (char c : digits)
    if (c < '0' || c > '9') return 1;
  std::uint32_t n = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // Too large a number ends here: "4294967295" is returned as it is, "4294967296" is out of range
  // and counts as 1.
  if (ec != std::errc() || end != digits.data() + digits.size()) return 1;
  return n;
}

HydrationReport hydrate_from_cache(AppState& state) {
  HydrationReport report;
  // Read before the connection is picked up: if a switch falls between the two, the generation no
  // longer matches and the first step stops.
  report.generation = state.tenant_generation.load();
  TenantSteps steps(state, report);
  if (!steps.has_file()) return report;

  // 1. The stored schema version.
  std::optional<std::string> schema_text;
  if (!steps.run([&](Database& db) { schema_text = cache_meta_get(db, meta_key::kCacheSchema); })) return report;
  const std::uint32_t stored = stored_schema_version(schema_text);

  // 2. The core load.
  std::optional<LoadResult<ProjectionStore>> core;
  if (!steps.run([&](Database& db) { core = cache_load_model(db); })) return report;
  if (!*core) {
    log::error(log::kState, "cannot read the local cache, starting empty: " + core->error().error.text());
    note_failure(report, core->error().fault);
  }

  // 3. Nothing cached: only the schema stamp.
  if (!*core || nothing_cached(**core)) {
    if (stored != kCacheSchemaVersion) steps.stamp_schema();
    return report;
  }

  // 4. Rows of an older schema: reset for a full replay instead of loading.
  //    The stamp follows only a reset that was done; a failed one keeps the
  //    old rows, which must not pass for the current schema.
  if (stored < kCacheSchemaVersion) {
    log::info(log::kState, "cache schema " + decimal(stored) + " < " + decimal(kCacheSchemaVersion) +
                               " — resetting the projection for a full replay");
    // Called outside run(), because the reset takes the projection lock and then the store lock
    // itself.
    report.reset = projection_reset(state, report.generation);
    if (report.reset) steps.stamp_schema();
    else if (state.tenant_generation.load() != report.generation) report.superseded = true;
    return report;
  }

  // 5. The new model, assembled by the core load; ours alone until installed.
  ProjectionStore model = std::move(**core);
  core.reset();

  // 6. The remaining tables, one step each.
  for (const SecondaryStep& step : kSecondarySteps) {
    // A failed table does not end the loop. The other tables still load and the model is installed
    // with the failure noted, so installed and failure can both be set; only a superseded run
    // stops here.
    bool ran = steps.run([&](Database& db) {
      auto r = step.load(db, model);
      if (r) return;
      note_failure(report, r.error().fault);
      log::write(step.level, log::kState, std::string(step.failure_message) + r.error().error.text());
    });
    if (!ran) return report;
  }

  // 7-8. Install, unless a tenant switch came in between.
  {
    auto projection = state.projection.lock();
    // Checked once the lock is held, so that a switch made while waiting for it is noticed. The
    // install replaces the pointer, and a reader that copied the old one keeps a whole old model.
    if (state.tenant_generation.load() != report.generation) {
      report.superseded = true;
      return report;
    }
    *projection = std::make_shared<ProjectionStore>(std::move(model));
    report.installed = true;
  }
  state.hydrated_flag.store(true);

  // 9. The closing line, counted on the installed model.
  if (log::enabled(log::Level::Info, log::kState)) {
    // The numbers are copied out under the lock and the line is written after its release, so
    // logging does not hold up users of the model.
    std::size_t orders = 0, users = 0, tenants = 0;
    std::uint64_t seq = 0;
    {
      auto projection = state.projection.lock();
      const ProjectionStore& m = **projection;
      orders = m.orders.size();
      users = m.users.size();
      tenants = m.tenants.size();
      seq = std::max(m.core_seq, m.tenant_seq);
    }
    log::info(log::kState, "cache warmed: " + decimal(orders) + " orders, " + decimal(users) + " users, " +
                               decimal(tenants) + " tenants, seq " + decimal(seq));
  }

  // 10. A newer stamp is brought back to the current one.
  if (stored != kCacheSchemaVersion) steps.stamp_schema();
  return report;
}

void settle_failed_hydration(AppState& state, const HydrationReport& report) {
  // What follows depends on the kind: Content resets model and file even if a model was installed;
  // Passing leaves the file alone and only replaces an installed model. Nothing is done for a
  // superseded run, whose report belongs to another tenant generation.
  if (!report.failure || report.superseded) return;
  if (*report.failure == CacheFault::Content) {
    projection_reset(state, report.generation);
    return;
  }
  if (!report.installed) return;
  {
    auto projection = state.projection.lock();
    if (state.tenant_generation.load() != report.generation) return;
    *projection = std::make_shared<ProjectionStore>(projection_new());
  }
  // No snapshot is emitted on this path; that is left to the caller, while the Content path above
  // emits one through projection_reset.
  state.last_emitted.lock()->fill(0);
  state.hydrated_flag.store(false);
}

std::string_view cache_clearing_batch() { return kResetBatch; }

bool projection_reset(AppState& state, std::uint64_t generation) {
  {
    // Held until the empty model is in place, so that nobody who takes this lock sees the old
    // model beside a cleared file. Without a tenant file only the model is replaced.
    auto projection = state.projection.lock();
    if (state.tenant_generation.load() != generation) return false;
    {
      auto db = state.tenant_db.lock();
      if (*db) {
        auto failed = [](const Error& e) {
          log::error(log::kState, "cannot clear the local cache: " + CacheError::sqlite(e).text());
          return false;
        };
        // One savepoint around the whole batch: if a later DELETE fails, the earlier ones are
        // rolled back too, and the return comes before the model is replaced.
        auto savepoint = Savepoint::begin(**db, "reset");
        if (!savepoint) return failed(savepoint.error());
        if (auto r = (*db)->exec(kResetBatch); !r) {
          (void)savepoint->rollback();
          return failed(r.error());
        }
        if (auto r = savepoint->release(); !r) return failed(r.error());
      }
    }
    *projection = std::make_shared<ProjectionStore>(projection_new());
  }
  state.last_emitted.lock()->fill(0);
  state.hydrated_flag.store(false);
  // Runs last and with none of the locks above held, so the hook can take them itself and finds
  // the empty model and zeroed revisions.
  if (state.emit_full_snapshot_hook) state.emit_full_snapshot_hook(state);
  return true;
}

}  // namespace brovask
