// Stock movements, product reports, transfers, assortment, discount codes
// and the reporting facts.
#include <algorithm>

#include "projection/arm_support.h"

namespace brovask {

namespace {

using arm::after;
using arm::nonempty_text;

// Sums and negations of quantities wrap around (two's complement).
std::int64_t wrapping_add(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}
std::int64_t wrapping_neg(std::int64_t a) { return static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(a)); }

// The usable lines under `lines`, in order, repeats included.
std::vector<TransferLine> fact_lines(const nlohmann::json& data) {
  std::vector<TransferLine> out;
  const nlohmann::json* lines = json_object_get(data, "lines");
  if (!lines || !lines->is_array()) return out;
  for (const nlohmann::json& e : lines->get_ref<const nlohmann::json::array_t&>()) {
    auto product = json_string_view(e, "productId");
    auto qty = json_int64(json_object_get(e, "qty"));
    if (product && qty) out.push_back(TransferLine{std::string(*product), *qty});
  }
  return out;
}

Result<ProjectionOutcome> upsert_transfer(FactContext& fact, std::string_view status) {
  const nlohmann::json& d = fact.data;
  const auto id = nonempty_text(d, "transferId");
  if (!id) return fact.skip();
  TransferView& row = arm::find_or_insert(fact.store.transfers, *id, [&] {
    return TransferView{std::string(*id), json_text_or_empty(d, "magazine"), "requested", {}};
  });
  if (auto magazine = nonempty_text(d, "magazine")) row.magazine = std::string(*magazine);
  row.status = std::string(status);
  if (auto lines = fact_lines(d); !lines.empty()) row.lines = std::move(lines);
  ProjectionChange change;
  change.transfers = &row;
  return after(fact.record(change));
}

// ---- stock movements ------------------------------------------------------------

struct MovementKind {
  std::string_view kind;
  std::optional<std::string_view> source;
  bool lines_move = false;   // the quantity comes from the lines naming the product
  bool outgoing = false;     // the lines' quantity leaves the warehouse
  std::string_view qty_key;  // otherwise, the key holding the quantity
};

MovementKind movement_kind(Topic topic) {
  switch (topic) {
    case Topic::WarehouseStockReceived: return {"receive", std::nullopt, false, false, "qty"};
    case Topic::WarehouseStockDispatched: return {"dispatch", "warehouse", true, true, {}};
    case Topic::InventoryStockReceipt: return {"receipt", "warehouse", true, false, {}};
    default: return {"adjust", std::nullopt, false, false, "delta"};  // both adjustments
  }
}

std::optional<std::string> movement_destination(Topic topic, const nlohmann::json& d) {
  if (topic == Topic::WarehouseStockReceived) return "warehouse";
  if (topic == Topic::WarehouseStockDispatched) return json_object_get_string(d, "magazine");
  return std::nullopt;
}

Result<ProjectionOutcome> stock_movement(FactContext& fact) {
  const nlohmann::json& d = fact.data;
  ProjectionStore& store = fact.store;
  const MovementKind k = movement_kind(fact.topic);
  const std::vector<TransferLine> lines = fact_lines(d);

  // Each product moves once per fact: the lines that name it several times
  // move it by their sum, under one movement row.
  std::vector<TransferLine> moves;  // product id and the sum of its lines
  auto line_sum = [&](std::string_view product) {
    std::int64_t sum = 0;
    for (const TransferLine& l : lines)
      if (l.product_id == product) sum = wrapping_add(sum, l.qty);
    return sum;
  };
  if (auto product = json_string_view(d, "productId")) {
    moves.push_back({std::string(*product), k.lines_move ? line_sum(*product) : 0});
  } else {
    for (const TransferLine& l : lines) {
      auto seen = std::find_if(moves.begin(), moves.end(), [&](const TransferLine& m) { return m.product_id == l.product_id; });
      if (seen != moves.end()) seen->qty = wrapping_add(seen->qty, l.qty);
      else moves.push_back(l);
    }
  }

  const std::int64_t fixed_delta = k.lines_move ? 0 : json_line_quantity(json_object_get(d, k.qty_key));
  const std::optional<std::string> destination = movement_destination(fact.topic, d);
  bool found = false;
  for (const TransferLine& move : moves) {
    const std::int64_t delta = !k.lines_move ? fixed_delta : k.outgoing ? wrapping_neg(move.qty) : move.qty;
    if (auto it = store.products.find(move.product_id); it != store.products.end()) {
      found = true;
      it->second.qty = wrapping_add(it->second.qty, delta);
      ProjectionChange change;
      change.products = ProjectionChange::Product{it->first, &it->second};
      if (auto written = fact.record(change); !written) return std::unexpected(std::move(written.error()));
    }
    StockMovementView movement;
    movement.movement_id = std::string(fact.event_id) + ":" + move.product_id;
    movement.at = std::string(fact.occurred_at);
    movement.product_id = move.product_id;
    movement.qty = delta;
    movement.kind = std::string(k.kind);
    if (k.source) movement.source = std::string(*k.source);
    movement.destination = destination;
    ProjectionChange change;
    change.movements = &movement;
    if (auto written = fact.record(change); !written) return std::unexpected(std::move(written.error()));
    std::string key = movement.movement_id;
    arm::store_row(store.movements, key, std::move(movement));
  }
  if (!found) return fact.skip();
  if (fact.topic == Topic::WarehouseStockDispatched)
    if (auto transfer = upsert_transfer(fact, "dispatched"); !transfer) return transfer;
  return ProjectionOutcome::Applied;
}

// ---- product reports ------------------------------------------------------------

Result<ProjectionOutcome> product_report(FactContext& fact) {
  const nlohmann::json& d = fact.data;
  auto it = fact.store.products.find(json_text_or_empty(d, "productId"));
  if (it == fact.store.products.end()) return fact.skip();
  ProductView& p = it->second;
  OptText at{std::string(fact.occurred_at)};
  auto text = [&](std::string_view key) { return json_object_get_string(d, key); };
  switch (fact.topic) {
    case Topic::WarehouseStockReturned:
      p.returned_at = at;
      p.returned_by = text("returnedBy");
      p.returned_reason = text("reason");
      break;
    case Topic::WarehouseStockDamaged:
      p.damaged_at = at;
      p.damaged_by = text("reportedBy");
      p.damaged_description = text("description");
      break;
    case Topic::WarehouseStockStaleMarked:
      p.staled_at = at;
      p.staled_by = text("reportedBy");
      p.staled_reason = text("reason");
      break;
    case Topic::WarehouseStockReoffered:
      p.reoffered_at = at;
      p.reoffer_outcome = text("outcome");
      p.reoffer_note = text("note");
      break;
    default:  // resold; the price comes as a number or as a money text
      p.resold_at = at;
      p.resold_buyer = text("buyer");
      p.resold_price = json_number_or_numeric_text(json_object_get(d, "price"));
      break;
  }
  ProjectionChange change;
  change.products = ProjectionChange::Product{it->first, &p};
  return after(fact.record(change));
}

// ---- assortment -----------------------------------------------------------------

Result<ProjectionOutcome> assortment_assigned(FactContext& fact) {
  const nlohmann::json& d = fact.data;
  const double price = json_amount(d, "price");
  auto it = fact.store.products.find(json_text_or_empty(d, "productId"));
  if (it == fact.store.products.end()) return after(fact.record(ProjectionChange{}));
  ProductView& p = it->second;
  const bool priced = price > 0;  // a NaN is not
  if (priced) {
    p.magazine_price = price;
    if (p.price == 0) {
      p.price = price;
      arm::text_or_unchanged(p.currency, d, "currency");
    }
  }
  ProjectionChange change;
  change.products = ProjectionChange::Product{it->first, &p};
  if (auto written = fact.record(change); !written) return std::unexpected(std::move(written.error()));
  if (!priced) return after(fact.record(ProjectionChange{}));
  return ProjectionOutcome::Applied;
}

// ---- discount codes ---------------------------------------------------------------

Result<ProjectionOutcome> discount_code_created(FactContext& fact, std::string_view id) {
  const nlohmann::json& d = fact.data;
  auto& map = fact.store.discount_codes;
  DiscountCodeView row;
  row.code_id = std::string(id);
  row.code = json_text_or_empty(d, "code");
  row.type = json_text_or_empty(d, "type");
  row.value = json_amount(d, "value");
  row.valid_to = json_object_get_string(d, "validTo");
  row.created_by = json_object_get_string(d, "createdBy");
  // A revocation stays, also when it came before the creation.
  if (auto it = map.find(id); it != map.end() && it->second.revoked_at) {
    row.revoked_at = it->second.revoked_at;
    row.revoked_reason = it->second.revoked_reason;
  }
  arm::store_row(map, id, std::move(row));
  ProjectionChange change;
  change.discount_codes = &map.find(id)->second;
  return after(fact.record(change));
}

Result<ProjectionOutcome> discount_code_revoked(FactContext& fact, std::string_view id) {
  DiscountCodeView& row = arm::find_or_insert(fact.store.discount_codes, id, [&] {
    DiscountCodeView placeholder;
    placeholder.code_id = std::string(id);
    return placeholder;
  });
  if (!row.revoked_at) {
    row.revoked_at = std::string(fact.occurred_at);
    row.revoked_reason = json_object_get_string(fact.data, "reason");
  }
  ProjectionChange change;
  change.discount_codes = &row;
  return after(fact.record(change));
}

// ---- reporting --------------------------------------------------------------------

Result<ProjectionOutcome> sales_recorded(FactContext& fact) {
  const nlohmann::json& d = fact.data;
  const auto id = nonempty_text(d, "orderId");
  if (!id) return fact.skip();
  ReportSaleView row{std::string(*id), json_text_or_empty(d, "tenant"), json_amount(d, "amount"),
                     json_text_or_empty(d, "currency")};
  ProjectionChange change;
  change.report_sales = &row;
  if (auto written = fact.record(change); !written) return std::unexpected(std::move(written.error()));
  arm::store_row(fact.store.report_sales, *id, std::move(row));
  return ProjectionOutcome::Applied;
}

Result<ProjectionOutcome> stock_recorded(FactContext& fact) {
  const nlohmann::json& d = fact.data;
  const auto tenant = nonempty_text(d, "tenant");
  const auto product = nonempty_text(d, "productId");
  if (!tenant || !product) return fact.skip();
  const std::int64_t qty = json_line_quantity(json_object_get(d, "qty"));
  std::string key = std::string(*tenant) + ":" + std::string(*product);
  ProjectionChange change;
  change.report_stock = ProjectionChange::StockEntry{key, qty};
  if (auto written = fact.record(change); !written) return std::unexpected(std::move(written.error()));
  arm::store_row(fact.store.report_stock, key, qty);
  return ProjectionOutcome::Applied;
}

}  // namespace

