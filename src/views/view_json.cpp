/*
 * Gives the view row types plain named functions that turn them into JSON, while the work itself
 * is done by the helpers in row_members. One group passes a row or list to row_value or
 * field_value and returns a tree; the other passes it to write_rows, write_row or write_field,
 * which append to the caller's JsonWriter. No member of a row is named here, so what a row's JSON
 * holds is decided in row_members for both groups. The stock map is the exception: it has no row
 * type, so its two forms are built by hand at the end and must be kept in step with each other.
 * Nothing is kept between calls; the writer functions change only the writer they are given.
 */
#include "views/view_json.h"

#include "views/row_members.h"

namespace brovask {

using row_members::field_value;
using row_members::row_value;
using row_members::write_field;
using row_members::write_row;

namespace {

// Shared body of the *_field_json functions that take a vector of rows: Row is deduced from the
// vector, so a wrapper supplies only the member name.
template <class Row>
void rows_field(JsonWriter& w, std::string_view key, const std::vector<Row>& rows) {
  // The key has to come directly before its value, and the caller must already have opened the
  // object it belongs to. That object stays open afterwards, so further members can follow.
  w.key(key);
  row_members::write_rows(w, rows);
}

}  // namespace

nlohmann::json order_view_to_json(const OrderView& row) { return row_value(row); }
nlohmann::json deal_view_to_json(const DealView& row) { return row_value(row); }
nlohmann::json document_view_to_json(const DocumentView& row) { return row_value(row); }
nlohmann::json report_sale_view_to_json(const ReportSaleView& row) { return row_value(row); }
nlohmann::json discount_code_view_to_json(const DiscountCodeView& row) { return row_value(row); }
nlohmann::json user_view_to_json(const UserView& row) { return row_value(row); }
nlohmann::json tenant_view_to_json(const TenantView& row) { return row_value(row); }
nlohmann::json product_view_to_json(const ProductView& row) { return row_value(row); }
nlohmann::json composition_view_to_json(const CompositionView& row) { return row_value(row); }
nlohmann::json model_view_to_json(const ModelView& row) { return row_value(row); }
nlohmann::json model_fabrics_view_to_json(const ModelFabricsView& row) { return row_value(row); }
nlohmann::json firm_view_to_json(const FirmView& row) { return row_value(row); }
nlohmann::json company_catalog_view_to_json(const CompanyCatalogView& row) { return row_value(row); }
nlohmann::json fabric_group_import_view_to_json(const FabricGroupImportView& row) { return row_value(row); }
nlohmann::json price_import_view_to_json(const PriceImportView& row) { return row_value(row); }
nlohmann::json producer_fabric_price_view_to_json(const ProducerFabricPriceView& row) { return row_value(row); }
nlohmann::json firm_price_profile_to_json(const FirmPriceProfile& row) { return row_value(row); }
nlohmann::json transfer_view_to_json(const TransferView& row) { return row_value(row); }
nlohmann::json movement_view_to_json(const StockMovementView& row) { return row_value(row); }
nlohmann::json category_view_to_json(const CategoryView& row) { return row_value(row); }
nlohmann::json fabric_view_to_json(const FabricView& row) { return row_value(row); }
nlohmann::json fabric_variant_view_to_json(const FabricVariantView& row) { return row_value(row); }
// These two take a whole list, not a row, so they go through field_value and return the tree of
// the list as one value.
nlohmann::json deal_lines_to_json(const std::vector<DealLineView>& list) { return field_value(list); }
nlohmann::json price_levels_to_json(const std::vector<PriceLevel>& list) { return field_value(list); }
// The member name in each of these wrappers is a literal that the compiler can't check against the
// row type. A reader looks the collection up by exactly this text, so changing one means changing
// its readers too.
void orders_field_json(JsonWriter& w, const std::vector<OrderView>& rows) { rows_field(w, "orders", rows); }
void deals_field_json(JsonWriter& w, const std::vector<DealView>& rows) { rows_field(w, "deals", rows); }
void documents_field_json(JsonWriter& w, const std::vector<DocumentView>& rows) { rows_field(w, "documents", rows); }
void report_sales_field_json(JsonWriter& w, const std::vector<ReportSaleView>& rows) { rows_field(w, "reportSales", rows); }
void discount_codes_field_json(JsonWriter& w, const std::vector<DiscountCodeView>& rows) { rows_field(w, "discountCodes", rows); }
void users_field_json(JsonWriter& w, const std::vector<UserView>& rows) { rows_field(w, "users", rows); }
void tenants_field_json(JsonWriter& w, const std::vector<TenantView>& rows) { rows_field(w, "tenants", rows); }
void products_field_json(JsonWriter& w, const std::vector<ProductView>& rows) { rows_field(w, "products", rows); }
void compositions_field_json(JsonWriter& w, const std::vector<CompositionView>& rows) { rows_field(w, "compositions", rows); }
void models_field_json(JsonWriter& w, const std::vector<ModelView>& rows) { rows_field(w, "models", rows); }
void model_fabrics_field_json(JsonWriter& w, const std::vector<ModelFabricsView>& rows) { rows_field(w, "modelFabrics", rows); }
void firms_field_json(JsonWriter& w, const std::vector<FirmView>& rows) { rows_field(w, "firms", rows); }
void company_catalogs_field_json(JsonWriter& w, const std::vector<CompanyCatalogView>& rows) { rows_field(w, "companyCatalogs", rows); }
void fabric_group_imports_field_json(JsonWriter& w, const std::vector<FabricGroupImportView>& rows) { rows_field(w, "fabricGroupImports", rows); }
void price_imports_field_json(JsonWriter& w, const std::vector<PriceImportView>& rows) { rows_field(w, "priceImports", rows); }
void producer_fabric_prices_field_json(JsonWriter& w, const std::vector<ProducerFabricPriceView>& rows) { rows_field(w, "producerFabricPrices", rows); }
// The member name is shorter than the type name here: FirmPriceProfile rows travel under
// "firmProfiles".
void firm_profiles_field_json(JsonWriter& w, const std::vector<FirmPriceProfile>& rows) { rows_field(w, "firmProfiles", rows); }
void transfers_field_json(JsonWriter& w, const std::vector<TransferView>& rows) { rows_field(w, "transfers", rows); }
void movements_field_json(JsonWriter& w, const std::vector<StockMovementView>& rows) { rows_field(w, "movements", rows); }
void categories_field_json(JsonWriter& w, const std::vector<CategoryView>& rows) { rows_field(w, "categories", rows); }
void fabrics_field_json(JsonWriter& w, const std::vector<FabricView>& rows) { rows_field(w, "fabrics", rows); }
void fabric_variants_field_json(JsonWriter& w, const std::vector<FabricVariantView>& rows) { rows_field(w, "fabricVariants", rows); }
// From here on no key is written. Inside an object the caller must write the key first, or the
// value has no name.
void deal_line_json(JsonWriter& w, const std::vector<DealLineView>& list) { write_field(w, list); }
void tenant_member_json(JsonWriter& w, const std::vector<TenantMemberView>& list) { write_field(w, list); }
// Takes the same list type as price_levels_to_json despite the different name, and writes the
// whole list, not one row.
void firm_pricing_row_json(JsonWriter& w, const std::vector<PriceLevel>& list) { write_field(w, list); }
void model_function_json(JsonWriter& w, const std::vector<ModelFunction>& list) { write_field(w, list); }
void model_spec_json(JsonWriter& w, const std::vector<ModelSpec>& list) { write_field(w, list); }
void model_option_json(JsonWriter& w, const std::vector<ModelOption>& list) { write_field(w, list); }
void model_fabric_row_json(JsonWriter& w, const std::vector<ModelFabricRow>& list) { write_field(w, list); }
void price_list_row_json(JsonWriter& w, const std::vector<PriceListRow>& list) { write_field(w, list); }
void transfer_lines_json(JsonWriter& w, const std::vector<TransferLine>& list) { write_field(w, list); }
// The last two write a single record, so they use write_row and add no surrounding array, unlike
// the *_field_json functions for the same types.
void fabric_group_import_json(JsonWriter& w, const FabricGroupImportView& row) { write_row(w, row); }
void firm_price_profile_json(JsonWriter& w, const FirmPriceProfile& row) { write_row(w, row); }

// Builds the tree by filling the object's underlying map directly. With entries A=3 and B=-1 the
// result is {"A":3,"B":-1}.
nlohmann::json report_stock_to_json(const std::map<std::string, std::int64_t>& entries) {
  nlohmann::json out(nlohmann::json::value_t::object);
  // get_ref throws when the stored type differs from the one asked for, so the value must be
  // created as an object first. That also makes an empty map come out as {} and not null.
  auto& object = out.get_ref<nlohmann::json::object_t&>();
  // The source map yields its keys in ascending order, so each new key belongs after the last one.
  // Hinting at end() makes each insertion constant time on average instead of a search through the
  // tree.
  for (const auto& [key, qty] : entries) object.emplace_hint(object.end(), key, qty);
  return out;
}

// Streams the same content as report_stock_to_json without building a tree, with the member name
// in front.
void report_stock_field_json(JsonWriter& w, const std::map<std::string, std::int64_t>& entries) {
  w.key("reportStock");
  w.begin_object();
  // With no entries the loop is skipped and the member is still written, as an empty object.
  for (const auto& [key, qty] : entries) {
    w.key(key);
    w.integer(qty);
  }
  // Closes only the object opened above; the enclosing one remains the caller's to close.
  w.end_object();
}

}  // namespace brovask
