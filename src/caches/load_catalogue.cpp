// Catalogue and price tables: fabrics, fabric variants, firms, categories,
// price imports and the our-prices stored after their import.
#include <array>
#include <unordered_map>
#include <unordered_set>

#include "caches/cache_loaders.h"
#include "caches/cache_json.h"
#include "caches/json_columns.h"

namespace brovask {

namespace {

constexpr std::string_view kSelectFabrics =
    "SELECT fabric_id, name, description, images, parent_id, price_group FROM fabrics";
constexpr std::string_view kSelectFabricVariants =
    "SELECT variant_id, fabric_id, producer_firm_id, code, exact_color, images FROM fabric_variants";
constexpr std::string_view kSelectFirms = "SELECT firm_id, name, slug, role, mappings FROM firms";
constexpr std::string_view kSelectCategories = "SELECT category_id, name, parent_id FROM categories";
constexpr std::string_view kSelectPriceImports =
    "SELECT import_id, firm_id, file_name, status, version_no, valid_from, report, rows FROM price_imports";
constexpr std::string_view kSelectOurPrices = "SELECT row_id, our_price FROM price_row_prices";

// A price-list row as the cache stores it. Missing keys of the plain fields
// take the row's initial values (empty texts, price 0, active, unpublished).
struct CachedPriceListRow : PriceListRow {};

}  // namespace

template <>
struct JsonRecord<CachedPriceListRow> {
  using R = PriceListRow;
  static constexpr std::string_view name = "PriceListRow";
  static constexpr auto fields = std::tuple{
      json_field("rowId", &R::row_id),
      json_field("productId", &R::product_id),
      json_field("fabricVariantId", &R::fabric_variant_id),
      json_field("groupName", &R::group_name).or_default(),
      json_field("firmCode", &R::firm_code),
      json_field("purchasePrice", &R::purchase_price).or_default(),
      json_field("rawModel", &R::raw_model).or_default(),
      json_field("rawFabric", &R::raw_fabric).or_default(),
      json_field("rawVariant", &R::raw_variant),
      json_field("rawColor", &R::raw_color),
      json_field("rawShade", &R::raw_shade),
      json_field("ourPrice", &R::our_price),
      json_field("active", &R::active).or_default(),
      json_field("published", &R::published).or_default(),
  };
};

namespace {

FabricView read_fabric(RowReader& r) {
  FabricView f;
  f.fabric_id = r.text(0);
  f.name = r.text(1);
  f.description = r.optional_text(2);
  read_text_list(r.text_view(3), f.images);
  f.parent_id = r.optional_text(4);
  f.price_group = r.optional_text(5);
  return f;
}

FabricVariantView read_fabric_variant(RowReader& r) {
  FabricVariantView v;
  v.variant_id = r.text(0);
  v.fabric_id = r.text(1);
  v.producer_firm_id = r.optional_text(2);
  v.code = r.optional_text(3);
  v.exact_color = r.text(4);
  read_text_list(r.text_view(5), v.images);
  return v;
}

FirmView read_firm(RowReader& r) {
  FirmView f;
  f.firm_id = r.text(0);
  f.name = r.text(1);
  // The row keeps the slug as plain text; a file from before slugs holds NULL.
  f.slug = r.optional_text(2).value_or(std::string());
  f.role = r.optional_text(3);
  // Mappings: NULL, text that is not JSON and JSON null are all absent.
  if (auto text = r.optional_text(4)) {
    auto value = json_value_or_absent(*text);
    if (value && !value->is_null()) f.mappings = std::move(*value);
  }
  return f;
}

CategoryView read_category(RowReader& r) {
  CategoryView c;
  c.category_id = r.text(0);
  c.name = r.text(1);
  c.parent_id = r.optional_text(2);
  return c;
}

PriceImportView read_price_import(RowReader& r) {
  PriceImportView p;
  p.import_id = r.text(0);
  p.firm_id = r.text(1);
  p.file_name = r.text(2);
  p.status = r.text(3);
  p.version_no = r.optional_integer(4);
  p.valid_from = r.optional_text(5);
  // The report keeps JSON null; only NULL and text that is not JSON are absent.
  if (auto text = r.optional_text(6)) p.report = json_value_or_absent(*text);
  p.rows = json_list_or_empty<PriceListRow, CachedPriceListRow>(r.text_view(7));
  return p;
}

}  // namespace

LoadResult<std::vector<FabricView>> cache_load_fabrics(Database& db) {
  return load_table<FabricView>(db, kSelectFabrics, read_fabric);
}

LoadResult<std::vector<FabricVariantView>> cache_load_fabric_variants(Database& db) {
  return load_table<FabricVariantView>(db, kSelectFabricVariants, read_fabric_variant);
}

LoadResult<std::vector<FirmView>> cache_load_firms(Database& db) {
  return load_table<FirmView>(db, kSelectFirms, read_firm);
}

LoadResult<std::vector<CategoryView>> cache_load_categories(Database& db) {
  return load_table<CategoryView>(db, kSelectCategories, read_category);
}

LoadResult<std::vector<PriceImportView>> cache_load_price_imports(Database& db) {
  return load_table<PriceImportView>(db, kSelectPriceImports, read_price_import);
}

LoadResult<void> apply_cached_our_prices(Database& db, std::vector<PriceImportView>& imports) {
  auto st = load_prepare(db, kSelectOurPrices);
  if (!st) return std::unexpected(std::move(st.error()));
  std::unordered_map<std::string, double> prices;
  RowReader r(*st);
  while (r.next(db)) {
    std::string row_id = r.text(0);
    double price = r.real(1);
    if (!r.ok()) break;
    prices.insert_or_assign(std::move(row_id), price);
  }
  if (!r.ok()) return std::unexpected(std::move(r).failure());
  if (prices.empty()) return {};
  // A price belongs to the first row of its id in each import, as the
  // projection sets it; a later row of the same id keeps its own.
  std::unordered_set<std::string_view> priced;
  for (auto& import : imports) {
    priced.clear();
    for (auto& row : import.rows)
      if (auto it = prices.find(row.row_id); it != prices.end() && priced.insert(row.row_id).second)
        row.our_price = it->second;
  }
  return {};
}

}  // namespace brovask
