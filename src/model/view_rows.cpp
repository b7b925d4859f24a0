/*
 * Converts order statuses to and from their texts through one table indexed by the enum's value,
 * and builds the composite key of a producer fabric price.
 */
#include "model/view_rows.h"

#include <array>

namespace brovask {

namespace {
constexpr std::array<std::string_view, 4> kOrderStatusTexts = {"created", "confirmed", "cancelled", "completed"};
}  // namespace

std::string_view order_status_text(OrderStatus status) {
  const auto i = static_cast<std::size_t>(status);
  // A value outside the table, such as 7 cast to the enum, reads as "created" instead of indexing
  // past the end.
  return i < kOrderStatusTexts.size() ? kOrderStatusTexts[i] : kOrderStatusTexts[0];
}

std::optional<OrderStatus> order_status_from_text(std::string_view text) {
  for (std::size_t i = 0; i < kOrderStatusTexts.size(); ++i) {
    if (kOrderStatusTexts[i] == text) return static_cast<OrderStatus>(i);
  }
  return std::nullopt;
}

std::string producer_fabric_price_key(std::string_view firm_id, std::string_view fabric_id) {
  std::string key;
  key.reserve(firm_id.size() + 1 + fabric_id.size());
  key.append(firm_id).push_back(':');
  key.append(fabric_id);
  return key;
}

}  // namespace brovask
