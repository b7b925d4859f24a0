/*
 * Checks an order or a cancellation and publishes it as one message. create_order uses the
 * caller's request id both as the order's id and as the message id, which ties a repeated call to
 * the first one. cancel_order passes no message id. Prices arrive as floating-point numbers and
 * leave as text.
 */
#include "sales/order_commands.h"

#include <cmath>

#include "auth/account_commands.h"
#include "base/unicode.h"
#include "envelope/envelope.h"
#include "sales/sales_input.h"

namespace brovask {
namespace {

constexpr std::size_t kReasonMinChars = 3;
constexpr std::size_t kReasonMaxChars = 300;

// Finite and not below zero; negative zero passes.
bool is_non_negative(double value) { return std::isfinite(value) && !(value < 0); }

}  // namespace

Result<CommandReceipt> create_order(AppState& state, CreateOrderInput input) {
  if (auto allowed = require_orders_permission(state, "create"); !allowed) return std::unexpected(allowed.error());
  const std::string email = trimmed_text(input.customerEmail);
  if (!validate_email(email)) return fail("customerEmail is not a valid email");
  if (!is_non_negative(input.amount)) return fail("amount must be a non-negative number");
  if (!is_currency_code(input.currency)) return fail("currency must be a 3-letter uppercase ISO code");
  // Checked before the lines, so a call with a bad requestId and a bad line is told about the
  // requestId.
  const auto request_id = trimmed_uuid(input.requestId);
  if (!request_id) return fail("requestId is not a valid UUID");

  nlohmann::json lines = nlohmann::json::array();
  // Missing lines are treated as an empty list, and the message then carries "lines" as [].
  // value_or returns a copy that lives until the loop ends.
  for (const OrderLineInput& line : input.lines.value_or(std::vector<OrderLineInput>{})) {
    const auto product_id = trimmed_uuid(line.productId);
    if (!product_id) return fail("line productId is not a valid UUID");
    // qty is unsigned, so zero is the only value left to refuse.
    if (line.qty == 0) return fail("line qty must be a positive number");
    if (!is_non_negative(line.unitPrice)) return fail("line unitPrice must be a non-negative number");
    lines.push_back({{"productId", *product_id}, {"qty", line.qty}, {"unitPrice", two_decimal_text(line.unitPrice)}});
  }

  const nlohmann::json data = {
      {"amount", two_decimal_text(input.amount)},
      {"currency", input.currency},
      {"customerEmail", email},
      {"lines", std::move(lines)},
      {"orderId", *request_id},
  };
  // The id passed last is the message id and must stay equal to orderId in the data; with a fresh
  // id for each call, a retry would place the order again.
  auto receipt = publish_command(state, Topic::OrdersOrderCreated, data, std::nullopt, *request_id);
  if (!receipt) return receipt;
  // Set only once publishing has succeeded; a failed receipt has no value to write to.
  receipt->data_id = *request_id;
  return receipt;
}

Result<CommandReceipt> cancel_order(AppState& state, std::string orderId, std::string reason) {
  if (auto allowed = require_orders_permission(state, "cancel"); !allowed) return std::unexpected(allowed.error());
  const std::string why = trimmed_text(reason);
  // Counted after trimming, in Unicode scalar values: " ok " counts as 2 and is refused, while 3
  // and 300 themselves pass.
  const std::size_t chars = scalar_count(why);
  if (chars < kReasonMinChars || chars > kReasonMaxChars) return fail("reason must be 3-300 characters");
  // Tested after the reason, so when both are wrong the caller hears about the reason.
  const auto order_id = trimmed_uuid(orderId);
  if (!order_id) return fail("orderId is not a valid UUID");
  return bus_publish(state, Topic::OrdersOrderCancelled, {{"orderId", *order_id}, {"reason", why}});
}

}  // namespace brovask
