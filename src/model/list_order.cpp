/*
 * Sorts vectors of view rows in place, in the order that RowBefore gives for each row type. The
 * public functions forward to one template, which checks the length and either moves the rows
 * directly or sorts pointers to them through sort_row_pointers. The pointer path then moves the
 * rows into a second vector that replaces the first. Equal rows keep their incoming order on both
 * paths.
 */
#include "model/list_order.h"

namespace brovask {

namespace {

// Long lists are sorted as pointers and then moved into place once, so a
// wide row (a product) moves n times rather than n log n times.
template <class Row>
void sort_rows(std::vector<Row>& rows) {
  // 20 rows are still sorted by moving the rows themselves; 21 take the pointer path.
  if (rows.size() <= kInsertionSortMax) {
    stable_sort_list(rows, RowBefore<Row>{});
    return;
  }
  std::vector<const Row*> order;
  order.reserve(rows.size());
  for (const Row& row : rows) order.push_back(&row);
  sort_row_pointers(order);
  std::vector<Row> sorted;
  sorted.reserve(rows.size());
  // Sorting must be finished by now, as a moved-from row no longer has dependable keys. Casting
  // away const is allowed because the vector is not const, and each pointer occurs once in
  // `order`, so no row is moved out twice.
  for (const Row* row : order) sorted.push_back(std::move(*const_cast<Row*>(row)));
  rows = std::move(sorted);
}

}  // namespace

void sort_order_rows(std::vector<OrderView>& rows) { sort_rows(rows); }
void sort_deal_rows(std::vector<DealView>& rows) { sort_rows(rows); }
void sort_document_rows(std::vector<DocumentView>& rows) { sort_rows(rows); }
void sort_report_sales_rows(std::vector<ReportSaleView>& rows) { sort_rows(rows); }
void sort_discount_code_rows(std::vector<DiscountCodeView>& rows) { sort_rows(rows); }
void sort_user_rows(std::vector<UserView>& rows) { sort_rows(rows); }
void sort_tenant_rows(std::vector<TenantView>& rows) { sort_rows(rows); }
void sort_product_rows(std::vector<ProductView>& rows) { sort_rows(rows); }
void sort_composition_rows(std::vector<CompositionView>& rows) { sort_rows(rows); }
void sort_model_rows(std::vector<ModelView>& rows) { sort_rows(rows); }
void sort_model_fabrics_rows(std::vector<ModelFabricsView>& rows) { sort_rows(rows); }
void sort_firm_rows(std::vector<FirmView>& rows) { sort_rows(rows); }
void sort_company_catalog_rows(std::vector<CompanyCatalogView>& rows) { sort_rows(rows); }
void sort_fabric_group_import_rows(std::vector<FabricGroupImportView>& rows) { sort_rows(rows); }
void sort_producer_fabric_price_rows(std::vector<ProducerFabricPriceView>& rows) { sort_rows(rows); }
void sort_firm_profile_rows(std::vector<FirmPriceProfile>& rows) { sort_rows(rows); }
void sort_transfer_rows(std::vector<TransferView>& rows) { sort_rows(rows); }
void sort_movement_rows(std::vector<StockMovementView>& rows) { sort_rows(rows); }
void sort_category_rows(std::vector<CategoryView>& rows) { sort_rows(rows); }
void sort_fabric_rows(std::vector<FabricView>& rows) { sort_rows(rows); }
void sort_fabric_variant_rows(std::vector<FabricVariantView>& rows) { sort_rows(rows); }

}  // namespace brovask
