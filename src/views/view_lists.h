#pragma once
// The list builders: each copies every row of one collection out of the
// model and hands back an owned list in the collection's list order
// (list_order.h). They run while the caller holds "projection lock" and take
// no lock themselves; the copies let the caller release it before any JSON
// is written.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "model/projection_store.h"
#include "model/view_rows.h"

namespace brovask {

std::vector<OrderView> list_orders_sorted(const ProjectionStore& store);
std::vector<DealView> list_deals_sorted(const ProjectionStore& store);
std::vector<DocumentView> list_documents_sorted(const ProjectionStore& store);
std::vector<ReportSaleView> list_report_sales_sorted(const ProjectionStore& store);
std::vector<DiscountCodeView> list_discount_codes_sorted(const ProjectionStore& store);
std::vector<UserView> list_users_sorted(const ProjectionStore& store);
std::vector<TenantView> list_tenants_sorted(const ProjectionStore& store);
// Every product, deleted ones included, each completed by enrich_product_view.
std::vector<ProductView> list_products_sorted(const ProjectionStore& store);
std::vector<CompositionView> list_compositions_sorted(const ProjectionStore& store);
std::vector<ModelView> list_models_sorted(const ProjectionStore& store);
std::vector<ModelFabricsView> list_model_fabrics_sorted(const ProjectionStore& store);
std::vector<FirmView> list_firms_sorted(const ProjectionStore& store);
std::vector<CompanyCatalogView> list_company_catalogs_sorted(const ProjectionStore& store);
std::vector<FabricGroupImportView> list_fabric_group_imports_sorted(const ProjectionStore& store);
// In the map's own order: price imports have no list order.
std::vector<PriceImportView> list_price_imports(const ProjectionStore& store);
std::vector<ProducerFabricPriceView> list_producer_fabric_prices_sorted(const ProjectionStore& store);
std::vector<FirmPriceProfile> list_firm_profiles_sorted(const ProjectionStore& store);
std::vector<TransferView> list_transfers_sorted(const ProjectionStore& store);
std::vector<StockMovementView> list_movements_sorted(const ProjectionStore& store);
// The reportStock entries ordered by stock key.
std::map<std::string, std::int64_t> list_report_stock(const ProjectionStore& store);
std::vector<CategoryView> list_categories_sorted(const ProjectionStore& store);
std::vector<FabricView> list_fabrics_sorted(const ProjectionStore& store);
std::vector<FabricVariantView> list_fabric_variants_sorted(const ProjectionStore& store);

// Completes a copied product row with the display names of the rows it
// refers to, filling only names that are absent: modelName from its model,
// exactColor from its fabric variant and fabricName from that variant's
// fabric, categoryName from its category. A missing row or an empty name
// leaves the field absent; colorTagName is never completed.
void enrich_product_view(const ProjectionStore& store, ProductView& product);

}  // namespace brovask
