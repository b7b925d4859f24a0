#pragma once
// Stock receipt, adjustment and inventory counts. Identifiers travel
// trimmed, as the caller wrote them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "outbox/publish.h"
#include "state/app_state.h"

namespace brovask {

// One line of a count; the positional form is [productId, qty].
struct CountLine {
  std::string product_id;
  std::int64_t qty = 0;
};
Result<CountLine> read_record(const nlohmann::json& value, std::type_identity<CountLine>);

// warehouse.stock.receive: `reference` left out when blank.
Result<nlohmann::json> stock_receive_data(std::string_view product_id, std::int64_t qty,
                                          const std::optional<std::string>& reference);
// warehouse.stock.adjust.
Result<nlohmann::json> stock_adjust_data(std::string_view product_id, std::int64_t delta, std::string_view reason);
// warehouse.stock.count.complete: the lines in their order, duplicates kept.
Result<nlohmann::json> stock_count_data(std::string_view count_id, const std::vector<CountLine>& counted);

Result<CommandReceipt> wh_stock_receive(AppState& state, std::string product_id, std::int64_t qty,
                                        std::optional<std::string> reference);
Result<CommandReceipt> wh_stock_adjust(AppState& state, std::string product_id, std::int64_t delta,
                                       std::string reason);
Result<CommandReceipt> wh_stock_count_complete(AppState& state, std::string count_id, std::vector<CountLine> counted);

}  // namespace brovask
