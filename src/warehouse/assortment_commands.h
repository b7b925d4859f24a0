#pragma once
// A shop's assortment and transfers from the warehouse to a shop. The shop
// (`magazine`) is a tenant id, sent trimmed and otherwise uninterpreted; the
// product id travels trimmed, as the caller wrote it.
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "outbox/publish.h"
#include "state/app_state.h"

namespace brovask {

// warehouse.assortment.assign and .revoke: the product, then the shop.
Result<nlohmann::json> assortment_data(std::string_view product_id, std::string_view magazine);
// warehouse.transfer.request: the shop, then the product, then a positive
// quantity; one line and a new transferId.
Result<nlohmann::json> transfer_request_data(std::string_view magazine, std::string_view product_id, std::int64_t qty);

Result<CommandReceipt> wh_assortment_assign(AppState& state, std::string product_id, std::string magazine);
Result<CommandReceipt> wh_assortment_revoke(AppState& state, std::string product_id, std::string magazine);
Result<CommandReceipt> wh_transfer_request(AppState& state, std::string magazine, std::string product_id,
                                           std::int64_t qty);

}  // namespace brovask
