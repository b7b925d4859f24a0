/*
 * Each fact is wrapped in an envelope and handed to project_event together with the in-memory
 * store and a sink on the open database, so one call can change both the model and the cache. A
 * test then compares the two sides: reloaded() rebuilds a second store from the database, and
 * expect_same_model checks it field by field. Sequences come from one counter unless the test
 * gives its own, and writes to a chosen table can be made to fail in between.
 */
#pragma once
// A real tenant cache file and a model over it, with helpers to project
// facts and to read both back.
#include <gtest/gtest.h>

#include <string>

#include "caches/cache_fixture.h"
#include "envelope/envelope.h"
#include "projection/project_event.h"

namespace brovask::test {

// Uses EXPECT rather than ASSERT, so one run reports every field that differs, with `where` naming
// the step. Revisions and pending changes are not compared: two stores that differ only there
// count as the same.
inline void expect_same_model(const ProjectionStore& a, const ProjectionStore& b, const std::string& where = "") {
  EXPECT_EQ(a.orders, b.orders) << where;
  EXPECT_EQ(a.users, b.users) << where;
  EXPECT_EQ(a.tenants, b.tenants) << where;
  EXPECT_EQ(a.products, b.products) << where;
  EXPECT_EQ(a.fabrics, b.fabrics) << where;
  EXPECT_EQ(a.fabric_variants, b.fabric_variants) << where;
  EXPECT_EQ(a.models, b.models) << where;
  EXPECT_EQ(a.firms, b.firms) << where;
  EXPECT_EQ(a.company_catalogs, b.company_catalogs) << where;
  EXPECT_EQ(a.fabric_group_imports, b.fabric_group_imports) << where;
  EXPECT_EQ(a.categories, b.categories) << where;
  EXPECT_EQ(a.price_imports, b.price_imports) << where;
  EXPECT_EQ(a.transfers, b.transfers) << where;
  EXPECT_EQ(a.report_sales, b.report_sales) << where;
  EXPECT_EQ(a.report_stock, b.report_stock) << where;
  EXPECT_EQ(a.model_fabrics, b.model_fabrics) << where;
  EXPECT_EQ(a.price_config, b.price_config) << where;
  EXPECT_EQ(a.producer_fabric_prices, b.producer_fabric_prices) << where;
  EXPECT_EQ(a.movements, b.movements) << where;
  EXPECT_EQ(a.discount_codes, b.discount_codes) << where;
  EXPECT_EQ(a.deals, b.deals) << where;
  EXPECT_EQ(a.documents, b.documents) << where;
  EXPECT_EQ(a.compositions, b.compositions) << where;
  EXPECT_EQ(a.firm_profiles, b.firm_profiles) << where;
  EXPECT_EQ(a.core_seq, b.core_seq) << where;
  EXPECT_EQ(a.tenant_seq, b.tenant_seq) << where;
  EXPECT_EQ(a.applied_events, b.applied_events) << where;
}

// Members are destroyed in reverse order, so this struct lets go of `db` before `dir`, the
// directory its file lies in, is destroyed.
struct ProjectionCache {
  TempDir dir;
  std::shared_ptr<Database> db = open_cache(dir / "desk-cache-tenant-alpha.sqlite3");
  ProjectionStore store = projection_new();
  std::uint64_t next_seq = 1;

  static EventEnvelope envelope(std::string_view type, nlohmann::json data,
                                std::string_view occurred_at = "2026-03-01T10:00:00Z") {
    // The id is the same for every envelope, so facts differ only by type, data, time, stream and
    // sequence.
    EventEnvelope e;
    e.id = "0b0e6f1c-5b8e-4c1a-9d55-0d6c2f1b7a10";
    e.type = std::string(type);
    e.version = 1;
    e.occurred_at = std::string(occurred_at);
    e.source = "warehouse-service";
    e.data = std::move(data);
    return e;
  }

  // Projects one fact from `stream` under the next sequence.
  Result<ProjectionOutcome> project(std::string_view type, nlohmann::json data, std::uint8_t stream = 0,
                                    std::string_view occurred_at = "2026-03-01T10:00:00Z") {
    // The counter is shared by all streams and moves on even when the projection fails: a fact on
    // stream 0 and then one on stream 1 get 1 and 2.
    return project_at(type, std::move(data), stream, next_seq++, occurred_at);
  }
  Result<ProjectionOutcome> project_at(std::string_view type, nlohmann::json data, std::uint8_t stream,
                                       std::uint64_t sequence, std::string_view occurred_at = "2026-03-01T10:00:00Z") {
    // Leaves next_seq alone, so a test can repeat or skip a sequence; project_at with 1 on a new
    // cache is followed by project() using 1 again.
    CacheSink sink(*db);
    return project_event(store, envelope(type, std::move(data), occurred_at), stream, sequence, sink);
  }
  ProjectionOutcome applied(std::string_view type, nlohmann::json data) {
    // Throws on an error, but hands back whichever outcome a successful projection gave, without
    // checking it.
    auto r = project(type, std::move(data));
    if (!r) throw std::runtime_error(r.error().message);
    return *r;
  }

  // The model the cache file holds, read through the cache loaders.
  ProjectionStore reloaded() {
    ProjectionStore fresh = projection_new();
    auto r = restore_model_from_cache(*db, fresh);
    if (!r) throw std::runtime_error(r.error().message);
    return fresh;
  }

  std::string meta(std::string_view key) {
    return scalar(*db, "SELECT value FROM meta WHERE key = '" + std::string(key) + "'");
  }
  std::vector<std::vector<std::string>> rows(std::string_view sql) { return query(*db, sql); }
  // Every later write to `table` fails with "refused".
  void refuse_writes(std::string_view table) {
    // TEMP triggers belong to this connection and are not stored in the cache file. They catch the
    // sink's inserts and deletes because project_at writes through the same `db`. ABORT undoes the
    // failing statement but leaves an open transaction to the caller.
    const std::string t(table);
    exec(*db, "CREATE TEMP TRIGGER refuse_" + t + "_insert BEFORE INSERT ON main." + t +
                  " BEGIN SELECT RAISE(ABORT, 'refused'); END;"
                  "CREATE TEMP TRIGGER refuse_" + t + "_delete BEFORE DELETE ON main." + t +
                  " BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  }
  void allow_writes(std::string_view table) {
    const std::string t(table);
    // There is no IF EXISTS, so refuse_writes must have run for the same table first.
    exec(*db, "DROP TRIGGER temp.refuse_" + t + "_insert; DROP TRIGGER temp.refuse_" + t + "_delete");
  }
};

}  // namespace brovask::test
