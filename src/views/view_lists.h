#pragma once
// The list builders: each copies every row of one collection out of the
// model and hands back an owned list in the collection's list order
// (list_order.h). They run while the caller holds "projection lock" and take
// no lock themselves; the copies let the caller release it before any JSON
// is written.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/list_order.h"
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

// The names enrich_product_view fills in, read in place: each views text
// that outlives the lookup (the model's), or is empty where the product
// keeps its own or there is none (a name found empty is none too).
struct ProductNames {
  std::string_view model_name;
  std::string_view fabric_name;
  std::string_view exact_color;
  std::string_view category_name;
};
ProductNames product_names(const ProjectionStore& store, const ProductView& product);

// Pointers to the rows of `map` (or `list`) in Row's list order.
template <class Row>
std::vector<const Row*> rows_in_list_order(const KeyedMap<Row>& map) {
  std::vector<const Row*> order;
  order.reserve(map.size());
  for (const auto& [key, row] : map) order.push_back(&row);
  sort_row_pointers(order);
  return order;
}
std::vector<const FabricGroupImportView*> rows_in_list_order(const std::vector<FabricGroupImportView>& list);

// Hands collection `index` of `store` to `visit` in the shape its lists take
// and returns what `visit` returns:
//   a std::vector<const Row*>: the rows in list order (price imports in the
//     model's own order; products as stored, not yet completed);
//   a std::map<std::string, std::int64_t>: the reportStock entries;
//   a const std::optional<nlohmann::json>&: priceConfig;
//   std::nullopt: an index above 23.
template <class Visit>
decltype(auto) visit_collection(const ProjectionStore& s, std::size_t index, Visit&& visit) {
  if (index >= kViewCollectionCount) return visit(std::nullopt);
  switch (static_cast<ViewCollection>(index)) {
    case ViewCollection::Orders: return visit(rows_in_list_order(s.orders));
    case ViewCollection::Users: return visit(rows_in_list_order(s.users));
    case ViewCollection::Tenants: return visit(rows_in_list_order(s.tenants));
    case ViewCollection::Products: return visit(rows_in_list_order(s.products));
    case ViewCollection::Fabrics: return visit(rows_in_list_order(s.fabrics));
    case ViewCollection::FabricVariants: return visit(rows_in_list_order(s.fabric_variants));
    case ViewCollection::Models: return visit(rows_in_list_order(s.models));
    case ViewCollection::Firms: return visit(rows_in_list_order(s.firms));
    case ViewCollection::CompanyCatalogs: return visit(rows_in_list_order(s.company_catalogs));
    case ViewCollection::FabricGroupImports: return visit(rows_in_list_order(s.fabric_group_imports));
    case ViewCollection::Categories: return visit(rows_in_list_order(s.categories));
    case ViewCollection::PriceImports: {
      std::vector<const PriceImportView*> rows;
      rows.reserve(s.price_imports.size());
      for (const auto& [key, row] : s.price_imports) rows.push_back(&row);
      return visit(std::move(rows));
    }
    case ViewCollection::Transfers: return visit(rows_in_list_order(s.transfers));
    case ViewCollection::ReportSales: return visit(rows_in_list_order(s.report_sales));
    case ViewCollection::ReportStock: return visit(list_report_stock(s));
    case ViewCollection::ModelFabrics: return visit(rows_in_list_order(s.model_fabrics));
    case ViewCollection::PriceConfig: return visit(s.price_config);
    case ViewCollection::ProducerFabricPrices: return visit(rows_in_list_order(s.producer_fabric_prices));
    case ViewCollection::Movements: return visit(rows_in_list_order(s.movements));
    case ViewCollection::DiscountCodes: return visit(rows_in_list_order(s.discount_codes));
    case ViewCollection::Deals: return visit(rows_in_list_order(s.deals));
    case ViewCollection::Documents: return visit(rows_in_list_order(s.documents));
    case ViewCollection::Compositions: return visit(rows_in_list_order(s.compositions));
    case ViewCollection::FirmProfiles: return visit(rows_in_list_order(s.firm_profiles));
  }
  return visit(std::nullopt);
}

// Hands `visit` the entry of collection `index` under each key that
// `for_each_key` yields (it calls its argument with each key, a const
// std::string&), in that order, skipping keys the collection lacks:
//   a const Row& for the rows of a table (fabric group imports by importId);
//   a const std::pair<const std::string, std::int64_t>& for a reportStock
//     entry;
//   a const std::optional<nlohmann::json>& (priceConfig) for every key.
// An index above 23 visits nothing.
template <class ForEachKey, class Visit>
void visit_rows_at(const ProjectionStore& s, std::size_t index, ForEachKey&& for_each_key, Visit&& visit) {
  const auto rows = [&](const auto& map) {
    for_each_key([&](const std::string& key) {
      const auto it = map.find(key);
      if (it != map.end()) visit(it->second);
    });
  };
  if (index >= kViewCollectionCount) return;
  switch (static_cast<ViewCollection>(index)) {
    case ViewCollection::Orders: return rows(s.orders);
    case ViewCollection::Users: return rows(s.users);
    case ViewCollection::Tenants: return rows(s.tenants);
    case ViewCollection::Products: return rows(s.products);
    case ViewCollection::Fabrics: return rows(s.fabrics);
    case ViewCollection::FabricVariants: return rows(s.fabric_variants);
    case ViewCollection::Models: return rows(s.models);
    case ViewCollection::Firms: return rows(s.firms);
    case ViewCollection::CompanyCatalogs: return rows(s.company_catalogs);
    case ViewCollection::FabricGroupImports:
      return for_each_key([&](const std::string& key) {
        if (const auto* entry = s.find_fabric_group_import(key)) visit(*entry);
      });
    case ViewCollection::Categories: return rows(s.categories);
    case ViewCollection::PriceImports: return rows(s.price_imports);
    case ViewCollection::Transfers: return rows(s.transfers);
    case ViewCollection::ReportSales: return rows(s.report_sales);
    case ViewCollection::ReportStock:
      return for_each_key([&](const std::string& key) {
        const auto it = s.report_stock.find(key);
        if (it != s.report_stock.end()) visit(*it);
      });
    case ViewCollection::ModelFabrics: return rows(s.model_fabrics);
    case ViewCollection::PriceConfig:
      return for_each_key([&](const std::string&) { visit(s.price_config); });
    case ViewCollection::ProducerFabricPrices: return rows(s.producer_fabric_prices);
    case ViewCollection::Movements: return rows(s.movements);
    case ViewCollection::DiscountCodes: return rows(s.discount_codes);
    case ViewCollection::Deals: return rows(s.deals);
    case ViewCollection::Documents: return rows(s.documents);
    case ViewCollection::Compositions: return rows(s.compositions);
    case ViewCollection::FirmProfiles: return rows(s.firm_profiles);
  }
}

}  // namespace brovask
