/*
 * Builds owned, ordered copies of the model's collections, and completes product rows with names
 * found in related rows. Most builders go through sorted_copy, which gets sorted pointers from
 * rows_in_list_order and then copies the rows they point to. Price imports and report stock skip
 * that path, and products get a second pass once sorted. Name completion has two steps:
 * product_names finds text inside the store, and enrich_product_view turns it into strings the
 * product owns. Nothing here keeps state between calls, but the pointers and views used on the way
 * refer to the store, so it must not change during a call.
 */
#include "views/view_lists.h"

#include "model/list_order.h"

namespace brovask {

namespace {

// Copies every row of `map` (a keyed map or the import list) in its list order: the rows are sorted as
// pointers into the model, then copied once each.
template <class Rows>
auto sorted_copy(const Rows& map) {
  // The argument's type picks the overload: the header's template for a keyed map, the vector
  // version defined below for the import list.
  const auto order = rows_in_list_order(map);
  // Dereferencing an element gives a const Row&, so the reference and const are stripped to get a
  // vector of row values. The decltype operand is not evaluated, so an empty `order` is no problem
  // here.
  std::vector<std::remove_cvref_t<decltype(*order.front())>> rows;
  rows.reserve(order.size());
  for (const auto* row : order) rows.push_back(*row);
  return rows;
}

// The name of the row under `id` in `map`; empty when `id` is absent,
// names no row, or the row's name is empty.
template <class Row>
std::string_view name_of(const KeyedMap<Row>& map, const std::string* id, std::string Row::*name) {
  // The member pointer lets one lookup serve models, fabrics and categories. The result is a view
  // of the row's own string, so it holds good only while that row stays in place and unchanged.
  if (!id || map.empty()) return {};
  const auto it = map.find(*id);
  if (it == map.end()) return {};
  return it->second.*name;
}

// The pointer leads into the optional passed in, so that optional has to outlive its use;
// product_names passes fields of its own `product` argument.
const std::string* id_of(const std::optional<std::string>& id) { return id ? &*id : nullptr; }

}  // namespace

std::vector<OrderView> list_orders_sorted(const ProjectionStore& s) { return sorted_copy(s.orders); }
std::vector<DealView> list_deals_sorted(const ProjectionStore& s) { return sorted_copy(s.deals); }
std::vector<DocumentView> list_documents_sorted(const ProjectionStore& s) { return sorted_copy(s.documents); }
std::vector<ReportSaleView> list_report_sales_sorted(const ProjectionStore& s) {
  return sorted_copy(s.report_sales);
}
std::vector<DiscountCodeView> list_discount_codes_sorted(const ProjectionStore& s) {
  return sorted_copy(s.discount_codes);
}
std::vector<UserView> list_users_sorted(const ProjectionStore& s) { return sorted_copy(s.users); }
std::vector<TenantView> list_tenants_sorted(const ProjectionStore& s) { return sorted_copy(s.tenants); }

std::vector<ProductView> list_products_sorted(const ProjectionStore& s) {
  // Completion does not touch the sort keys, so it can follow the sort.
  std::vector<ProductView> rows = sorted_copy(s.products);
  // The names go into the copies, while the store is const and keeps its products as they were.
  for (ProductView& row : rows) enrich_product_view(s, row);
  return rows;
}

std::vector<CompositionView> list_compositions_sorted(const ProjectionStore& s) {
  return sorted_copy(s.compositions);
}
std::vector<ModelView> list_models_sorted(const ProjectionStore& s) { return sorted_copy(s.models); }
std::vector<ModelFabricsView> list_model_fabrics_sorted(const ProjectionStore& s) {
  return sorted_copy(s.model_fabrics);
}
std::vector<FirmView> list_firms_sorted(const ProjectionStore& s) { return sorted_copy(s.firms); }
std::vector<CompanyCatalogView> list_company_catalogs_sorted(const ProjectionStore& s) {
  return sorted_copy(s.company_catalogs);
}

std::vector<FabricGroupImportView> list_fabric_group_imports_sorted(const ProjectionStore& s) {
  return sorted_copy(s.fabric_group_imports);
}

std::vector<PriceImportView> list_price_imports(const ProjectionStore& s) {
  // The map key is dropped, so a caller sees just what the row itself holds.
  std::vector<PriceImportView> rows;
  rows.reserve(s.price_imports.size());
  for (const auto& [key, row] : s.price_imports) rows.push_back(row);
  return rows;
}

std::vector<ProducerFabricPriceView> list_producer_fabric_prices_sorted(const ProjectionStore& s) {
  return sorted_copy(s.producer_fabric_prices);
}
std::vector<FirmPriceProfile> list_firm_profiles_sorted(const ProjectionStore& s) {
  return sorted_copy(s.firm_profiles);
}
std::vector<TransferView> list_transfers_sorted(const ProjectionStore& s) { return sorted_copy(s.transfers); }
std::vector<StockMovementView> list_movements_sorted(const ProjectionStore& s) {
  return sorted_copy(s.movements);
}

std::map<std::string, std::int64_t> list_report_stock(const ProjectionStore& s) {
  // The two iterators select std::map's range constructor, which orders the entries by key
  // whatever order report_stock yields them in.
  return {s.report_stock.begin(), s.report_stock.end()};
}

std::vector<CategoryView> list_categories_sorted(const ProjectionStore& s) { return sorted_copy(s.categories); }
std::vector<FabricView> list_fabrics_sorted(const ProjectionStore& s) { return sorted_copy(s.fabrics); }
std::vector<FabricVariantView> list_fabric_variants_sorted(const ProjectionStore& s) {
  return sorted_copy(s.fabric_variants);
}

// The result points into `list` itself, so adding to or reordering that vector while the pointers
// are in use would leave them dangling or on other rows.
std::vector<const FabricGroupImportView*> rows_in_list_order(const std::vector<FabricGroupImportView>& list) {
  std::vector<const FabricGroupImportView*> order;
  order.reserve(list.size());
  for (const auto& entry : list) order.push_back(&entry);
  sort_row_pointers(order);
  return order;
}

// A name counts as held when its optional is set, even to an empty string, and is then not looked
// up. The result views the store's text and must not outlive it.
ProductNames product_names(const ProjectionStore& store, const ProductView& product) {
  ProductNames names;
  if (!product.model_name) names.model_name = name_of(store.models, id_of(product.model_id), &ModelView::name);
  // Colour and fabric name share one variant lookup, made when at least one of the two is absent.
  // A product with a colour but no fabric name still needs the variant, since the fabric is
  // reached through the variant's fabric_id.
  if ((!product.fabric_name || !product.exact_color) && product.fabric_variant_id &&
      !store.fabric_variants.empty()) {
    const auto it = store.fabric_variants.find(*product.fabric_variant_id);
    if (it != store.fabric_variants.end()) {
      const FabricVariantView& variant = it->second;
      if (!product.exact_color) names.exact_color = variant.exact_color;
      if (!product.fabric_name) {
        names.fabric_name = name_of(store.fabrics, &variant.fabric_id, &FabricView::name);
      }
    }
  }
  if (!product.category_name) {
    names.category_name = name_of(store.categories, id_of(product.category_id), &CategoryView::name);
  }
  return names;
}

void enrich_product_view(const ProjectionStore& store, ProductView& product) {
  // All lookups finish before the first field is written, so filling one name cannot affect how
  // another is found.
  const ProductNames names = product_names(store, product);
  const auto fill = [](std::optional<std::string>& field, std::string_view name) {
    // An empty view covers both a name the product already holds and one that was not found.
    // Skipping it protects the former and keeps the latter absent instead of set to an empty
    // string.
    if (!name.empty()) field = std::string(name);
  };
  fill(product.model_name, names.model_name);
  fill(product.fabric_name, names.fabric_name);
  fill(product.exact_color, names.exact_color);
  fill(product.category_name, names.category_name);
}

}  // namespace brovask
