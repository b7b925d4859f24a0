// Hydration from the tenant cache, the schema stamp, and the projection reset.
#include <gtest/gtest.h>

#include <thread>

#include "cache_fixture.h"
#include "caches/cache_meta.h"
#include "caches/hydration.h"

namespace brovask {
namespace {

using test::events;
using test::exec;
using test::scalar;

// The start of every log line checked here, after the level. Messages are compared in full or by
// their beginning, so rewording one in the hydration code breaks these tests.
constexpr std::string_view kState = "brovask_desk_lib::state: ";

// A model the caller installed before hydrating, recognisable by its order.
std::shared_ptr<ProjectionStore> caller_model() {
  // Tests compare the pointer to see whether the store was swapped, and look for the order
  // "caller" to see that a new store replaced it instead of being merged into it.
  auto m = std::make_shared<ProjectionStore>(projection_new());
  m->orders.emplace("caller", OrderView{.order_id = "caller"});
  return m;
}

// Writes rows and counters but no schema stamp, so the caller decides which schema the file
// claims. The core counter (120) and the tenant counter (85) differ on purpose: a mix-up of the
// two would show.
void fill_core_rows(Database& db) {
  exec(db, "INSERT INTO orders (order_id, customer_email, amount, currency, status, created_at, updated_at) VALUES "
           "('o1', 'e', 1, 'EUR', 'created', 't', 't'), ('o2', 'e', 1, 'EUR', 'created', 't', 't'), "
           "('o3', 'e', 1, 'EUR', 'created', 't', 't');"
           "INSERT INTO users VALUES ('u1', 'e', 'n', 'N', 'r', 0), ('u2', 'e', 'n', 'N', 'r', 0);"
           "INSERT INTO tenants VALUES ('t1', 'T', 'magazine', 'provisioned', '[]');"
           "INSERT INTO fabrics VALUES ('f1', 'Linen', NULL, '[]', NULL, NULL);"
           "INSERT INTO movements VALUES ('mv1', 't', 'p1', 1, 'in', NULL, NULL);"
           "INSERT INTO deals VALUES ('d1', 'o1', 'e', 'n', 'a', 'g', '0', '1', '0', '1', 'EUR', '[]');"
           "INSERT INTO meta VALUES ('core_highest_seq', '120'), ('tenant_highest_seq', '85'), "
           "('applied_events', '200'), ('price_config', '{\"vat\":20}');");
}

// Adds the current stamp, which sends hydration down the install path instead of the reset.
void fill_current_rows(Database& db) {
  fill_core_rows(db);
  exec(db, "INSERT INTO meta VALUES ('cache_schema', '" + test::kCurrentSchema + "')");
}

// The value is printed as a number in the trace: 0 for Empty, 1 for FailingCoreLoad, 2 for Rows.
enum class Content { Empty, FailingCoreLoad, Rows };

TEST(Hydration, FollowsTheStoredSchemaAndWhatTheCacheHolds) {
  const std::string& current_stamp = test::kCurrentSchema;
  // Stamps that are missing, one version behind, current, current with a leading plus, one version
  // ahead, and not a number. With three kinds of content this makes 18 runs, each on its own
  // cache.
  const std::optional<std::string> stamps[] = {std::nullopt, std::to_string(kCacheSchemaVersion - 1), current_stamp,
                                               "+" + current_stamp, std::to_string(kCacheSchemaVersion + 1), "abc"};
  for (Content content : {Content::Empty, Content::FailingCoreLoad, Content::Rows}) {
    for (const auto& stamp : stamps) {
      SCOPED_TRACE("content " + std::to_string(int(content)) + ", stamp " + stamp.value_or("<missing>"));
      test::CacheState cs;
      Database& db = cs.tenant_db();
      if (stamp) {
        ASSERT_TRUE(cache_meta_set(db, meta_key::kCacheSchema, *stamp));
      }
      if (content == Content::FailingCoreLoad) {
        test::loosen(db, "users");
        exec(db, "INSERT INTO users VALUES ('u1', 'e', 'n', 'N', 'r', NULL)");
      }
      if (content == Content::Rows) fill_core_rows(db);
      // Installed before hydrating, so that the runs that must not install can prove that the very
      // same object is still in place.
      auto before = caller_model();
      *cs.state->projection.lock() = before;

      log::Capture capture;
      HydrationReport report = hydrate_from_cache(*cs.state);
      auto logged = events(capture);

      // The expected branch follows from how the stamp is read, not how it is spelled: "+" before
      // the current version counts as current and is then left as written.
      const std::uint32_t stored = stored_schema_version(stamp);
      const bool current = stored == kCacheSchemaVersion;
      const bool older = stored < kCacheSchemaVersion;
      // The stamp reads the current version afterwards; one that already read as it is kept as written.
      EXPECT_EQ(cache_meta_get(db, meta_key::kCacheSchema), current ? stamp : current_stamp);

      // An empty cache is not a failure: nothing is logged, the caller's model stays, and the
      // hydrated flag stays down. The stamp is written all the same.
      if (content == Content::Empty) {
        EXPECT_TRUE(logged.empty());
        EXPECT_EQ(cs.model(), before);
        EXPECT_FALSE(cs.state->hydrated_flag.load());
        EXPECT_FALSE(report.installed || report.reset || report.failure);
      } else if (content == Content::FailingCoreLoad) {
        // The failed load settles the outcome whatever the stamp says. Even with an older schema,
        // hydration itself resets nothing here; that is left to settle_failed_hydration, which
        // takes the report.
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_EQ(logged[0], "ERROR " + std::string(kState) +
                                 "cannot read the local cache, starting empty: cache error: column 5 (banned): "
                                 "expected integer, found null");
        EXPECT_EQ(cs.model(), before);
        EXPECT_FALSE(cs.state->hydrated_flag.load());
        EXPECT_EQ(report.failure, CacheFault::Content);
        EXPECT_FALSE(report.reset);
        EXPECT_TRUE(cs.emissions->empty());
      } else if (older) {
        // An older schema makes the stored rows unusable: model and file are emptied, counters
        // included, so that a replay starts from zero.
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_EQ(logged[0], "INFO " + std::string(kState) + "cache schema " + std::to_string(stored) +
                                 " < " + current_stamp + " — resetting the projection for a full replay");
        EXPECT_TRUE(report.reset);
        EXPECT_FALSE(report.installed);
        EXPECT_TRUE(cs.model()->orders.empty());
        EXPECT_EQ(scalar(db, "SELECT count(*) FROM orders"), "0");
        EXPECT_EQ(scalar(db, "SELECT count(*) FROM fabrics"), "0");
        EXPECT_EQ(scalar(db, "SELECT count(*) FROM meta"), "1");  // only the new stamp
        EXPECT_FALSE(cs.state->hydrated_flag.load());
        // The reset emits one snapshot, taken after the model was replaced, hence no orders in it.
        ASSERT_EQ(cs.emissions->size(), 1u);
        EXPECT_EQ(cs.emissions->at(0).orders, 0u);
      } else {
        ASSERT_EQ(logged.size(), 1u);
        // The sequence in the message is the core counter, not the tenant's 85. A stamp one
        // version ahead lands here too: its rows are installed and the stamp is set back to the
        // current version.
        EXPECT_EQ(logged[0], "INFO " + std::string(kState) + "cache warmed: 3 orders, 2 users, 1 tenants, seq 120");
        EXPECT_TRUE(report.installed);
        EXPECT_FALSE(report.failure);
        EXPECT_TRUE(cs.state->hydrated_flag.load());
        auto model = cs.model();
        EXPECT_EQ(model->orders.size(), 3u);
        // The loaded store replaces the caller's model; nothing of the old one is carried over.
        EXPECT_FALSE(model->orders.contains("caller"));
        EXPECT_EQ(model->fabrics.size(), 1u);
        EXPECT_EQ(model->movements.size(), 1u);
        EXPECT_EQ(model->deals.size(), 1u);
        EXPECT_EQ(model->price_config, nlohmann::json::parse(R"({"vat":20})"));
        EXPECT_EQ(model->core_seq, 120u);
        EXPECT_EQ(model->tenant_seq, 85u);
        EXPECT_EQ(model->applied_events, 200u);
        for (auto r : model->revisions) EXPECT_EQ(r, 1u);
        // Installing emits no snapshot, unlike the reset.
        EXPECT_TRUE(cs.emissions->empty());
      }
    }
  }
}

TEST(Hydration, CatalogueRowsWithoutSequencesCountAsNothingCached) {
  test::CacheState cs;
  // A fabric row with no counters and no core rows. Hydration neither loads it nor clears it from
  // the file, but still brings the stamp up to date.
  exec(cs.tenant_db(), "INSERT INTO fabrics VALUES ('f1', 'Linen', NULL, '[]', NULL, NULL);"
                       "INSERT INTO meta VALUES ('cache_schema', '15')");
  HydrationReport report = hydrate_from_cache(*cs.state);
  EXPECT_FALSE(report.installed || report.reset);
  EXPECT_TRUE(cs.model()->fabrics.empty());
  EXPECT_EQ(scalar(cs.tenant_db(), "SELECT count(*) FROM fabrics"), "1");
  EXPECT_EQ(cache_meta_get(cs.tenant_db(), meta_key::kCacheSchema), test::kCurrentSchema);
}

TEST(Hydration, ASecondaryTableThatFailsIsLoggedAndLeftEmpty) {
  test::CacheState cs;
  Database& db = cs.tenant_db();
  fill_current_rows(db);
  // This JSON parses but has no startedAt, so the step for import reports fails while decoding,
  // not while reading the table.
  exec(db, "INSERT INTO fabric_group_imports VALUES ('g1', '{\"importId\":\"g1\"}');");
  test::loosen(db, "movements");
  exec(db, "INSERT INTO movements VALUES ('mv1', 't', 'p1', 'many', 'in', NULL, NULL)");
  log::Capture capture;
  HydrationReport report = hydrate_from_cache(*cs.state);
  auto logged = events(capture);
  // The order follows the load: import reports first, then movements, then the closing summary.
  // The two failures differ in level, ERROR and WARN.
  ASSERT_EQ(logged.size(), 3u);
  EXPECT_TRUE(logged[0].starts_with("ERROR " + std::string(kState) +
                                    "cannot load cached import reports: cannot encode/decode outbox headers: missing "
                                    "field `startedAt`"))
      << logged[0];
  EXPECT_EQ(logged[1], "WARN " + std::string(kState) +
                           "cannot load cached movements: cache error: column 3 (qty): expected integer, found text");
  EXPECT_TRUE(logged[2].starts_with("INFO " + std::string(kState) + "cache warmed: 3 orders"));
  EXPECT_TRUE(report.installed);
  // A report can carry installed and failure together. Code that takes a failure to mean that
  // nothing was installed would be wrong here.
  EXPECT_EQ(report.failure, CacheFault::Content);
  auto model = cs.model();
  EXPECT_TRUE(model->movements.empty());
  EXPECT_TRUE(model->fabric_group_imports.empty());
  // The deals come from another secondary table and load although two of their neighbours failed.
  EXPECT_EQ(model->deals.size(), 1u);
  EXPECT_TRUE(cs.state->hydrated_flag.load());
}

TEST(Hydration, UnreadableContentIsResetSoThatReplayStartsOver) {
  test::CacheState cs;
  Database& db = cs.tenant_db();
  fill_current_rows(db);
  test::loosen(db, "users");
  // The text 'yes' in banned makes the core load fail on content. The outbox row is there to show
  // what a reset must not touch.
  exec(db, "INSERT INTO users VALUES ('u1', 'e', 'n', 'N', 'r', 'yes');"
           "INSERT INTO outbox (msg_id, subject, payload, headers, created_at) VALUES ('m1', 's', x'00', '[]', 't')");
  HydrationReport report = hydrate_from_cache(*cs.state);
  ASSERT_EQ(report.failure, CacheFault::Content);
  // Hydration reports the failure and this call acts on it, so the two have to run in this order.
  // Without it the bad row would stay in the file and fail each later load.
  settle_failed_hydration(*cs.state, report);
  // Both watermarks back at 0 is what makes the replay start over; clearing the rows alone would
  // leave it resuming after events whose rows are gone.
  EXPECT_EQ(read_core_watermark(*cs.state), 0u);
  EXPECT_EQ(read_tenant_watermark(*cs.state), 0u);
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM orders"), "0");
  // The outbox is not part of the projection, and a replay could not bring its messages back.
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM outbox"), "1");
  EXPECT_TRUE(cs.model()->orders.empty());
  EXPECT_EQ(cs.emissions->size(), 1u);
}

TEST(Hydration, APassingFailureResetsNothing) {
  test::CacheState cs;
  test::LockableCache lockable(cs.dir / "locked.sqlite3");
  // The rows go in before the lock is taken. The lockable file then takes the place of the tenant
  // database in the state.
  fill_current_rows(*lockable.db());
  *cs.state->tenant_db.lock() = lockable.db();
  auto before = caller_model();
  *cs.state->projection.lock() = before;
  lockable.lock();
  log::Capture capture;
  HydrationReport report = hydrate_from_cache(*cs.state);
  // Runs while the file is still locked, as it would right after a real failure. A lock goes away
  // by itself, so good rows must not be thrown away for it.
  settle_failed_hydration(*cs.state, report);
  // Unlocked before the checks, since these read the watermark and the rows from the same file.
  lockable.unlock();
  EXPECT_EQ(report.failure, CacheFault::Passing);
  EXPECT_FALSE(report.installed);
  auto logged = events(capture);
  ASSERT_FALSE(logged.empty());
  EXPECT_TRUE(logged[0].starts_with("ERROR " + std::string(kState) + "cannot read the local cache, starting empty: "
                                    "cache error: database is locked"))
      << logged[0];
  EXPECT_EQ(cs.model(), before);
  // The watermark is still 120, so the cached progress survives and a later attempt can use it.
  EXPECT_EQ(read_core_watermark(*cs.state), 120u);
  EXPECT_EQ(scalar(*lockable.db(), "SELECT count(*) FROM orders"), "3");
  EXPECT_TRUE(cs.emissions->empty());
}

TEST(Hydration, ATenantSwitchDuringTheLoadInstallsNothing) {
  test::CacheState cs;
  Database& db = cs.tenant_db();
  fill_current_rows(db);
  // The bad movement serves as a signal: its warning is the first thing logged, and the test waits
  // for it below.
  test::loosen(db, "movements");
  exec(db, "INSERT INTO movements VALUES ('mv1', 't', 'p1', 'many', 'in', NULL, NULL)");
  auto before = caller_model();
  *cs.state->projection.lock() = before;
  log::Capture capture;
  // Written by the loader thread and read after the join, so it needs no lock.
  HydrationReport report;
  {
    // Hold the model while the load runs; its movements warning tells that
    // the load is past its table steps and waits to install.
    auto held = cs.state->projection.lock();
    // The loader can read the file but cannot install while the model is held here.
    std::thread loader([&] { report = hydrate_from_cache(*cs.state); });
    while (events(capture).empty()) std::this_thread::yield();
    // The switch has to come before the release. The other way round the loader could take the
    // model and install before the generation changed.
    cs.state->tenant_generation.fetch_add(1);
    // Released before the join; the loader waits for this lock, so joining first would block both
    // threads for good.
    held.release();
    loader.join();
  }
  EXPECT_TRUE(report.superseded);
  EXPECT_FALSE(report.installed);
  EXPECT_EQ(cs.model(), before);
  EXPECT_FALSE(cs.state->hydrated_flag.load());
}

TEST(Hydration, ASwitchDuringAnOldSchemaResetLeavesTheNewFileUnstamped) {
  test::CacheState cs;
  fill_core_rows(cs.tenant_db());
  exec(cs.tenant_db(), "INSERT INTO meta VALUES ('cache_schema', '15')");
  // The hook runs while the reset emits its snapshot, which places the switch after the clearing
  // and before the stamp is written.
  cs.state->emit_full_snapshot_hook = [](AppState& s) { s.tenant_generation.fetch_add(1); };
  HydrationReport report = hydrate_from_cache(*cs.state);
  // Both flags are set: the reset did happen, and the tenant changed before hydration had
  // finished.
  EXPECT_TRUE(report.reset);
  EXPECT_TRUE(report.superseded);
  // The reset had emptied meta, and with the generation changed no new stamp is written. Writing
  // one could mark a file that belongs to another tenant.
  EXPECT_EQ(cache_meta_get(cs.tenant_db(), meta_key::kCacheSchema), std::nullopt);
}

TEST(ProjectionReset, EmptiesModelAndFileAndEmitsOnce) {
  test::CacheState cs;
  Database& db = cs.tenant_db();
  fill_current_rows(db);
  exec(db, "INSERT INTO outbox (msg_id, subject, payload, headers, created_at) VALUES ('m1', 's', x'00', '[]', 't')");
  ASSERT_TRUE(hydrate_from_cache(*cs.state).installed);
  // A value other than the default, so the check on the emitted snapshot can tell that the record
  // was cleared.
  cs.state->last_emitted.lock()->fill(4);

  EXPECT_TRUE(projection_reset(*cs.state, cs.state->tenant_generation.load()));
  // The table names come from the database itself, so any table that holds rows and is missed by
  // the reset is caught without a list kept here.
  for (const auto& row : test::query(db, "SELECT name FROM sqlite_master WHERE type = 'table'")) {
    std::string expected = row[0] == "outbox" ? "1" : "0";
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM " + row[0]), expected) << row[0];
  }
  EXPECT_EQ(read_core_watermark(*cs.state), 0u);
  EXPECT_FALSE(cs.state->hydrated_flag.load());
  EXPECT_TRUE(cs.model()->orders.empty());
  ASSERT_EQ(cs.emissions->size(), 1u);
  // The record of what was last emitted is already cleared when the snapshot goes out. Clearing it
  // afterwards would measure the empty snapshot against the old state.
  EXPECT_EQ(cs.emissions->at(0).last_emitted, LastEmitted{});
  EXPECT_EQ(cs.emissions->at(0).orders, 0u);
  EXPECT_FALSE(cs.emissions->at(0).hydrated);

  // The next hydration finds no schema stamp and writes it.
  hydrate_from_cache(*cs.state);
  EXPECT_EQ(cache_meta_get(db, meta_key::kCacheSchema), test::kCurrentSchema);
}

TEST(ProjectionReset, AnOlderGenerationChangesNothing) {
  test::CacheState cs;
  fill_current_rows(cs.tenant_db());
  hydrate_from_cache(*cs.state);
  cs.state->last_emitted.lock()->fill(4);
  auto model = cs.model();
  // The generation is taken before it is raised, as by a caller that began its work before a
  // tenant switch.
  const auto generation = cs.state->tenant_generation.load();
  cs.state->tenant_generation.fetch_add(1);
  // The refusal covers everything the reset would change: model, file, emission record and flag
  // all stay, and no snapshot goes out.
  EXPECT_FALSE(projection_reset(*cs.state, generation));
  EXPECT_EQ(cs.model(), model);
  EXPECT_EQ(scalar(cs.tenant_db(), "SELECT count(*) FROM orders"), "3");
  EXPECT_EQ(cs.state->last_emitted.lock()->at(0), 4u);
  EXPECT_TRUE(cs.state->hydrated_flag.load());
  EXPECT_TRUE(cs.emissions->empty());
}

TEST(ProjectionReset, FailingDeletesAreRolledBackAndKeepTheModel) {
  test::CacheState cs;
  Database& db = cs.tenant_db();
  fill_current_rows(db);
  hydrate_from_cache(*cs.state);
  auto model = cs.model();
  // Without this table one of the reset's deletes fails, while orders can still be deleted.
  exec(db, "DROP TABLE documents");
  log::Capture capture;
  EXPECT_FALSE(projection_reset(*cs.state, cs.state->tenant_generation.load()));
  EXPECT_EQ(events(capture),
            std::vector<std::string>{"ERROR " + std::string(kState) +
                                     "cannot clear the local cache: cache error: no such table: documents"});
  // The three orders and the watermark are still there, so the deletes stand or fall together.
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM orders"), "3");
  EXPECT_EQ(read_core_watermark(*cs.state), 120u);
  // Same pointer: the model is given up after the file has been cleared, never before, so the two
  // cannot drift apart when the file fails.
  EXPECT_EQ(cs.model(), model);
  EXPECT_TRUE(cs.state->hydrated_flag.load());
  EXPECT_TRUE(cs.emissions->empty());
}

TEST(ProjectionReset, RunsInsideAnOpenReplayTransaction) {
  test::CacheState cs;
  Database& db = cs.tenant_db();
  fill_current_rows(db);
  // SQLite refuses a BEGIN inside an open transaction, so the reset has to do its deletes within
  // the one its caller holds.
  exec(db, "BEGIN");
  EXPECT_TRUE(projection_reset(*cs.state, cs.state->tenant_generation.load()));
  // The reset must leave the transaction open too. Ending it would make the caller's COMMIT fail
  // and would fix the deletes before the caller was done.
  EXPECT_TRUE(db.in_transaction());
  exec(db, "COMMIT");
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM orders"), "0");
}

}  // namespace
}  // namespace brovask
