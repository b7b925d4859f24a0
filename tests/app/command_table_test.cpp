// The program's command table against the page's contract: every row has a
// name of the contract, its mode, and decodes the contract's keys in order.
#include <future>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "app/command_table.h"
#include "state/app_state.h"
#include "support/golden.h"

namespace brovask {
namespace {

// One command as the page expects it. The views point at string literals, so rows can be copied
// and their keys handed out without any lifetime concern.
struct ContractRow {
  std::string_view name;
  CommandMode mode;
  // The named arguments in decoding order; "?" ends an optional one.
  std::vector<std::string_view> keys;

  // The key whose absence refuses the call first; empty when none is required.
  std::string_view first_required() const {
    // Only the first key is looked at, because decoding goes in order and stops at the first
    // missing one. The empty test must come before keys[0] is read. For {"productId", "buyer?",
    // "price?"} the result is "productId"; for a row that starts with "transportMode?" it is
    // empty.
    return keys.empty() || keys[0].ends_with('?') ? std::string_view() : keys[0];
  }
};

constexpr CommandMode T = CommandMode::Task;
constexpr CommandMode P = CommandMode::InPlace;

// The page's commands, in the order of the page's contract.
const ContractRow kContract[] = {
    {"snapshot", T, {}},
    {"app_info", T, {}},
    {"check_for_update", T, {}},
    {"install_update", T, {}},
    {"notify_update_available", T, {"version"}},
    {"command_discard", T, {"id"}},
    {"command_retry", T, {"id"}},
    {"commands_list", T, {}},
    {"sync_active_tenant", T, {"tenantId"}},
    {"account_ban", T, {"userId", "reason"}},
    {"account_create", T, {"input"}},
    {"account_remove", T, {"userId"}},
    {"account_revoke_sessions", T, {"userId"}},
    {"account_set_role", T, {"userId", "role"}},
    {"account_unban", T, {"userId"}},
    {"auth_needs_setup", T, {}},
    {"auth_setup", T, {"username", "name", "password", "pin"}},
    {"auth_sign_in", T, {"username", "pin"}},
    {"auth_sign_out", T, {}},
    {"auth_state", T, {}},
    {"my_tenants", T, {}},
    {"switch_tenant", T, {"tenantId"}},
    {"tenant_assign", T, {"tenantId", "userId", "role"}},
    {"tenant_create", T, {"input"}},
    {"tenant_delete", T, {"tenantId"}},
    {"tenant_unassign", T, {"tenantId", "userId"}},
    {"cancel_order", T, {"orderId", "reason"}},
    {"create_deal", T, {"input"}},
    {"create_order", T, {"input"}},
    {"document_download", T, {"documentId"}},
    {"document_open", T, {"documentId"}},
    {"generate_document", T, {"dealId", "docType"}},
    {"set_numbering_config", T, {"input"}},
    {"glb_elements", P, {"family"}},
    {"image_upload", P, {"filename", "dataBase64"}},
    {"images_root", P, {}},
    {"zelt_images_root", P, {}},
    {"hendrak_images_root", P, {}},
    {"wh_category_create", T, {"name", "parentId?"}},
    {"wh_category_delete", T, {"categoryId"}},
    {"wh_category_update", T, {"categoryId", "parentId?", "name?"}},
    {"wh_company_catalog_delete", T, {"firmId"}},
    {"wh_company_catalog_publish", T, {"catalog"}},
    {"wh_fabric_create", T, {"input"}},
    {"wh_fabric_delete", T, {"fabricId"}},
    {"wh_fabric_update", T, {"fabricId", "name?", "parentId?", "priceGroup?"}},
    {"wh_fabric_variant_create", T, {"input"}},
    {"wh_fabric_variant_update", T, {"variantId", "exactColor?"}},
    {"wh_firm_update", T, {"firmId", "name"}},
    {"wh_model_categorize", T, {"modelId", "categoryId?"}},
    {"wh_model_create", T, {"input"}},
    {"wh_model_fabrics_define", T, {"modelId", "rows"}},
    {"wh_model_update", T, {"modelId", "images?"}},
    {"wh_model_variants_define", T, {"modelId", "variantIds"}},
    {"wh_product_categorize", T, {"productId", "categoryId"}},
    {"wh_product_composition_set", T, {"productId", "modules"}},
    {"wh_product_create", T, {"input"}},
    {"wh_product_delete", T, {"productId", "reason"}},
    {"wh_product_patch", T, {"productId", "name?", "description?", "fullDescription?", "categoryId?", "leadTimeDays?", "firmId?", "pricing?"}},
    {"wh_assortment_assign", T, {"productId", "magazine"}},
    {"wh_assortment_revoke", T, {"productId", "magazine"}},
    {"wh_discount_code_create", T, {"code", "kind", "value", "validTo?", "createdBy?"}},
    {"wh_discount_code_revoke", T, {"codeId", "reason?"}},
    {"wh_fabric_group_import_abort", T, {"input"}},
    {"wh_fabric_group_import_confirm", T, {"input"}},
    {"wh_fabric_group_import_from_file", T, {"input"}},
    {"wh_fabric_group_import_stage", T, {"input"}},
    {"wh_firm_create", T, {"input"}},
    {"wh_firm_price_profile_set", T, {"firmId", "transportSource?", "transportValue?", "markupPct?", "vatPct?", "promoPct?", "doublingCount?", "bgnPeg?"}},
    {"wh_our_price_set", T, {"rowId", "ourPrice"}},
    {"wh_price_config_set", T, {"transportMode?", "transportValue?", "markupPct?", "vatPct?", "promoPct?"}},
    {"wh_price_list_confirm", T, {"importId"}},
    {"wh_price_list_mapping_set", T, {"input"}},
    {"wh_price_list_publish", T, {"importId"}},
    {"wh_price_list_stage_from_file", T, {"input"}},
    {"wh_price_list_template_import", T, {"input"}},
    {"wh_price_list_void", T, {"importId", "reason?"}},
    {"wh_price_row_promo_set", T, {"rowId", "promo"}},
    {"wh_price_row_surcharge_set", T, {"rowId", "surchargePct?"}},
    {"wh_price_set", T, {"productId", "price", "currency"}},
    {"wh_producer_fabric_price_set", T, {"firmId", "fabricId", "group", "priceEur?"}},
    {"wh_stock_adjust", T, {"productId", "delta", "reason"}},
    {"wh_stock_count_complete", T, {"countId", "counted"}},
    {"wh_stock_damage_report", T, {"productId", "description", "reportedBy?"}},
    {"wh_stock_receive", T, {"productId", "qty", "reference?"}},
    {"wh_stock_reoffer_report", T, {"productId", "outcome", "note?"}},
    {"wh_stock_resale_report", T, {"productId", "buyer?", "price?"}},
    {"wh_stock_return_report", T, {"productId", "reason", "returnedBy?"}},
    {"wh_stock_stale_report", T, {"productId", "reason", "reportedBy?"}},
    {"wh_transfer_request", T, {"magazine", "productId", "qty"}},
};

// Finds a row by exact name, with a null pointer for an unknown command, which callers must test
// before use. The pointer leads into the static array, so it stays valid for the whole run.
const ContractRow* contract_row(std::string_view name) {
  for (const auto& row : kContract)
    if (row.name == name) return &row;
  return nullptr;
}

// Drops the optional mark, which exists only in this table: "parentId?" becomes "parentId", and
// "name" comes back unchanged. The result is a view into the same literal.
std::string_view bare_key(std::string_view key) { return key.ends_with('?') ? key.substr(0, key.size() - 1) : key; }

// Walks from the program's table to the contract, not the other way round: a row must be known,
// have the agreed mode and appear once.
TEST(CommandTable, EveryRowIsInTheContractOnceWithItsMode) {
  std::set<std::string_view> seen;
  for (const auto& entry : command_table()) {
    const ContractRow* row = contract_row(entry.name);
    // This has to stop the test, since the next line reads through the pointer.
    ASSERT_NE(row, nullptr) << entry.name << " is not a command of the page";
    EXPECT_EQ(entry.mode, row->mode) << entry.name;
    // insert reports false in `second` when the name was already there, which is how a repeated
    // row shows up.
    EXPECT_TRUE(seen.insert(entry.name).second) << entry.name << " has two rows";
  }
}

// Calls each command that starts with a required key with no arguments at all and expects the
// decoder's refusal, word for word. A handler that began its work before decoding would give some
// other answer.
TEST(CommandTable, RowsDecodeTheirFirstArgumentBeforeTheHandlerRuns) {
  auto state = std::make_shared<AppState>();
  for (const auto& entry : command_table()) {
    const ContractRow* row = contract_row(entry.name);
    // Commands without a leading required key are skipped: an empty argument object would not be
    // refused on their first key, so their handlers could really run. Names outside the contract
    // are reported by the test above.
    if (!row || row->first_required().empty()) continue;
    // A fresh promise for each command, because a promise takes a value only once; a handler that
    // answered twice would make set_value throw.
    std::promise<Result<nlohmann::json>> answered;
    auto future = answered.get_future();
    // The callback holds `answered` by reference, so the promise must outlive the answer. Waiting
    // on the future within the same iteration ensures that.
    Call call{std::string(entry.name), nlohmann::json::object(), "main", state,
              [&](Result<Answer> r) { answered.set_value(answer_value(std::move(r))); }};
    // Checked before waiting, because get() would block for good if the call was not taken up and
    // no answer ever came.
    ASSERT_TRUE(invoke_handler(call));
    auto answer = future.get();
    // The error may be read only when there is no value, so a call that succeeds ends the test
    // here.
    ASSERT_FALSE(answer.has_value()) << entry.name;
    const std::string name(entry.name), key(row->first_required());
    // For command_discard the whole text is "invalid args `id` for command `command_discard`:
    // command command_discard missing required key id". The key and the command each appear twice,
    // so a change of wording in either half fails here.
    EXPECT_EQ(answer.error().message, "invalid args `" + key + "` for command `" + name + "`: command " + name +
                                          " missing required key " + key);
  }
}

// The page's client and the program agree on every command's argument keys
// through one file, [[command, [keys…]], …]: written from the contract, and
// every row of the program decodes exactly the keys the contract gives it,
// in that order.
TEST(CommandTable, RowsDecodeTheContractsKeysInOrderAndTheGoldenFileHoldsTheContract) {
  for (const auto& entry : command_table()) {
    const ContractRow* row = contract_row(entry.name);
    // Without a contract row there is nothing to compare with; the first test already fails for
    // such a name.
    if (!row) continue;
    std::vector<std::string_view> keys;
    for (auto key : row->keys) keys.push_back(bare_key(key));
    // Vector equality covers number, spelling and order together. For wh_category_update the row
    // must list categoryId, parentId, name; swapping the last two fails. Whether a key is optional
    // is not compared, as the marks were removed.
    EXPECT_EQ(entry.keys, keys) << entry.name;
  }

  // The outer array is put together by hand so that each command gets a line of its own, while
  // dump() keeps the row itself compact, as in ["wh_category_create",["name","parentId"]].
  std::string text = "[";
  for (std::size_t i = 0; i < std::size(kContract); ++i) {
    // Made an array explicitly, because a default json value is null: a command without keys must
    // be written as ["snapshot",[]].
    nlohmann::json keys = nlohmann::json::array();
    for (auto key : kContract[i].keys) keys.push_back(bare_key(key));
    const nlohmann::json row = nlohmann::json::array({kContract[i].name, std::move(keys)});
    // The separator goes before the row, so the first gets only a line break and no comma is left
    // after the last.
    text += (i ? ",\n" : "\n") + row.dump();
  }
  text += "\n]";
  // The text comes from kContract alone, in its order. Adding, renaming or moving a row there
  // changes the text, so the golden file has to change with it.
  test::expect_golden("tests/commands/golden/command_table.json", text);
}

}  // namespace
}  // namespace brovask
