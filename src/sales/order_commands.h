#pragma once
// Placing and cancelling orders. Both check the caller's orders permission
// first, then their arguments in a fixed order (the first failure is the
// answer), and publish the fact themselves.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "base/error.h"
#include "base/json_read.h"
#include "outbox/publish.h"
#include "state/app_state.h"

namespace brovask {

struct OrderLineInput {
  std::string productId;
  std::uint64_t qty = 0;
  double unitPrice = 0;
};

// The `input` argument of create_order. Read by the strict record rules, so
// a field given twice refuses the call.
struct CreateOrderInput {
  std::string customerEmail;
  double amount = 0;
  std::string currency;
  std::string requestId;
  std::optional<std::vector<OrderLineInput>> lines;  // absent or null: no lines
};

template <>
struct JsonRecord<OrderLineInput> {
  static constexpr std::string_view name = "OrderLineInput";
  static constexpr auto fields = std::tuple{
      json_field("productId", &OrderLineInput::productId),
      json_field("qty", &OrderLineInput::qty),
      json_field("unitPrice", &OrderLineInput::unitPrice),
  };
};

template <>
struct JsonRecord<CreateOrderInput> {
  static constexpr std::string_view name = "CreateOrderInput";
  static constexpr auto fields = std::tuple{
      json_field("customerEmail", &CreateOrderInput::customerEmail),
      json_field("amount", &CreateOrderInput::amount),
      json_field("currency", &CreateOrderInput::currency),
      json_field("requestId", &CreateOrderInput::requestId),
      json_field("lines", &CreateOrderInput::lines),
  };
};

// Publishes orders.order.created under the trimmed request id (message id,
// order id and the receipt's dataId); a repeat of the id publishes nothing
// and is answered from the stored message.
Result<CommandReceipt> create_order(AppState& state, CreateOrderInput input);

// Publishes orders.order.cancelled with the trimmed order id and reason; the
// order is not looked up.
Result<CommandReceipt> cancel_order(AppState& state, std::string orderId, std::string reason);

}  // namespace brovask
