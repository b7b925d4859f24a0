#pragma once
// Recording a deal: the client, the priced lines and the totals of an order,
// published as the fact orders.deal.created. Amounts travel as the money
// strings the caller gave; nothing is computed or compared.
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "outbox/publish.h"
#include "state/app_state.h"

namespace brovask {

struct DealClientInput {
  std::string name;
  std::string address;
  std::optional<std::string> block;
  std::optional<std::string> entrance;
  std::optional<std::string> floor;
  std::optional<std::string> apartment;
  std::optional<std::string> gsm;
};

struct DealLineInput {
  std::string productId;
  std::int64_t qty = 0;
  std::string unitPrice;
  std::string discount;
  std::string lineTotal;
  std::optional<std::string> description;
  std::optional<std::string> fabric;
  std::optional<std::string> woodColor;
};

// The `input` argument of create_deal. A deal has no currency of its own: it
// is always euro.
struct CreateDealInput {
  std::string dealId;
  std::string orderId;
  std::string customerEmail;
  DealClientInput client;
  std::vector<DealLineInput> lines;
  std::string deposit;
  std::string subtotal;
  std::string discountTotal;
  std::string total;
};

Result<DealClientInput> read_record(const nlohmann::json& value, std::type_identity<DealClientInput>);
Result<DealLineInput> read_record(const nlohmann::json& value, std::type_identity<DealLineInput>);
Result<CreateDealInput> read_record(const nlohmann::json& value, std::type_identity<CreateDealInput>);

// The `lines` of the deal's data, in input order: productId, qty and the
// three amounts as given, the optional texts trimmed and only when not blank.
nlohmann::json deal_lines_data(const std::vector<DealLineInput>& lines);

Result<CommandReceipt> create_deal(AppState& state, CreateDealInput input);

}  // namespace brovask
