// Stock, transfers, assortment, discount codes and prices.
#include <map>

#include "answer_rules.h"

namespace brovask::standin {
namespace {

using nlohmann::json;
using T = Topic;

// A missing key, text such as "5" and a fraction such as 5.0 all read as 0, so callers see no
// difference between a bad quantity and none.
std::int64_t int_of(const json& data, std::string_view key) {
  auto it = data.find(key);
  return it != data.end() && it->is_number_integer() ? it->get<std::int64_t>() : 0;
}

std::string missing_product(const std::string& id) { return "product " + id + " does not exist"; }

}  // namespace

Ruling rule_stock_receive(const FirmState& s, const Command& c) {
  const std::string id = text_of(c.data, "productId");
  if (!s.live_product(id)) return nothing(missing_product(id));
  return publish(T::WarehouseStockReceived, pick(c.data, T::WarehouseStockReceived));
}

// The delta is signed and checked against the central warehouse alone. With 3 in stock, -3 passes
// and leaves zero, while -4 is turned down.
Ruling rule_stock_adjust(const FirmState& s, const Command& c) {
  const std::string id = text_of(c.data, "productId");
  if (!s.live_product(id)) return nothing(missing_product(id));
  const std::int64_t have = s.stock_at(id, kCentralWarehouse);
  if (have + int_of(c.data, "delta") < 0)
    return nothing("an adjustment of " + std::to_string(int_of(c.data, "delta")) + " would leave " + id +
                   " below zero (" + std::to_string(have) + " in stock)");
  return publish(T::WarehouseStockAdjusted, pick(c.data, T::WarehouseStockAdjusted));
}

// A count becomes its corrections, and each correction a stock adjustment
// (the movement history shows those).
Ruling rule_stock_count(const FirmState& s, const Command& c) {
  // A product listed twice keeps its last quantity; the lines are not added up as in
  // rule_transfer. One unknown product stops the whole count before any fact is built, and
  // products not listed keep their stock.
  std::map<std::string, std::int64_t> counted;
  for (const json& line : c.data.value("counted", json::array())) {
    const std::string id = text_of(line, "productId");
    if (!s.live_product(id)) return nothing(missing_product(id));
    counted[id] = int_of(line, "qty");
  }
  json corrections = json::array();
  Ruling ruling;
  for (const auto& [id, qty] : counted) {
    // The correction is what was counted less what the books say: 7 counted against 10 on record
    // gives -3. Equal figures need no adjustment and are passed over.
    const std::int64_t delta = qty - s.stock_at(id, kCentralWarehouse);
    if (delta == 0) continue;
    corrections.push_back({{"productId", id}, {"delta", delta}});
    ruling.facts.push_back({T::WarehouseStockAdjusted, json{{"productId", id}, {"delta", delta}, {"reason", "inventory count"}}});
  }
  // The completed count must come before its adjustments, but its corrections are known only after
  // the loop, hence the insert at the front. A count that finds no difference still publishes this
  // fact, with an empty list.
  ruling.facts.insert(ruling.facts.begin(), AnswerFact{T::WarehouseStockCountCompleted,
                                                       json{{"countId", text_of(c.data, "countId")}, {"corrections", corrections}}});
  return ruling;
}

Ruling rule_stock_report(const FirmState& s, const Command& c) {
  static const std::map<std::string, Topic, std::less<>> facts = {
      {"warehouse.stock.return.report", T::WarehouseStockReturned},
      {"warehouse.stock.damage.report", T::WarehouseStockDamaged},
      {"warehouse.stock.stale.report", T::WarehouseStockStaleMarked},
      {"warehouse.stock.resale.report", T::WarehouseStockResold},
  };
  const std::string id = text_of(c.data, "productId");
  if (!s.live_product(id)) return nothing(missing_product(id));
  // at() throws for a topic outside the table, so this rule must be called only for the four
  // topics listed above; a fifth report needs its entry here.
  const Topic topic = facts.at(c.topic);
  json fact = pick(c.data, topic);
  // The price is optional in these reports and is put into money form only when the fact has one.
  if (auto it = fact.find("price"); it != fact.end()) *it = money(*it);
  return publish(topic, std::move(fact));
}

Ruling rule_stock_reoffer(const FirmState& s, const Command& c) {
  const std::string id = text_of(c.data, "productId");
  const ProductRecord* product = s.live_product(id);
  if (!product) return nothing(missing_product(id));
  // The status is empty for ordinary stock, and only a product that has one can be offered again.
  // The old value travels in the fact as previousStatus.
  if (!product->status) return nothing("product " + id + " is not returned, damaged or stale");
  json fact = pick(c.data, T::WarehouseStockReoffered);
  fact["previousStatus"] = *product->status;
  return publish(T::WarehouseStockReoffered, std::move(fact));
}

Ruling rule_transfer(const FirmState& s, const Command& c) {
  // Quantities are added up per product before the stock is checked. Two lines of 3 and 4 against
  // 5 in the warehouse ask for 7 and are refused, though each line alone would fit. Asking for
  // exactly what is there passes.
  std::map<std::string, std::int64_t> wanted;
  for (const json& line : c.data.value("lines", json::array())) {
    const std::string id = text_of(line, "productId");
    if (!s.live_product(id)) return refuse(missing_product(id));
    wanted[id] += int_of(line, "qty");
  }
  for (const auto& [id, qty] : wanted) {
    const std::int64_t have = s.stock_at(id, kCentralWarehouse);
    if (qty > have)
      return refuse("insufficient stock of product " + id + ": " + std::to_string(have) + " in the warehouse, " +
                    std::to_string(qty) + " requested");
  }
  return publish(T::WarehouseStockDispatched, pick(c.data, T::WarehouseStockDispatched));
}

Ruling rule_assortment_assign(const FirmState& s, const Command& c) {
  const std::string id = text_of(c.data, "productId");
  const ProductRecord* product = s.live_product(id);
  if (!product) return nothing(missing_product(id));
  json fact = pick(c.data, T::WarehouseAssortmentAssigned);
  // The price is taken from the firm's product record, whatever the command says, and is "0.00"
  // for a product that has none yet.
  fact["price"] = product->price.value_or("0.00");
  fact["currency"] = "EUR";
  return publish(T::WarehouseAssortmentAssigned, std::move(fact));
}

Ruling rule_assortment_revoke(const FirmState& s, const Command& c) {
  const std::string id = text_of(c.data, "productId");
  // Only the product is checked, not whether it was assigned before.
  if (!s.live_product(id)) return nothing(missing_product(id));
  return publish(T::WarehouseAssortmentRevoked, pick(c.data, T::WarehouseAssortmentRevoked));
}

Ruling rule_discount_create(const FirmState& s, const Command& c) {
  const std::string id = text_of(c.data, "codeId");
  if (s.discount_codes.contains(id)) return nothing("discount code " + id + " already exists");
  // Both the id and the code text must be new. The texts are compared exactly, so codes that
  // differ only in letter case count as different.
  for (const auto& [other, code] : s.discount_codes)
    if (code == text_of(c.data, "code")) return nothing("discount code " + code + " is already in use");
  return publish(T::WarehouseDiscountCodeCreated, pick(c.data, T::WarehouseDiscountCodeCreated));
}

Ruling rule_discount_revoke(const FirmState& s, const Command& c) {
  const std::string id = text_of(c.data, "codeId");
  if (!s.discount_codes.contains(id)) return nothing("discount code " + id + " does not exist");
  return publish(T::WarehouseDiscountCodeRevoked, pick(c.data, T::WarehouseDiscountCodeRevoked));
}

Ruling rule_price_set(const FirmState& s, const Command& c) {
  const std::string id = text_of(c.data, "productId");
  if (!s.live_product(id)) return nothing(missing_product(id));
  // A command without a price is treated as a price of 0, not turned down.
  return publish(T::WarehousePriceChanged,
                 json{{"productId", id}, {"price", money(c.data.value("price", json(0)))}, {"currency", "EUR"}});
}

}  // namespace brovask::standin
