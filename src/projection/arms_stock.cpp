// Stock movements, product reports, transfers, assortment, discount codes
// and the reporting facts.
#include <algorithm>
#include <array>

#include "projection/arm_support.h"

namespace brovask {

namespace {

using arm::after;
using arm::nonempty_text;

// Sums and negations of quantities wrap around (two's complement).
std::int64_t wrapping_add(std::int64_t a, std::int64_t b) {
  // The sum is taken on unsigned values because signed overflow is undefined behaviour, while
  // unsigned arithmetic wraps by definition: the largest int64 plus 1 becomes the smallest one.
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}
// The smallest int64 has no positive counterpart and comes back as itself; for others it is the
// plain negation, 5 giving -5.
std::int64_t wrapping_neg(std::int64_t a) { return static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(a)); }

// A usable line: its product id (valid while the fact's data is) and its
// quantity.
struct LineRef {
  // A view and not a copy, so a LineRef must not outlive the JSON it was read from; whatever is
  // stored for good gets its own string.
  std::string_view product_id;
  std::int64_t qty = 0;
};

// The usable lines of a `lines` value (null: absent), in order, repeats
// included: `take(product_id, qty)` for each.
template <class Take>
void for_each_line(const nlohmann::json* lines, Take&& take) {
  // A `lines` value that is no array counts as no lines at all, so callers need no check of their
  // own.
  if (!lines || !lines->is_array()) return;
  // The keys stand in the order the assertion below checks, and the results are unpacked by
  // position. A new key has to go to the same place in this array and in the binding.
  static constexpr std::array<std::string_view, 2> kKeys = {"productId", "qty"};
  static_assert(json_member_keys_in_order(kKeys));
  for (const nlohmann::json& e : lines->get_ref<const nlohmann::json::array_t&>()) {
    const auto [product, qty] = json_members(e, kKeys);
    auto product_id = json_string_view_of(product);
    auto quantity = json_int64(qty);
    // A line lacking either value is dropped without failing the fact; the lines around it still
    // count.
    if (product_id && quantity) take(*product_id, *quantity);
  }
}

// Creates or updates the transfer named by `transferId` and gives it `status`, whatever status it
// had before. Besides the transfer facts, stock_movement calls it for a dispatch, so it has to
// cope with a transfer that was never requested.
Result<ProjectionOutcome> upsert_transfer(FactContext& fact, std::string_view status) {
  static constexpr std::array<std::string_view, 3> kKeys = {"lines", "magazine", "transferId"};
  static_assert(json_member_keys_in_order(kKeys));
  const auto [lines, magazine, transfer_id] = json_members(fact.data, kKeys);
  const auto id = arm::nonempty_text_of(transfer_id);
  if (!id) return fact.skip();
  // The "requested" given to a new row lasts only until the status assignment below, which runs
  // for new and existing rows alike.
  TransferView& row = arm::find_or_insert(fact.store.transfers, *id, [&] {
    return TransferView{std::string(*id), json_text_of(magazine), "requested", {}};
  });
  // A missing or empty magazine keeps the stored one, so a later fact may carry the id alone.
  if (auto text = arm::nonempty_text_of(magazine)) row.magazine.assign(*text);
  row.status.assign(status);
  std::vector<TransferLine> fresh;
  for_each_line(lines, [&](std::string_view product, std::int64_t qty) {
    fresh.push_back(TransferLine{std::string(product), qty});
  });
  // The lines are replaced as a whole, never merged. With no usable line in the fact the stored
  // ones stay, as when a rejection names only the transfer.
  if (!fresh.empty()) row.lines = std::move(fresh);
  ProjectionChange change;
  change.transfers = &row;
  return after(fact.record(change));
}

// ---- stock movements ------------------------------------------------------------

struct MovementKind {
  std::string_view kind;
  // Without a value the movement row's source stays unset.
  std::optional<std::string_view> source;
  bool lines_move = false;   // the quantity comes from the lines naming the product
  bool outgoing = false;     // the lines' quantity leaves the warehouse
  bool qty_in_delta = false;  // otherwise, the quantity is under "delta", not "qty"
};

// The default branch relies on decode_stock_fact sending only the five movement topics here; a new
// movement topic needs its own case, or it is treated as an adjustment read from "delta".
MovementKind movement_kind(Topic topic) {
  switch (topic) {
    case Topic::WarehouseStockReceived: return {"receive", std::nullopt, false, false, false};
    case Topic::WarehouseStockDispatched: return {"dispatch", "warehouse", true, true, false};
    case Topic::InventoryStockReceipt: return {"receipt", "warehouse", true, false, false};
    default: return {"adjust", std::nullopt, false, false, true};  // both adjustments
  }
}

// Only a dispatch takes its destination from the message. Receipts into inventory and adjustments
// have none.
std::optional<std::string> movement_destination(Topic topic, const nlohmann::json* magazine) {
  if (topic == Topic::WarehouseStockReceived) return "warehouse";
  if (topic == Topic::WarehouseStockDispatched) return json_optional_text_of(magazine);
  return std::nullopt;
}

// Works in two passes: first it gathers the products the fact moves, then for each it changes the
// stock, if the product is known, and writes a movement row. The outcome depends on whether at
// least one product was known.
Result<ProjectionOutcome> stock_movement(FactContext& fact) {
  static constexpr std::array<std::string_view, 5> kKeys = {"delta", "lines", "magazine", "productId", "qty"};
  static_assert(json_member_keys_in_order(kKeys));
  const auto [delta_value, lines, magazine, product_id, qty_value] = json_members(fact.data, kKeys);
  ProjectionStore& store = fact.store;
  const MovementKind k = movement_kind(fact.topic);

  // Each product moves once per fact: the lines that name it several times
  // move it by their sum, under one movement row.
  std::vector<LineRef> moves;  // product id and the sum of its lines
  // A `productId` limits the fact to that product, even if the lines name others. With lines A 2,
  // B 5, A 3 and `productId` A, a dispatch moves A by 5 in total; without `productId` it moves A
  // by 5 and B by 5.
  if (auto product = json_string_view_of(product_id)) {
    std::int64_t sum = 0;
    // For the other topics the sum stays 0 and is not used: their quantity is fixed_delta.
    if (k.lines_move)
      for_each_line(lines, [&](std::string_view p, std::int64_t qty) {
        if (p == *product) sum = wrapping_add(sum, qty);
      });
    // The product is added even when no line names it, so such a fact still leaves a movement row,
    // with quantity 0.
    moves.push_back({*product, sum});
  } else {
    for_each_line(lines, [&](std::string_view p, std::int64_t qty) {
      // Looking up earlier entries keeps the products in the order of their first line.
      auto seen = std::find_if(moves.begin(), moves.end(), [&](const LineRef& m) { return m.product_id == p; });
      if (seen != moves.end()) seen->qty = wrapping_add(seen->qty, qty);
      else moves.push_back({p, qty});
    });
  }

  // Topics that don't move by lines have one quantity for the whole fact, read once here and
  // applied to each gathered product.
  const std::int64_t fixed_delta =
      k.lines_move ? 0 : json_line_quantity(k.qty_in_delta ? delta_value : qty_value);
  const std::optional<std::string> destination = movement_destination(fact.topic, magazine);
  bool found = false;
  for (const LineRef& move : moves) {
    // Lines carry positive amounts in both directions and the sign is decided here: a line sum of
    // 5 becomes -5 for a dispatch and 5 for a receipt.
    const std::int64_t delta = !k.lines_move ? fixed_delta : k.outgoing ? wrapping_neg(move.qty) : move.qty;
    // An unknown product has no stock to change, but its movement row is written below all the
    // same.
    if (auto it = store.products.find(move.product_id); it != store.products.end()) {
      found = true;
      it->second.qty = wrapping_add(it->second.qty, delta);
      ProjectionChange change;
      change.products = ProjectionChange::Product{it->first, &it->second};
      if (auto written = fact.record(change); !written) return std::unexpected(std::move(written.error()));
    }
    StockMovementView movement;
    movement.movement_id.reserve(fact.event_id.size() + 1 + move.product_id.size());
    // Event id and product id together, as in "e7:A", make one id per product of a fact, which
    // holds because repeated products were merged above. The same event seen again builds the same
    // id, and the cache's insert keeps the row already stored.
    movement.movement_id.append(fact.event_id).append(1, ':').append(move.product_id);
    movement.at.assign(fact.occurred_at);
    movement.product_id.assign(move.product_id);
    movement.qty = delta;
    movement.kind.assign(k.kind);
    if (k.source) movement.source.emplace(*k.source);
    movement.destination = destination;
    ProjectionChange change;
    // The change points at the local row, so it must be recorded before the row is moved into the
    // store.
    change.movements = &movement;
    if (auto written = fact.record(change); !written) return std::unexpected(std::move(written.error()));
    // The key is a copy because the move on the next line takes the row's own id with it.
    std::string key = movement.movement_id;
    store.movements.insert_or_assign(std::move(key), std::move(movement));
  }
  // With no known product the fact counts as skipped and no transfer is touched, even for a
  // dispatch; the movement rows written above remain.
  if (!found) return fact.skip();
  // Only an error from the transfer step is passed on. Its other outcomes don't matter, as the
  // stock has already moved.
  if (fact.topic == Topic::WarehouseStockDispatched)
    if (auto transfer = upsert_transfer(fact, "dispatched"); !transfer) return transfer;
  return ProjectionOutcome::Applied;
}

// ---- product reports ------------------------------------------------------------

Result<ProjectionOutcome> product_report(FactContext& fact) {
  const nlohmann::json& d = fact.data;
  // A missing `productId` goes through the same lookup as an empty one, which spares a separate
  // branch.
  auto it = fact.store.products.find(json_string_view(d, "productId").value_or(std::string_view()));
  if (it == fact.store.products.end()) return fact.skip();
  ProductView& p = it->second;
  // The time is when the fact occurred, not when it is processed.
  OptText at{std::string(fact.occurred_at)};
  auto text = [&](std::string_view key) { return json_object_get_string(d, key); };
  // Each topic fills its own group of fields and leaves the other groups and the stock quantity
  // alone. A later report of the same kind replaces the whole group, so no text from the earlier
  // one is left beside the new time.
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
  static constexpr std::array<std::string_view, 3> kKeys = {"currency", "price", "productId"};
  static_assert(json_member_keys_in_order(kKeys));
  const auto [currency, price_value, product_id] = json_members(fact.data, kKeys);
  const double price = json_amount_of(price_value);
  auto it = fact.store.products.find(json_string_view_of(product_id).value_or(std::string_view()));
  // An empty change names no row, so nothing but the progress of the stream is left to record.
  if (it == fact.store.products.end()) return after(fact.record(ProjectionChange{}));
  ProductView& p = it->second;
  // Zero and negative prices fail this test too, and then no price field is touched.
  const bool priced = price > 0;  // a NaN is not
  if (priced) {
    p.magazine_price = price;
    // The assigned price becomes the general price only where there was none. Assigning 120 to a
    // product priced 0 sets both prices to 120; to one priced 100 it sets magazine_price to 120
    // and leaves price at 100. The currency goes along only in the first case, so that it keeps
    // matching the price.
    if (p.price == 0) {
      p.price = price;
      arm::text_or_unchanged(p.currency, currency);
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
  static constexpr std::array<std::string_view, 5> kKeys = {"code", "createdBy", "type", "validTo", "value"};
  static_assert(json_member_keys_in_order(kKeys));
  const auto [code, created_by, type, valid_to, value] = json_members(fact.data, kKeys);
  auto& map = fact.store.discount_codes;
  // The row is built aside and then replaces the stored one completely, so a repeated creation
  // overwrites every field except a revocation.
  DiscountCodeView row;
  row.code_id = std::string(id);
  row.code = json_text_of(code);
  row.type = json_text_of(type);
  row.value = json_amount_of(value);
  row.valid_to = json_optional_text_of(valid_to);
  row.created_by = json_optional_text_of(created_by);
  // A revocation stays, also when it came before the creation.
  const auto [it, inserted] = map.try_emplace(std::string(id));
  // The revocation has to be taken out of the stored row before the assignment below overwrites
  // it.
  if (!inserted && it->second.revoked_at) {
    row.revoked_at = std::move(it->second.revoked_at);
    row.revoked_reason = std::move(it->second.revoked_reason);
  }
  it->second = std::move(row);
  ProjectionChange change;
  change.discount_codes = &it->second;
  return after(fact.record(change));
}

// May run before the code's creation is seen: it then leaves a placeholder with only the id and
// the revocation, which discount_code_created later fills in.
Result<ProjectionOutcome> discount_code_revoked(FactContext& fact, std::string_view id) {
  DiscountCodeView& row = arm::find_or_insert(fact.store.discount_codes, id, [&] {
    DiscountCodeView placeholder;
    placeholder.code_id = std::string(id);
    return placeholder;
  });
  // The first revocation wins; a repeated one changes neither time nor reason.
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
  static constexpr std::array<std::string_view, 4> kKeys = {"amount", "currency", "orderId", "tenant"};
  static_assert(json_member_keys_in_order(kKeys));
  const auto [amount, currency, order_id, tenant] = json_members(fact.data, kKeys);
  const auto id = arm::nonempty_text_of(order_id);
  if (!id) return fact.skip();
  ReportSaleView row{std::string(*id), json_text_of(tenant), json_amount_of(amount), json_text_of(currency)};
  ProjectionChange change;
  change.report_sales = &row;
  // The row is recorded before it enters the store, so a failed write leaves the stored sale as it
  // was.
  if (auto written = fact.record(change); !written) return std::unexpected(std::move(written.error()));
  arm::store_row(fact.store.report_sales, *id, std::move(row));
  return ProjectionOutcome::Applied;
}

// Keeps the latest reported quantity per tenant and product. It is an absolute figure, not a
// change: after 7 and then 4 for the same pair, 4 is stored.
Result<ProjectionOutcome> stock_recorded(FactContext& fact) {
  static constexpr std::array<std::string_view, 3> kKeys = {"productId", "qty", "tenant"};
  static_assert(json_member_keys_in_order(kKeys));
  const auto [product_id, qty_value, tenant_id] = json_members(fact.data, kKeys);
  const auto tenant = arm::nonempty_text_of(tenant_id);
  const auto product = arm::nonempty_text_of(product_id);
  if (!tenant || !product) return fact.skip();
  const std::int64_t qty = json_line_quantity(qty_value);
  std::string key;
  key.reserve(tenant->size() + 1 + product->size());
  // Tenant t1 and product p9 give the key "t1:p9", so equal product ids of different tenants stay
  // apart.
  key.append(*tenant).append(1, ':').append(*product);
  ProjectionChange change;
  change.report_stock = ProjectionChange::StockEntry{key, qty};
  if (auto written = fact.record(change); !written) return std::unexpected(std::move(written.error()));
  arm::store_row(fact.store.report_stock, key, qty);
  return ProjectionOutcome::Applied;
}

}  // namespace

// Entry point for the facts of this group: picks the handler by topic. The handlers' own default
// branches depend on this grouping, so a topic moved to another handler needs a case there as
// well.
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
      // Anything but an error counts as applied, a fact without a transfer id included.
      if (auto r = upsert_transfer(fact, status); !r) return r;
      return ProjectionOutcome::Applied;
    }
    case Topic::WarehouseAssortmentAssigned: return assortment_assigned(fact);
    // A revoked assortment changes no product; the prices set by the assignment stay.
    case Topic::WarehouseAssortmentRevoked: return after(fact.record(ProjectionChange{}));
    case Topic::WarehouseDiscountCodeCreated:
    case Topic::WarehouseDiscountCodeRevoked: {
      // Both code facts need the id as their key, so it is checked once here and the handlers can
      // rely on it being nonempty.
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
