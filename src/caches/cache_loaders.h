#pragma once
// Loading the tenant cache back into view rows. Plain columns are read
// strictly (a value of the wrong storage class fails the whole load); JSON
// list columns are lenient (one that does not decode becomes an empty list
// and the row still loads). Every list keeps SQLite's row order. The caller
// holds "store lock" around each call. Failures carry their fault
// (cache_reading.h); `.error.text()` is the display text.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "caches/cache_reading.h"
#include "model/projection_store.h"
#include "model/view_rows.h"

namespace brovask {

// One entry of the stock report: stock key and quantity.
struct ReportStockEntry {
  std::string stock_key;
  std::int64_t qty = 0;
  friend bool operator==(const ReportStockEntry&, const ReportStockEntry&) = default;
};

// The core load: the thirteen row lists the model is assembled from, and
// the watermarks and applied count stored with them.
struct CachedRows {
  std::vector<OrderView> orders;
  std::vector<UserView> users;
  std::vector<TenantView> tenants;
  std::vector<ProductView> products;
  std::vector<TransferView> transfers;
  std::vector<ReportSaleView> report_sales;
  std::vector<ReportStockEntry> report_stock;
  std::vector<FabricView> fabrics;
  std::vector<FabricVariantView> fabric_variants;
  std::vector<ModelView> models;
  std::vector<FirmView> firms;
  std::vector<CategoryView> categories;
  std::vector<PriceImportView> price_imports;
  std::uint64_t core_seq = 0;
  std::uint64_t tenant_seq = 0;
  std::uint64_t applied_events = 0;
};

// Orders, users, tenants, products, transfers, the two report tables, the
// catalogue tables, price imports with their stored our-prices, and the
// watermarks (core_highest_seq, else highest_seq; tenant_highest_seq;
// applied_events). The first failure ends the load.
LoadResult<CachedRows> cache_load_projection(Database& db);

// Catalogue and price tables (steps of the core load).
LoadResult<std::vector<FabricView>> cache_load_fabrics(Database& db);
LoadResult<std::vector<FabricVariantView>> cache_load_fabric_variants(Database& db);
LoadResult<std::vector<FirmView>> cache_load_firms(Database& db);
LoadResult<std::vector<CategoryView>> cache_load_categories(Database& db);
LoadResult<std::vector<PriceImportView>> cache_load_price_imports(Database& db);
// Lays the our-prices stored in price_row_prices over the rows of the imports.
LoadResult<void> apply_cached_our_prices(Database& db, std::vector<PriceImportView>& imports);
LoadResult<std::vector<ModelView>> cache_load_models(Database& db);
// The models' SELECT and the reading of one of its rows into a model, for
// the core load, which reads the table straight into its collection.
extern const std::string_view kSelectModelRows;
void read_model_row(RowReader& r, ModelView& m);

// Fabric-group import reports in import id order. Strict: one report that
// does not decode fails the load (a Headers cache error).
LoadResult<std::vector<FabricGroupImportView>> cache_load_import_reports(Database& db);

// Deals and documents, together or not at all.
LoadResult<std::pair<std::vector<DealView>, std::vector<DocumentView>>> cache_load_deals_documents(Database& db);

// The remaining tables, each straight into the model's collection; a failed
// table leaves its collection unchanged.
LoadResult<void> cache_load_company_catalogs(Database& db, ProjectionStore& model);
LoadResult<void> cache_load_model_fabrics(Database& db, ProjectionStore& model);
LoadResult<void> cache_load_compositions(Database& db, ProjectionStore& model);
LoadResult<void> cache_load_firm_profiles(Database& db, ProjectionStore& model);
LoadResult<void> cache_load_movements(Database& db, ProjectionStore& model);
LoadResult<void> cache_load_producer_fabric_prices(Database& db, ProjectionStore& model);
LoadResult<void> cache_load_discount_codes(Database& db, ProjectionStore& model);
// The stored price configuration; missing, not JSON or JSON null leaves the
// model's value as it is. Never fails.
void cache_load_price_config(Database& db, ProjectionStore& model);

// The model assembled from the core load: its thirteen collections keyed
// (a later row replaces an earlier one with the same key), the others empty,
// every revision 1, the sequences and count as loaded.
ProjectionStore projection_from_rows(CachedRows rows);

// The core load straight into a model, with no lists in between: its
// thirteen collections keyed (a later row replaces an earlier one with the
// same key), the others empty, every revision 1, the sequences and count as
// loaded: projection_from_rows(cache_load_projection(db)), failures
// included, without building the lists.
LoadResult<ProjectionStore> cache_load_model(Database& db);

}  // namespace brovask
