// The program's command table against the page's contract: every row has a
// name of the contract, its mode, and decodes its first argument first.
#include <future>
#include <set>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "commands/dispatcher.h"
#include "state/app_state.h"

namespace brovask {
namespace {

// One expected row, written out by hand so that a change in the program's table shows up as a
// difference instead of changing both sides at once.
struct ContractRow {
  std::string_view name;
  CommandMode mode;
  // Both tests compare with this key, so it has to be a required argument: the decode test leaves
  // it out and expects an error that names it.
  std::string_view first_key;  // empty: the command takes no named argument
};

// One-letter names keep the rows below short enough to set several on a line. T marks commands run
// as tasks, P those run in place.
constexpr CommandMode T = CommandMode::Task;
constexpr CommandMode P = CommandMode::InPlace;

// Order has no meaning here, because rows are looked up by name. A new command needs a row here as
// well as in the program's table, or the first test stops at it.
constexpr ContractRow kContract[] = {
    {"snapshot", T, ""}, {"app_info", T, ""}, {"check_for_update", T, ""}, {"install_update", T, ""},
    {"notify_update_available", T, "version"}, {"command_discard", T, "id"}, {"command_retry", T, "id"},
    {"commands_list", T, ""}, {"sync_active_tenant", T, "tenantId"}, {"account_ban", T, "userId"},
    {"account_create", T, "input"}, {"account_remove", T, "userId"}, {"account_revoke_sessions", T, "userId"},
    {"account_set_role", T, "userId"}, {"account_unban", T, "userId"}, {"auth_needs_setup", T, ""},
    {"auth_setup", T, "username"}, {"auth_sign_in", T, "username"}, {"auth_sign_out", T, ""},
    {"auth_state", T, ""}, {"my_tenants", T, ""}, {"switch_tenant", T, "tenantId"},
    {"tenant_assign", T, "tenantId"}, {"tenant_create", T, "input"}, {"tenant_delete", T, "tenantId"},
    {"tenant_unassign", T, "tenantId"}, {"cancel_order", T, "orderId"}, {"create_deal", T, "input"},
    {"create_order", T, "input"}, {"document_download", T, "documentId"}, {"document_open", T, "documentId"},
    {"generate_document", T, "dealId"}, {"set_numbering_config", T, "input"}, {"glb_elements", P, "family"},
    {"image_upload", P, "filename"}, {"images_root", P, ""}, {"zelt_images_root", P, ""},
    {"hendrak_images_root", P, ""}, {"wh_category_create", T, "name"}, {"wh_category_delete", T, "categoryId"},
    {"wh_category_update", T, "categoryId"}, {"wh_company_catalog_delete", T, "firmId"},
    {"wh_company_catalog_publish", T, "catalog"}, {"wh_fabric_create", T, "input"},
    {"wh_fabric_delete", T, "fabricId"}, {"wh_fabric_update", T, "fabricId"},
    {"wh_fabric_variant_create", T, "input"}, {"wh_fabric_variant_update", T, "variantId"},
    {"wh_firm_update", T, "firmId"}, {"wh_model_categorize", T, "modelId"}, {"wh_model_create", T, "input"},
    {"wh_model_fabrics_define", T, "modelId"}, {"wh_model_update", T, "modelId"},
    {"wh_model_variants_define", T, "modelId"}, {"wh_product_categorize", T, "productId"},
    {"wh_product_composition_set", T, "productId"}, {"wh_product_create", T, "input"},
    {"wh_product_delete", T, "productId"}, {"wh_product_patch", T, "productId"},
    {"wh_assortment_assign", T, "productId"}, {"wh_assortment_revoke", T, "productId"},
    {"wh_discount_code_create", T, "code"}, {"wh_discount_code_revoke", T, "codeId"},
    {"wh_fabric_group_import_abort", T, "input"}, {"wh_fabric_group_import_confirm", T, "input"},
    {"wh_fabric_group_import_from_file", T, "input"}, {"wh_fabric_group_import_stage", T, "input"},
    {"wh_firm_create", T, "input"}, {"wh_firm_price_profile_set", T, "firmId"}, {"wh_our_price_set", T, "rowId"},
    {"wh_price_config_set", T, ""}, {"wh_price_list_confirm", T, "importId"},
    {"wh_price_list_mapping_set", T, "input"}, {"wh_price_list_publish", T, "importId"},
    {"wh_price_list_stage_from_file", T, "input"}, {"wh_price_list_template_import", T, "input"},
    {"wh_price_list_void", T, "importId"}, {"wh_price_row_promo_set", T, "rowId"},
    {"wh_price_row_surcharge_set", T, "rowId"}, {"wh_price_set", T, "productId"},
    {"wh_producer_fabric_price_set", T, "firmId"}, {"wh_stock_adjust", T, "productId"},
    {"wh_stock_count_complete", T, "countId"}, {"wh_stock_damage_report", T, "productId"},
    {"wh_stock_receive", T, "productId"}, {"wh_stock_reoffer_report", T, "productId"},
    {"wh_stock_resale_report", T, "productId"}, {"wh_stock_return_report", T, "productId"},
    {"wh_stock_stale_report", T, "productId"}, {"wh_transfer_request", T, "magazine"},
};

// Linear search that returns the first match, or null for a name outside the contract. The pointer
// refers to static storage, so callers may keep it.
const ContractRow* contract_row(std::string_view name) {
  for (const auto& row : kContract)
    if (row.name == name) return &row;
  return nullptr;
}

// Walks the program's table and looks up each entry in the contract, so the comparison runs from
// the table to the contract.
TEST(CommandTable, EveryRowIsInTheContractOnceWithItsMode) {
  // The views point at the names held by the table's entries, so no text is copied.
  std::set<std::string_view> seen;
  for (const auto& entry : command_table()) {
    const ContractRow* row = contract_row(entry.name);
    // This has to be an ASSERT, since the next line reads through the pointer.
    ASSERT_NE(row, nullptr) << entry.name << " is not a command of the page";
    EXPECT_EQ(entry.mode, row->mode) << entry.name;
    // The insert reports false when the name is already in the set, which is how a second row for
    // one command is noticed.
    EXPECT_TRUE(seen.insert(entry.name).second) << entry.name << " has two rows";
  }
}

// Calls each handler with an empty argument object. If the handler ran before decoding, or another
// argument were decoded first, the error text would differ from the expected one.
TEST(CommandTable, RowsDecodeTheirFirstArgumentBeforeTheHandlerRuns) {
  auto state = std::make_shared<AppState>();
  for (const auto& entry : command_table()) {
    const ContractRow* row = contract_row(entry.name);
    // Commands without a named argument have nothing to miss, so an empty object would let their
    // handlers run against the bare state. Names outside the contract are left to the test above.
    if (!row || row->first_key.empty()) continue;
    // A fresh promise for each row, because a promise can be fulfilled once.
    std::promise<Result<nlohmann::json>> answered;
    auto future = answered.get_future();
    // The reply captures the promise by reference, so the wait on the future below has to come
    // before this iteration ends.
    Call call{std::string(entry.name), nlohmann::json::object(), "main", state,
              [&](Result<Answer> r) { answered.set_value(answer_value(std::move(r))); }};
    ASSERT_TRUE(invoke_handler(call));
    auto answer = future.get();
    ASSERT_FALSE(answer.has_value()) << entry.name;
    const std::string name(entry.name), key(row->first_key);
    // The whole text is compared. For cancel_order it reads: invalid args `orderId` for command
    // `cancel_order`: command cancel_order missing required key orderId.
    EXPECT_EQ(answer.error().message, "invalid args `" + key + "` for command `" + name + "`: command " + name +
                                          " missing required key " + key);
  }
}

}  // namespace
}  // namespace brovask
