/*
 * Builds a ProjectionStore from rows already read from the cache: each list becomes a map keyed by
 * id, then the sequence numbers and applied events are copied over. The rows are taken by value
 * and moved out one by one, so a caller that still needs them has to pass a copy. Collections with
 * no rows here stay as a new store has them.
 */
#include "caches/cache_loaders.h"

namespace brovask {

namespace {

// Keys each row by its id; a later row with the same id replaces the earlier.
template <class Row, class Key>
void fill(KeyedMap<Row>& map, std::vector<Row>& rows, Key key) {
  map.reserve(rows.size());
  for (auto& row : rows) {
    std::string k = key(row);
    map.insert_or_assign(std::move(k), std::move(row));
  }
}

}  // namespace

ProjectionStore projection_from_rows(CachedRows rows) {
  ProjectionStore store;
  fill(store.orders, rows.orders, [](const OrderView& r) { return r.order_id; });
  fill(store.users, rows.users, [](const UserView& r) { return r.user_id; });
  fill(store.tenants, rows.tenants, [](const TenantView& r) { return r.tenant_id; });
  fill(store.products, rows.products, [](const ProductView& r) { return r.product_id; });
  fill(store.transfers, rows.transfers, [](const TransferView& r) { return r.transfer_id; });
  // The order id is the key, so two sale rows for one order leave only the later.
  fill(store.report_sales, rows.report_sales, [](const ReportSaleView& r) { return r.order_id; });
  store.report_stock.reserve(rows.report_stock.size());
  // Only the quantity is stored as the value, so the key can be moved straight out of the entry.
  for (auto& e : rows.report_stock) store.report_stock.insert_or_assign(std::move(e.stock_key), e.qty);
  fill(store.fabrics, rows.fabrics, [](const FabricView& r) { return r.fabric_id; });
  fill(store.fabric_variants, rows.fabric_variants, [](const FabricVariantView& r) { return r.variant_id; });
  fill(store.models, rows.models, [](const ModelView& r) { return r.model_id; });
  fill(store.firms, rows.firms, [](const FirmView& r) { return r.firm_id; });
  fill(store.categories, rows.categories, [](const CategoryView& r) { return r.category_id; });
  fill(store.price_imports, rows.price_imports, [](const PriceImportView& r) { return r.import_id; });
  // All revisions start at 1, whether or not their collections received rows.
  store.revisions.fill(1);
  store.core_seq = rows.core_seq;
  store.tenant_seq = rows.tenant_seq;
  store.applied_events = rows.applied_events;
  return store;
}

}  // namespace brovask
