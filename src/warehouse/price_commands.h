#pragma once
// Single prices: a product's list price, a price row's own price, promotion
// flag and surcharge, and a producer's price group and euro price for a
// fabric. Identifiers travel trimmed, as the caller wrote them.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "outbox/publish.h"
#include "state/app_state.h"

namespace brovask {

// warehouse.price.set: `price` non-negative and sent as passed; `currency`
// untrimmed, three ASCII capitals.
Result<nlohmann::json> price_set_data(std::string_view product_id, double price, std::string_view currency);
// warehouse.our.price.set: `ourPrice` non-negative.
Result<nlohmann::json> our_price_set_data(std::string_view row_id, double our_price);
// warehouse.price.row.promo.set.
Result<nlohmann::json> price_row_promo_set_data(std::string_view row_id, bool promo);
// warehouse.price.row.surcharge.set: `surchargePct` always present, null when
// not given; its bounds are the schema's.
Result<nlohmann::json> price_row_surcharge_set_data(std::string_view row_id, std::optional<double> surcharge_pct);
// warehouse.producer.fabric.price.set: `group` trimmed, at most 8 bytes,
// null when empty; `priceEur` 0-100000, sent as a two-decimal text.
Result<nlohmann::json> producer_fabric_price_set_data(std::string_view firm_id, std::string_view fabric_id,
                                                      std::string_view group, std::optional<double> price_eur);

Result<CommandReceipt> wh_price_set(AppState& state, std::string product_id, double price, std::string currency);
Result<CommandReceipt> wh_our_price_set(AppState& state, std::string row_id, double our_price);
Result<CommandReceipt> wh_price_row_promo_set(AppState& state, std::string row_id, bool promo);
Result<CommandReceipt> wh_price_row_surcharge_set(AppState& state, std::string row_id,
                                                  std::optional<double> surcharge_pct);
Result<CommandReceipt> wh_producer_fabric_price_set(AppState& state, std::string firm_id, std::string fabric_id,
                                                    std::string group, std::optional<double> price_eur);

}  // namespace brovask
