#pragma once
// The two JSON forms of the view rows.
//
// Value form (*_to_json): the row as a nlohmann::json tree, whose objects
// keep their members in byte order of the keys; bus://snapshot sends rows in
// this form (written out with append_json_value).
// Writer form (*_field_json and the list writers): the row streamed into a
// JsonWriter, members in declared order, no white space; the snapshot answer
// and the tenant cache's JSON columns use it.
//
// Both forms carry the same members with the same values; orders, discount
// codes and movements leave an absent optional member out, every other row
// writes it as null. Nothing here fails or takes a lock.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json_writer.h"
#include "model/view_rows.h"

namespace brovask {

// ---- value form: one row ------------------------------------------------------
nlohmann::json order_view_to_json(const OrderView& row);
nlohmann::json deal_view_to_json(const DealView& row);
nlohmann::json document_view_to_json(const DocumentView& row);
nlohmann::json report_sale_view_to_json(const ReportSaleView& row);
nlohmann::json discount_code_view_to_json(const DiscountCodeView& row);
nlohmann::json user_view_to_json(const UserView& row);
nlohmann::json tenant_view_to_json(const TenantView& row);
nlohmann::json product_view_to_json(const ProductView& row);
nlohmann::json composition_view_to_json(const CompositionView& row);
nlohmann::json model_view_to_json(const ModelView& row);
nlohmann::json model_fabrics_view_to_json(const ModelFabricsView& row);
nlohmann::json firm_view_to_json(const FirmView& row);
nlohmann::json company_catalog_view_to_json(const CompanyCatalogView& row);
nlohmann::json fabric_group_import_view_to_json(const FabricGroupImportView& row);
nlohmann::json price_import_view_to_json(const PriceImportView& row);
nlohmann::json producer_fabric_price_view_to_json(const ProducerFabricPriceView& row);
nlohmann::json firm_price_profile_to_json(const FirmPriceProfile& row);
nlohmann::json transfer_view_to_json(const TransferView& row);
nlohmann::json movement_view_to_json(const StockMovementView& row);
nlohmann::json category_view_to_json(const CategoryView& row);
nlohmann::json fabric_view_to_json(const FabricView& row);
nlohmann::json fabric_variant_view_to_json(const FabricVariantView& row);
// The value form of a deal's lines and of a product's price levels.
nlohmann::json deal_lines_to_json(const std::vector<DealLineView>& list);
nlohmann::json price_levels_to_json(const std::vector<PriceLevel>& list);
// The reportStock entries as one object, stock key to quantity.
nlohmann::json report_stock_to_json(const std::map<std::string, std::int64_t>& entries);

// ---- writer form: one member of the enclosing object --------------------------
// Each writes the collection's key and the array of the given rows (a comma
// first unless it is the object's first member).
void orders_field_json(JsonWriter& w, const std::vector<OrderView>& rows);
void deals_field_json(JsonWriter& w, const std::vector<DealView>& rows);
void documents_field_json(JsonWriter& w, const std::vector<DocumentView>& rows);
void report_sales_field_json(JsonWriter& w, const std::vector<ReportSaleView>& rows);
void discount_codes_field_json(JsonWriter& w, const std::vector<DiscountCodeView>& rows);
void users_field_json(JsonWriter& w, const std::vector<UserView>& rows);
void tenants_field_json(JsonWriter& w, const std::vector<TenantView>& rows);
void products_field_json(JsonWriter& w, const std::vector<ProductView>& rows);
void compositions_field_json(JsonWriter& w, const std::vector<CompositionView>& rows);
void models_field_json(JsonWriter& w, const std::vector<ModelView>& rows);
void model_fabrics_field_json(JsonWriter& w, const std::vector<ModelFabricsView>& rows);
void firms_field_json(JsonWriter& w, const std::vector<FirmView>& rows);
void company_catalogs_field_json(JsonWriter& w, const std::vector<CompanyCatalogView>& rows);
void fabric_group_imports_field_json(JsonWriter& w, const std::vector<FabricGroupImportView>& rows);
void price_imports_field_json(JsonWriter& w, const std::vector<PriceImportView>& rows);
void producer_fabric_prices_field_json(JsonWriter& w, const std::vector<ProducerFabricPriceView>& rows);
void firm_profiles_field_json(JsonWriter& w, const std::vector<FirmPriceProfile>& rows);
void transfers_field_json(JsonWriter& w, const std::vector<TransferView>& rows);
void movements_field_json(JsonWriter& w, const std::vector<StockMovementView>& rows);
void categories_field_json(JsonWriter& w, const std::vector<CategoryView>& rows);
void fabrics_field_json(JsonWriter& w, const std::vector<FabricView>& rows);
void fabric_variants_field_json(JsonWriter& w, const std::vector<FabricVariantView>& rows);
// Writes the member `reportStock`: one object, entries in key order.
void report_stock_field_json(JsonWriter& w, const std::map<std::string, std::int64_t>& entries);

// ---- writer form: the lists and records that the cache columns hold -----------
// Each writes one JSON array (or object), as a value in `w`; for a column of
// its own, start from a fresh JsonWriter and take its text.
void deal_line_json(JsonWriter& w, const std::vector<DealLineView>& list);
void tenant_member_json(JsonWriter& w, const std::vector<TenantMemberView>& list);
void firm_pricing_row_json(JsonWriter& w, const std::vector<PriceLevel>& list);
void model_function_json(JsonWriter& w, const std::vector<ModelFunction>& list);
void model_spec_json(JsonWriter& w, const std::vector<ModelSpec>& list);
void model_option_json(JsonWriter& w, const std::vector<ModelOption>& list);
void model_fabric_row_json(JsonWriter& w, const std::vector<ModelFabricRow>& list);
void price_list_row_json(JsonWriter& w, const std::vector<PriceListRow>& list);
void transfer_lines_json(JsonWriter& w, const std::vector<TransferLine>& list);
void fabric_group_import_json(JsonWriter& w, const FabricGroupImportView& row);
void firm_price_profile_json(JsonWriter& w, const FirmPriceProfile& row);

}  // namespace brovask
