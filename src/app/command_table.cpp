// The command table: every command the page may call, one row each. A row
// binds the exact name, the mode, the named arguments in decoding order and
// the handler; a name without a row is answered "Command <name> not found".
#include "app/command_table.h"

#include <vector>

#include "auth/account_commands.h"
#include "auth/auth_commands.h"
#include "auth/tenant_commands.h"
#include "auth/tenant_switch.h"
#include "caches/tenant_activation.h"
#include "commands/command_entry.h"
#include "documents/document_files.h"
#include "files/glb_elements.h"
#include "files/image_folders.h"
#include "files/image_upload.h"
#include "outbox/outbox_commands.h"
#include "sales/deal_command.h"
#include "sales/document_requests.h"
#include "sales/order_commands.h"
#include "updater/app_commands.h"
#include "views/snapshot_command.h"
#include "warehouse/catalog_commands.h"
#include "warehouse/category_commands.h"
#include "warehouse/composition_commands.h"
#include "warehouse/fabric_commands.h"
#include "warehouse/model_commands.h"
#include "warehouse/product_commands.h"
#include "warehouse/stock_commands.h"
// Warehouse: price-list and fabric-group imports
#include "warehouse/fabric_group_commands.h"
#include "warehouse/price_list_commands.h"
// Warehouse: stock reports, prices, firms, assortment and discount codes
#include "warehouse/assortment_commands.h"
#include "warehouse/discount_code_commands.h"
#include "warehouse/firm_commands.h"
#include "warehouse/price_commands.h"
#include "warehouse/price_config_commands.h"
#include "warehouse/stock_report_commands.h"

