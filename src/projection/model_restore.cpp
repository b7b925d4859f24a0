// Bringing the model back to what the tenant cache holds, after a fact whose
// cache write failed.
#include <utility>

#include "base/log.h"
#include "caches/cache_loaders.h"
#include "projection/project_event.h"

namespace brovask {

namespace {

Error load_error(const LoadFailure& failure) { return Error{failure.error.text()}; }

}  // namespace

Result<void> restore_model_from_cache(Database& db, ProjectionStore& store) {
  auto core = cache_load_model(db);
  if (!core) return std::unexpected(load_error(core.error()));
  ProjectionStore model = std::move(*core);

  auto reports = cache_load_import_reports(db);
  if (!reports) return std::unexpected(load_error(reports.error()));
  model.fabric_group_imports = std::move(*reports);

  using Loader = LoadResult<void> (*)(Database&, ProjectionStore&);
  for (Loader load : {cache_load_company_catalogs, cache_load_model_fabrics, cache_load_compositions,
                      cache_load_firm_profiles, cache_load_movements, cache_load_producer_fabric_prices,
                      cache_load_discount_codes}) {
    if (auto loaded = load(db, model); !loaded) return std::unexpected(load_error(loaded.error()));
  }
  cache_load_price_config(db, model);

  auto sales = cache_load_deals_documents(db);
  if (!sales) return std::unexpected(load_error(sales.error()));
  for (DealView& d : sales->first) {
    std::string key = d.deal_id;
    model.deals.insert_or_assign(std::move(key), std::move(d));
  }
  for (DocumentView& d : sales->second) {
    std::string key = d.document_id;
    model.documents.insert_or_assign(std::move(key), std::move(d));
  }

  // Every collection counts as changed, and with no pending keys each is
  // sent whole at the next emission.
  for (std::size_t i = 0; i < kViewCollectionCount; ++i) model.revisions[i] = store.revisions[i] + 1;
  store = std::move(model);
  return {};
}

void bring_model_back_to_cache(Database& db, ProjectionStore& store) {
  if (auto restored = restore_model_from_cache(db, store); !restored)
    log::error(log::kState, "cannot reload the model from the local cache: " + restored.error().message);
}

}  // namespace brovask
