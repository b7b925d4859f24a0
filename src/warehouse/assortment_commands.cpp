/*
 * Checks the input of the assortment and transfer commands and turns it into the JSON that is
 * published. Each builder stops at its first failed check and returns that error. The handlers
 * pass the builder's result, data or error, straight to wh::publish_warehouse with their topic.
 * Assign and revoke share one builder and differ in the topic alone.
 */
#include "warehouse/assortment_commands.h"

#include "base/uuid.h"
#include "warehouse/frame.h"
#include "warehouse/texts.h"

namespace brovask {

using nlohmann::json;

namespace {

Result<std::string> shop(std::string_view magazine) {
  // Trimming comes before the empty test, so a shop of nothing but spaces is refused like an empty
  // one.
  std::string t = wh::trimmed(magazine);
  if (t.empty()) return fail(wh_text::required("magazine"));
  return t;
}

}  // namespace

Result<json> assortment_data(std::string_view product_id, std::string_view magazine) {
  auto product = wh::id_as_given("productId", product_id);
  if (!product) return std::unexpected(product.error());
  auto to = shop(magazine);
  if (!to) return std::unexpected(to.error());
  return json{{"productId", *product}, {"magazine", *to}};
}

// The shop is checked before the product, the reverse of assortment_data, which decides the error
// reported when both are bad.
Result<json> transfer_request_data(std::string_view magazine, std::string_view product_id, std::int64_t qty) {
  auto to = shop(magazine);
  if (!to) return std::unexpected(to.error());
  auto product = wh::id_as_given("productId", product_id);
  if (!product) return std::unexpected(product.error());
  // Zero and negative quantities fail and 1 is the smallest accepted; no upper limit is set here.
  if (qty <= 0) return fail(std::string(wh_text::kTransferQty));
  // The id is drawn after the checks, and anew on each call, so repeating a request yields a
  // different transferId.
  auto transfer = new_uuid_text();
  if (!transfer) return std::unexpected(transfer.error());
  json line = {{"productId", *product}, {"qty", qty}};
  return json{{"magazine", *to}, {"transferId", *transfer}, {"lines", json::array({std::move(line)})}};
}

Result<CommandReceipt> wh_assortment_assign(AppState& state, std::string product_id, std::string magazine) {
  return wh::publish_warehouse(state, Topic::WarehouseAssortmentAssign, assortment_data(product_id, magazine));
}

Result<CommandReceipt> wh_assortment_revoke(AppState& state, std::string product_id, std::string magazine) {
  return wh::publish_warehouse(state, Topic::WarehouseAssortmentRevoke, assortment_data(product_id, magazine));
}

Result<CommandReceipt> wh_transfer_request(AppState& state, std::string magazine, std::string product_id,
                                           std::int64_t qty) {
  return wh::publish_warehouse(state, Topic::WarehouseTransferRequest, transfer_request_data(magazine, product_id, qty));
}

}  // namespace brovask