namespace brovask {
namespace {

using namespace table;

// switch_tenant has a second form for tests (its clock); the page gets the first.
constexpr auto switch_tenant_now = static_cast<Result<nlohmann::json> (*)(AppState&, std::string)>(&switch_tenant);

// The snapshot answer goes to the page as its writer wrote it.
Result<JsonText> snapshot_text(AppState& state) { return JsonText{snapshot_answer_text(state)}; }

// The state parameter goes unnamed because the answer needs nothing from it, yet it stays in the
// signature so that the row binds this function the same way as snapshot_text. Wrapping the text
// in JsonText passes on an answer that is already written, where the handlers cast above return an
// nlohmann::json value.
Result<JsonText> app_info(AppState&) { return JsonText{app_info_text()}; }

// image_upload has a second form for tests (its clock); the page gets the first.
constexpr auto image_upload_now =
    static_cast<Result<nlohmann::json> (*)(AppState&, std::string, std::string)>(&image_upload);

}  // namespace

// The rows are built on the first call and kept in a function-local static, whose initialisation
// C++ guards, so threads that arrive together wait for one build. The argument names in a row are
// plain strings, so the compiler cannot tell when two of the same kind are swapped. For example,
// wh_fabric_update lists name before parentId while wh_category_update lists parentId before name,
// and all four are opt_text: keep each row in the order of its handler's parameters. The two
// handlers with a second form are bound through their cast constants, since the bare name of an
// overloaded function would be ambiguous.
std::span<const CommandEntry> command_table() {
  static const std::vector<CommandEntry> rows = {
      // The model
      task<&snapshot_text>("snapshot"),
      // The application
      task<&app_info>("app_info"),
      task<&check_for_update>("check_for_update"),
      task<&install_update>("install_update"),
      task<&notify_update_available>("notify_update_available", text("version")),
      // Outbox and caches
      task<&command_discard>("command_discard", text("id")),
      task<&command_retry>("command_retry", text("id")),
      task<&commands_list>("commands_list"),
      task<&sync_active_tenant>("sync_active_tenant", text("tenantId")),
      // Identity, sessions and tenancy
      task<&account_ban>("account_ban", text("userId"), text("reason")),
      task<&account_create>("account_create", record<CreateAccountInput>("input")),
      task<&account_remove>("account_remove", text("userId")),
      task<&account_revoke_sessions>("account_revoke_sessions", text("userId")),
      task<&account_set_role>("account_set_role", text("userId"), text("role")),
      task<&account_unban>("account_unban", text("userId")),
      task<&auth_needs_setup>("auth_needs_setup"),
      task<&auth_setup>("auth_setup", text("username"), text("name"), text("password"), text("pin")),
      task<&auth_sign_in>("auth_sign_in", text("username"), text("pin")),
      task<&auth_sign_out>("auth_sign_out"),
      task<&auth_state>("auth_state"),
      task<&my_tenants>("my_tenants"),
      task<switch_tenant_now>("switch_tenant", text("tenantId")),
      task<&tenant_assign>("tenant_assign", text("tenantId"), text("userId"), text("role")),
      task<&tenant_create>("tenant_create", record<CreateTenantInput>("input")),
      task<&tenant_delete>("tenant_delete", text("tenantId")),
      task<&tenant_unassign>("tenant_unassign", text("tenantId"), text("userId")),
      // Sales and documents
      task<&cancel_order>("cancel_order", text("orderId"), text("reason")),
      task<&create_deal>("create_deal", record<CreateDealInput>("input")),
      task<&create_order>("create_order", record<CreateOrderInput>("input")),
      task<&document_download>("document_download", text("documentId")),
      task<&document_open>("document_open", text("documentId")),
      task<&generate_document>("generate_document", text("dealId"), text("docType")),
      task<&set_numbering_config>("set_numbering_config", record<SetNumberingConfigInput>("input")),
      // Warehouse: products, composition and stock
      task<&wh_product_create>("wh_product_create", record<WhProductInput>("input")),
      task<&wh_product_patch>("wh_product_patch", text("productId"), opt_text("name"), opt_text("description"),
                              opt_text("fullDescription"), opt_text("categoryId"), opt_integer("leadTimeDays"),
                              opt_text("firmId"), opt_json_value("pricing")),
      task<&wh_product_categorize>("wh_product_categorize", text("productId"), text("categoryId")),
      task<&wh_product_delete>("wh_product_delete", text("productId"), text("reason")),
      task<&wh_product_composition_set>("wh_product_composition_set", text("productId"),
                                        records<WhCompositionModuleInput>("modules")),
      task<&wh_stock_receive>("wh_stock_receive", text("productId"), integer("qty"), opt_text("reference")),
      task<&wh_stock_adjust>("wh_stock_adjust", text("productId"), integer("delta"), text("reason")),
      task<&wh_stock_count_complete>("wh_stock_count_complete", text("countId"), records<CountLine>("counted")),
      // Warehouse: stock reports, prices, firms, assortment and discount codes
      task<&wh_stock_damage_report>("wh_stock_damage_report", text("productId"), text("description"),
                                    opt_text("reportedBy")),
      task<&wh_stock_return_report>("wh_stock_return_report", text("productId"), text("reason"), opt_text("returnedBy")),
      task<&wh_stock_stale_report>("wh_stock_stale_report", text("productId"), text("reason"), opt_text("reportedBy")),
      task<&wh_stock_reoffer_report>("wh_stock_reoffer_report", text("productId"), text("outcome"), opt_text("note")),
      task<&wh_stock_resale_report>("wh_stock_resale_report", text("productId"), opt_text("buyer"), opt_number("price")),
      task<&wh_price_set>("wh_price_set", text("productId"), number("price"), text("currency")),
      task<&wh_our_price_set>("wh_our_price_set", text("rowId"), number("ourPrice")),
      task<&wh_price_row_promo_set>("wh_price_row_promo_set", text("rowId"), boolean("promo")),
      task<&wh_price_row_surcharge_set>("wh_price_row_surcharge_set", text("rowId"), opt_number("surchargePct")),
      task<&wh_producer_fabric_price_set>("wh_producer_fabric_price_set", text("firmId"), text("fabricId"),
                                          text("group"), opt_number("priceEur")),
      task<&wh_price_config_set>("wh_price_config_set", opt_text("transportMode"), opt_number("transportValue"),
                                 opt_number("markupPct"), opt_number("vatPct"), opt_number("promoPct")),
      task<&wh_firm_create>("wh_firm_create", record<FirmCreateInput>("input")),
      task<&wh_firm_update>("wh_firm_update", text("firmId"), text("name")),
      task<&wh_firm_price_profile_set>("wh_firm_price_profile_set", text("firmId"), opt_text("transportSource"),
                                       opt_number("transportValue"), opt_number("markupPct"), opt_number("vatPct"),
                                       opt_number("promoPct"), opt_integer("doublingCount"), opt_boolean("bgnPeg")),
      task<&wh_assortment_assign>("wh_assortment_assign", text("productId"), text("magazine")),
      task<&wh_assortment_revoke>("wh_assortment_revoke", text("productId"), text("magazine")),
      task<&wh_transfer_request>("wh_transfer_request", text("magazine"), text("productId"), integer("qty")),
      task<&wh_discount_code_create>("wh_discount_code_create", text("code"), text("kind"), number("value"),
                                     opt_text("validTo"), opt_text("createdBy")),
      task<&wh_discount_code_revoke>("wh_discount_code_revoke", text("codeId"), opt_text("reason")),
      // Warehouse: models, fabrics, variants, categories and company catalogues
      task<&wh_model_create>("wh_model_create", record<WhModelInput>("input")),
      task<&wh_model_update>("wh_model_update", text("modelId"), opt_text_list("images")),
      task<&wh_model_categorize>("wh_model_categorize", text("modelId"), opt_text("categoryId")),
      task<&wh_model_fabrics_define>("wh_model_fabrics_define", text("modelId"), records<WhModelFabricRowInput>("rows")),
      task<&wh_model_variants_define>("wh_model_variants_define", text("modelId"), text_list("variantIds")),
      task<&wh_fabric_create>("wh_fabric_create", record<WhFabricInput>("input")),
      task<&wh_fabric_update>("wh_fabric_update", text("fabricId"), opt_text("name"), opt_text("parentId"),
                              opt_text("priceGroup")),
      task<&wh_fabric_delete>("wh_fabric_delete", text("fabricId")),
      task<&wh_fabric_variant_create>("wh_fabric_variant_create", record<WhFabricVariantInput>("input")),
      task<&wh_fabric_variant_update>("wh_fabric_variant_update", text("variantId"), opt_text("exactColor")),
      task<&wh_category_create>("wh_category_create", text("name"), opt_text("parentId")),
      task<&wh_category_update>("wh_category_update", text("categoryId"), opt_text("parentId"), opt_text("name")),
      task<&wh_category_delete>("wh_category_delete", text("categoryId")),
      task<&wh_company_catalog_publish>("wh_company_catalog_publish", json_value("catalog")),
      task<&wh_company_catalog_delete>("wh_company_catalog_delete", text("firmId")),
      // Warehouse: price-list and fabric-group imports
      task<&wh_price_list_mapping_set>("wh_price_list_mapping_set", record<PriceListMappingSetInput>("input")),
      task<&wh_price_list_template_import>("wh_price_list_template_import",
                                           record<PriceListTemplateImportInput>("input")),
      task<&wh_price_list_stage_from_file>("wh_price_list_stage_from_file", record<PriceListStageFileInput>("input")),
      task<&wh_price_list_confirm>("wh_price_list_confirm", text("importId")),
      task<&wh_price_list_publish>("wh_price_list_publish", text("importId")),
      task<&wh_price_list_void>("wh_price_list_void", text("importId"), opt_text("reason")),
      task<&wh_fabric_group_import_stage>("wh_fabric_group_import_stage", record<FabricGroupImportInput>("input")),
      task<&wh_fabric_group_import_from_file>("wh_fabric_group_import_from_file",
                                              record<FabricGroupImportInput>("input")),
      task<&wh_fabric_group_import_confirm>("wh_fabric_group_import_confirm",
                                            record<FabricGroupImportPhaseInput>("input")),
      task<&wh_fabric_group_import_abort>("wh_fabric_group_import_abort", record<FabricGroupImportPhaseInput>("input")),
      // Image and model files, answered in place
      in_place<&images_root>("images_root"),
      in_place<&hendrak_images_root>("hendrak_images_root"),
      in_place<&zelt_images_root>("zelt_images_root"),
      in_place<&glb_elements>("glb_elements", text("family")),
      in_place<image_upload_now>("image_upload", text("filename"), text("dataBase64")),
  };
  // The vector converts to a span, which points at the rows and copies none. This holds only
  // because the vector is static and const: a local one would be gone at the return, and one that
  // grew later could move its rows away from under a span handed out earlier.
  return rows;
}

// The first call builds the table and later ones reuse it, so a call costs no new rows. The bool
// of dispatch goes back unchanged, and program_builder passes it on to the shell in the same way.
bool invoke_handler(Call& call) { return dispatch(command_table(), call); }

}  // namespace brovask