Result<ProjectionOutcome> decode_stock_fact(FactContext& fact) {
  switch (fact.topic) {
    case Topic::WarehouseStockReceived:
    case Topic::WarehouseStockAdjusted:
    case Topic::WarehouseStockDispatched:
    case Topic::InventoryStockReceipt:
    case Topic::InventoryStockAdjusted: return stock_movement(fact);
    case Topic::WarehouseStockReturned:
    case Topic::WarehouseStockDamaged:
    case Topic::WarehouseStockStaleMarked:
    case Topic::WarehouseStockReoffered:
    case Topic::WarehouseStockResold: return product_report(fact);
    case Topic::WarehouseTransferRequest:
    case Topic::WarehouseStockInsufficient:
    case Topic::WarehouseTransferRejected: {
      const std::string_view status = fact.topic == Topic::WarehouseTransferRequest  ? "requested"
                                      : fact.topic == Topic::WarehouseStockInsufficient ? "insufficient"
                                                                                        : "rejected";
      if (auto r = upsert_transfer(fact, status); !r) return r;
      return ProjectionOutcome::Applied;
    }
    case Topic::WarehouseAssortmentAssigned: return assortment_assigned(fact);
    case Topic::WarehouseAssortmentRevoked: return after(fact.record(ProjectionChange{}));
    case Topic::WarehouseDiscountCodeCreated:
    case Topic::WarehouseDiscountCodeRevoked: {
      const auto id = nonempty_text(fact.data, "codeId");
      if (!id) return fact.skip();
      return fact.topic == Topic::WarehouseDiscountCodeCreated ? discount_code_created(fact, *id)
                                                               : discount_code_revoked(fact, *id);
    }
    case Topic::ReportingSalesRecorded: return sales_recorded(fact);
    case Topic::ReportingStockRecorded: return stock_recorded(fact);
    default: return fact.skip();
  }
}

}  // namespace brovask
