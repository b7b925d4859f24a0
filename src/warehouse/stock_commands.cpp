/*
 * Checks and publishes stock movements: goods received, manual corrections and finished inventory
 * counts. The three builders differ mainly in the sign they allow: a receipt must be above zero, a
 * correction may go either way but not be zero, and a counted quantity may be zero. The current
 * stock is not consulted here, so a correction larger than the stock is not noticed at this stage.
 */
#include "warehouse/stock_commands.h"

#include "base/record_read.h"
#include "warehouse/frame.h"
#include "warehouse/texts.h"

namespace brovask {

using nlohmann::json;

// The fields are read in the order productId, qty, which the positional form depends on.
Result<CountLine> read_record(const json& value, std::type_identity<CountLine>) {
  CountLine out;
  FieldReader r(value, "CountLine");
  r.required("productId", out.product_id).required("qty", out.qty);
  return r.finish(std::move(out));
}

Result<json> stock_receive_data(std::string_view product_id, std::int64_t qty, const std::optional<std::string>& reference) {
  auto product = wh::id_as_given("productId", product_id);
  if (!product) return std::unexpected(product.error());
  if (qty <= 0) return fail(std::string(wh_text::kReceiptQty));
  json data = {{"productId", *product}, {"qty", qty}};
  wh::put_given(data, "reference", wh::left_out(reference));
  return data;
}

Result<json> stock_adjust_data(std::string_view product_id, std::int64_t delta, std::string_view reason) {
  auto product = wh::id_as_given("productId", product_id);
  if (!product) return std::unexpected(product.error());
  // The sign carries the direction: 3 and -3 both pass, while 0 would change nothing and is
  // refused.
  if (delta == 0) return fail(std::string(wh_text::kDeltaZero));
  auto why = wh::text_of_length("reason", reason, 3, 300);
  if (!why) return std::unexpected(why.error());
  return json{{"productId", *product}, {"delta", delta}, {"reason", *why}};
}

Result<json> stock_count_data(std::string_view count_id, const std::vector<CountLine>& counted) {
  auto count = wh::id_as_given("countId", count_id);
  if (!count) return std::unexpected(count.error());
  if (counted.empty()) return fail(std::string(wh_text::kCountedEmpty));
  json lines = json::array();
  // One bad line fails the whole count, and the lines gathered so far are discarded with it. Two
  // lines for the same product both go out; they are neither merged nor added up.
  for (const auto& line : counted) {
    auto product = wh::id_as_given("productId", line.product_id);
    if (!product) return std::unexpected(product.error());
    // Zero is a valid result, meaning that the product was counted and none was found.
    if (line.qty < 0) return fail(std::string(wh_text::kCountedQtyNegative));
    lines.push_back({{"productId", *product}, {"qty", line.qty}});
  }
  return json{{"countId", *count}, {"counted", std::move(lines)}};
}

Result<CommandReceipt> wh_stock_receive(AppState& state, std::string product_id, std::int64_t qty,
                                        std::optional<std::string> reference) {
  return wh::publish_warehouse(state, Topic::WarehouseStockReceive, stock_receive_data(product_id, qty, reference));
}

Result<CommandReceipt> wh_stock_adjust(AppState& state, std::string product_id, std::int64_t delta, std::string reason) {
  return wh::publish_warehouse(state, Topic::WarehouseStockAdjust, stock_adjust_data(product_id, delta, reason));
}

Result<CommandReceipt> wh_stock_count_complete(AppState& state, std::string count_id, std::vector<CountLine> counted) {
  return wh::publish_warehouse(state, Topic::WarehouseStockCountComplete, stock_count_data(count_id, counted));
}

}  // namespace brovask
