#pragma once
// Warehouse facts projected into a model over a real tenant cache file, and
// the model and the file read back in the views' writer forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>

#include "caches/cache_fixture.h"
#include "envelope/envelope.h"
#include "projection/project_event.h"
#include "views/view_json.h"

namespace brovask::test {

inline constexpr std::string_view kAt = "2026-03-01T10:00:00Z";

struct Fact {
  std::string type;
  nlohmann::json data;
  std::string occurred_at = std::string(kAt);
  std::string event_id = "ev-1";
};

struct ArmsCache {
  TempDir dir;
  std::shared_ptr<Database> db = open_cache(dir / "desk-cache-tenant-alpha.sqlite3");
  ProjectionStore store = projection_new();
  std::uint64_t next_seq = 1;

  Result<ProjectionOutcome> project(const Fact& f) {
    EventEnvelope e;
    e.id = f.event_id;
    e.type = f.type;
    e.version = 1;
    e.occurred_at = f.occurred_at;
    e.source = "warehouse-service";
    e.data = f.data;
    CacheSink sink(*db);
    return project_event(store, e, 1, next_seq++, sink);
  }
  ProjectionOutcome apply(const Fact& f) {
    auto r = project(f);
    if (!r) throw std::runtime_error(f.type + ": " + r.error().message);
    return *r;
  }
  void apply_all(const std::vector<Fact>& facts) {
    for (const Fact& f : facts) apply(f);
  }

  // The model the file holds, through the cache loaders.
  ProjectionStore reloaded() {
    ProjectionStore fresh = projection_new();
    auto r = restore_model_from_cache(*db, fresh);
    if (!r) throw std::runtime_error(r.error().message);
    return fresh;
  }
  std::vector<std::vector<std::string>> rows(std::string_view sql) { return query(*db, sql); }
  std::string one(std::string_view sql) { return scalar(*db, sql); }

  // Every later write to `table` fails.
  void refuse_writes(std::string_view table) {
    const std::string t(table);
    exec(*db, "CREATE TEMP TRIGGER refuse_" + t + " BEFORE INSERT ON main." + t +
                  " BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  }
};

// A keyed collection in writer form, keyed by row key.
template <class Map, class Writer>
std::map<std::string, nlohmann::json> written(const Map& map, Writer&& write) {
  std::map<std::string, nlohmann::json> out;
  for (const auto& [key, row] : map) out.emplace(key, write(row));
  return out;
}

// The warehouse collections of a model in the views' writer forms.
inline nlohmann::json warehouse_forms(const ProjectionStore& s) {
  nlohmann::json j;
  j["products"] = written(s.products, product_view_to_json);
  j["categories"] = written(s.categories, category_view_to_json);
  j["compositions"] = written(s.compositions, composition_view_to_json);
  j["fabrics"] = written(s.fabrics, fabric_view_to_json);
  j["fabricVariants"] = written(s.fabric_variants, fabric_variant_view_to_json);
  j["models"] = written(s.models, model_view_to_json);
  j["modelFabrics"] = written(s.model_fabrics, model_fabrics_view_to_json);
  j["producerFabricPrices"] = written(s.producer_fabric_prices, producer_fabric_price_view_to_json);
  j["priceConfig"] = s.price_config ? *s.price_config : nlohmann::json("<none>");
  j["firmProfiles"] = written(s.firm_profiles, firm_price_profile_to_json);
  j["companyCatalogs"] = written(s.company_catalogs, company_catalog_view_to_json);
  j["firms"] = written(s.firms, firm_view_to_json);
  j["priceImports"] = written(s.price_imports, price_import_view_to_json);
  j["transfers"] = written(s.transfers, transfer_view_to_json);
  j["movements"] = written(s.movements, movement_view_to_json);
  j["discountCodes"] = written(s.discount_codes, discount_code_view_to_json);
  j["reportSales"] = written(s.report_sales, report_sale_view_to_json);
  j["reportStock"] = written(s.report_stock, [](std::int64_t q) { return nlohmann::json(q); });
  // The import history is a list; the cache gives it back in id order.
  std::map<std::string, nlohmann::json> imports;
  for (const auto& r : s.fabric_group_imports) imports.emplace(r.import_id, fabric_group_import_view_to_json(r));
  j["fabricGroupImports"] = imports;
  j["counters"] = {s.core_seq, s.tenant_seq, s.applied_events};
  return j;
}

// Compares the live model with the model read back from its file, one
// collection at a time.
inline void expect_round_trip(ArmsCache& c, const std::string& where) {
  const nlohmann::json live = warehouse_forms(c.store);
  const nlohmann::json back = warehouse_forms(c.reloaded());
  for (const auto& [name, value] : live.items()) EXPECT_EQ(value, back[name]) << where << ": " << name;
}

inline bool outcome_is(const Result<ProjectionOutcome>& r, ProjectionOutcome o) { return r && *r == o; }

// One fact with what comes before it and what it must leave behind. Every
// case also checks that the file gives the live model back.
struct ArmCase {
  std::string name;
  std::vector<Fact> before;
  Fact fact;
  ProjectionOutcome outcome = ProjectionOutcome::Applied;
  std::function<void(const ProjectionStore&, ArmsCache&)> check;
};

inline void run_cases(const std::vector<ArmCase>& cases) {
  for (const ArmCase& k : cases) {
    SCOPED_TRACE(k.name);
    ArmsCache c;
    c.apply_all(k.before);
    auto r = c.project(k.fact);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(projection_outcome_name(*r), projection_outcome_name(k.outcome));
    if (k.check) k.check(c.store, c);
    expect_round_trip(c, k.name);
  }
}

}  // namespace brovask::test

namespace brovask::test {

inline nlohmann::json J(std::string_view text) { return nlohmann::json::parse(text); }

inline bool pending_upsert(const ProjectionStore& s, ViewCollection c, const std::string& key) {
  auto u = s.pending[collection_index(c)].upserts();
  return std::find(u.begin(), u.end(), key) != u.end();
}
inline bool pending_delete(const ProjectionStore& s, ViewCollection c, const std::string& key) {
  auto d = s.pending[collection_index(c)].deletes();
  return std::find(d.begin(), d.end(), key) != d.end();
}

}  // namespace brovask::test
