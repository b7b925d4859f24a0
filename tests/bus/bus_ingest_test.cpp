// The catalogue reseed marker in the ingest, on real cache files: it empties
// the tenant's catalogue once per run id, keeps the people, and leaves the
// facts after it to rebuild what it cleared.
#include <gtest/gtest.h>

#include "base/log.h"
#include "bus/ingest.h"
#include "bus_fixture.h"

namespace brovask {
namespace {

using test::BusWorld;

BusMessage delivered(std::string subject, std::string payload, std::uint64_t seq) {
  BusMessage m;
  m.subject = std::move(subject);
  m.payload = std::move(payload);
  m.stream_seq = seq;
  m.delivered = 1;
  return m;
}

// COUNT(*) gives one row even for an empty table, so a step without a row is a failure and not a
// zero. The table name is pasted into the SQL, which works here because callers pass literals.
std::int64_t rows(BusWorld& w, const char* table) {
  auto db = w.state->tenant_db.lock();
  auto st = (*db)->prepare(std::string("SELECT COUNT(*) FROM ") + table);
  EXPECT_TRUE(st.has_value());
  EXPECT_TRUE(st->step().value_or(false));
  return st->column_integer(0);
}

TEST(ReseedMarker, ClearsTheTenantCatalogueOncePerRun) {
  // The outcome alone can't tell a clearing marker from a repeated one: both are Unchanged. What
  // sets the cases apart is cleared_by, which drives the expectations on rows, watermarks, log and
  // snapshots below.
  struct Case {
    const char* name;
    const char* handled_before;  // meta last_reseed_run before the marker, "" for none
    const char* data;
    IngestOutcome outcome;
    const char* cleared_by;      // the run id that clears, nullptr when nothing is cleared
  };
  const Case cases[] = {
      {"a first run", "", R"({"runId":"run-0001"})", IngestOutcome::Unchanged, "run-0001"},
      {"the run handled before", "run-0001", R"({"runId":"run-0001"})", IngestOutcome::Unchanged, nullptr},
      {"a new run", "run-0001", R"({"runId":"run-0002"})", IngestOutcome::Unchanged, "run-0002"},
      {"a marker without a run id", "", "{}", IngestOutcome::Invalid, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BusWorld w;
    // With "" the key is not written at all, so the first-run case meets a cache that has no
    // record of an earlier run.
    if (*c.handled_before != '\0') {
      ASSERT_TRUE(cache_meta_set(*w.tenant_db, meta_key::kLastReseedRun, c.handled_before).has_value());
    }
    // An error fails the test here and then falls back to Invalid. The marker without a run id
    // must therefore yield Invalid as a real outcome, since an error would still be reported by
    // the EXPECT_TRUE.
    auto ingest = [&](const std::string& payload, StreamKind stream, std::uint64_t seq) {
      auto r = ingest_message(*w.state, delivered("brovask.events.x", payload, seq), stream, false, 0);
      EXPECT_TRUE(r.has_value()) << r.error().message;
      return r.value_or(IngestOutcome::Invalid);
    };
    // Seeds one row of each kind: a category and a user from the core stream, an order from the
    // tenant stream. The order carries sequence 7, so a tenant watermark put back to 0 can't be
    // confused with the core watermark, which stands at 2.
    ASSERT_EQ(ingest(test::category_created(1), StreamKind::Core, 1), IngestOutcome::Changed);
    ASSERT_EQ(ingest(test::fact("iam.user.created", 3,
                                R"({"userId":"u-1","email":"op@example.com","name":"Op","role":"operator","tenantId":"tenant-alpha","username":"op"})",
                                test::uuid_n(50)),
                     StreamKind::Core, 2),
              IngestOutcome::Changed);
    ASSERT_EQ(ingest(test::order_created(1), StreamKind::Tenant, 7), IngestOutcome::Changed);
    const std::size_t snapshots_before = w.host->events_named("bus://snapshot").size();

    log::Capture logs("info");
    EXPECT_EQ(ingest(test::fact("warehouse.catalog.wiped", 1, c.data, test::uuid_n(60)), StreamKind::Core, 3),
              c.outcome);

    const bool cleared = c.cleared_by != nullptr;
    // The core watermark moves to 3 in all four cases, even for the invalid marker, so the marker
    // is not read again. Only a clearing marker puts the tenant watermark back to 0, which lets
    // the tenant stream be read from its start.
    EXPECT_EQ(w.stored_core_seq(), 3u);
    EXPECT_EQ(w.stored_tenant_seq(), cleared ? 0u : 7u);
    EXPECT_EQ(rows(w, "categories"), cleared ? 0 : 1);
    EXPECT_EQ(rows(w, "orders"), cleared ? 0 : 1);
    EXPECT_EQ(rows(w, "users"), 1);
    // The model must match the cache after the marker. applied_events stays 3 for category, user
    // and order: the marker adds nothing to it, and clearing doesn't reset it.
    w.model([&](ProjectionStore& s) {
      EXPECT_EQ(s.categories.size(), cleared ? 0u : 1u);
      EXPECT_EQ(s.orders.size(), cleared ? 0u : 1u);
      EXPECT_EQ(s.users.size(), 1u);
      EXPECT_EQ(s.tenant_seq, cleared ? 0u : 7u);
      EXPECT_EQ(s.core_seq, 3u);
      EXPECT_EQ(s.applied_events, 3u);
      if (cleared) {
        for (auto r : s.revisions) EXPECT_EQ(r, 1u);
      }
      return 0;
    });
    EXPECT_EQ(test::has_line(logs.lines(),
                             "catalog reseed marker — tenant projection cleared, rebuilding from the reseeded log"),
              cleared);
    auto snapshots = w.host->events_named("bus://snapshot");
    // Clearing sends exactly one snapshot, a full one, and stores the run id. That stored id is
    // what makes the second case, the same run again, leave the catalogue alone.
    if (cleared) {
      ASSERT_EQ(snapshots.size(), snapshots_before + 1);
      EXPECT_EQ(snapshots.back().payload["full"], true);
      EXPECT_EQ(cache_meta_get(*w.tenant_db, meta_key::kLastReseedRun), std::string(c.cleared_by));
    } else {
      EXPECT_EQ(snapshots.size(), snapshots_before);
    }
    // The marker is no feed item.
    EXPECT_EQ(w.state->pending_feed.lock()->size(), 3u);

    // The facts after the marker build the catalogue again.
    ASSERT_EQ(ingest(test::category_created(2), StreamKind::Core, 4), IngestOutcome::Changed);
    // Category 2 joins whatever the marker left: 0 + 1 = 1 after a clear, 1 + 1 = 2 otherwise.
    EXPECT_EQ(w.model([](ProjectionStore& s) { return s.categories.size(); }), cleared ? 1u : 2u);
  }
}

}  // namespace
}  // namespace brovask
