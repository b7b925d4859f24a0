// Orders, deals and documents. These routes raise the count at once; a new
// row is stored once its change set was written, a known order is edited in
// place (a failed write has the model reloaded from the cache).
#include <array>
#include <string>
#include <string_view>

#include "projection/arm_support.h"
#include "projection/arms.h"
#include "projection/json_fields.h"

namespace brovask {

namespace {

using arm::nonempty_text;
using arm::store_row;

// The fact's changes to an order, made in place.
void apply_order_event(OrderView& row, Topic topic, const nlohmann::json& data, std::string_view occurred_at) {
  switch (topic) {
    case Topic::OrdersOrderCreated: {
      // The names below are bound by position, so they must stand in the same order as kKeys. A
      // key added in only one of the two places, or in another order, would put values in the
      // wrong fields.
      static constexpr std::array<std::string_view, 8> kKeys = {
          "amount", "currency", "customerEmail", "customerName", "customerPhone", "discount", "discountCode", "source"};
      static_assert(json_member_keys_in_order(kKeys));
      const auto [amount, currency, customer_email, customer_name, customer_phone, discount, discount_code, source] =
          json_members(data, kKeys);
      json_text_into(row.customer_email, customer_email);
      // A repeated creation overwrites the amount and sets the status back to Created, but cancel
      // reason and payment fields from earlier facts stay.
      row.amount = json_amount_of(amount);
      json_text_into(row.currency, currency);
      row.status = OrderStatus::Created;
      json_optional_text_into(row.source, source);
      json_optional_text_into(row.discount_code, discount_code);
      json_optional_text_into(row.customer_name, customer_name);
      json_optional_text_into(row.customer_phone, customer_phone);
      row.discount = json_optional_amount_of(discount);
      break;
    }
    case Topic::OrdersOrderConfirmed: {
      static constexpr std::array<std::string_view, 2> kKeys = {"amount", "currency"};
      static_assert(json_member_keys_in_order(kKeys));
      const auto [amount, currency] = json_members(data, kKeys);
      row.status = OrderStatus::Confirmed;
      row.amount = json_amount_of(amount);
      // A confirmation without a text currency keeps the one from the creation, whereas the amount
      // above is taken from this fact in any case.
      if (auto text = json_string_view_of(currency)) row.currency.assign(*text);
      break;
    }
    case Topic::OrdersOrderCancelled:
      row.status = OrderStatus::Cancelled;
      json_optional_text_into(row.cancel_reason, data, "reason");
      break;
    case Topic::OrdersOrderCompleted:
      row.status = OrderStatus::Completed;
      break;
    case Topic::OrdersPaymentRecorded: {
      static constexpr std::array<std::string_view, 2> kKeys = {"amount", "method"};
      static_assert(json_member_keys_in_order(kKeys));
      const auto [amount, method] = json_members(data, kKeys);
      // A payment leaves the status alone. The paid amount is replaced, not summed: payments of 40
      // and then 60 leave 60.
      json_optional_text_into(row.payment_method, method);
      row.paid_amount = json_optional_amount_of(amount);
      if (row.paid_at) row.paid_at->assign(occurred_at);
      else row.paid_at.emplace(occurred_at);
      break;
    }
    default:
      break;
  }
  // Reached by every topic, so one without a case of its own still moves the update time.
  row.updated_at.assign(occurred_at);
}

}  // namespace

// Works on a copy, so the stored order stays as it was. With a stored order the given order_id is
// not used; without one a new row takes that id and the event's time as its creation time.
OrderView order_from_event(const OrderView* stored, Topic topic, const nlohmann::json& data,
                           std::string_view occurred_at, std::string_view order_id) {
  OrderView row;
  if (stored) {
    row = clone_order_view(*stored);
  } else {
    row.order_id = std::string(order_id);
    row.created_at = std::string(occurred_at);
  }
  apply_order_event(row, topic, data, occurred_at);
  return row;
}

Result<ProjectionOutcome> project_order_touch(FactContext& fact) {
  // The empty text is an order id like any other.
  const auto id = json_string_view(fact.data, "orderId");
  if (!id) return fact.skip_with_count();
  ProjectionStore& store = fact.store;
  // Raised before the write and not taken back here when the write fails.
  ++store.applied_events;
  ProjectionChange change;
  if (auto it = store.orders.find(*id); it != store.orders.end()) {
    // A known order is edited in place; should its write fail, project_event
    // reloads the model from the cache, which still holds the order as it was.
    apply_order_event(it->second, fact.topic, fact.data, fact.occurred_at);
    change.orders = &it->second;
    return arm::after(fact.record(change));
  }
  // Any order topic can be the first one seen for an id. A cancellation for an unknown order, say,
  // makes a row that is Cancelled and has no customer or currency.
  OrderView row = order_from_event(nullptr, fact.topic, fact.data, fact.occurred_at, *id);
  change.orders = &row;
  // The change points at the local row, so the row must be recorded before it is moved into the
  // store. A failed write returns with the store still lacking the order.
  if (auto written = fact.record(change); !written) return std::unexpected(std::move(written.error()));
  store.orders.emplace(std::string(*id), std::move(row));
  return ProjectionOutcome::Applied;
}

// Keeps the order of the lines but drops those without a description. Anything other than an array
// gives no lines.
std::vector<DealLineView> deal_lines_from_json(const nlohmann::json& lines) {
  std::vector<DealLineView> out;
  if (!lines.is_array()) return out;
  static constexpr std::array<std::string_view, 5> kKeys = {"description", "discount", "lineTotal", "qty", "unitPrice"};
  static_assert(json_member_keys_in_order(kKeys));
  const auto& elements = lines.get_ref<const nlohmann::json::array_t&>();
  out.reserve(elements.size());
  for (const nlohmann::json& element : elements) {
    const auto [description, discount, line_total, qty, unit_price] = json_members(element, kKeys);
    auto text = json_string_view_of(description);
    // Checked before the line is added, so a dropped element leaves no blank line behind:
    // descriptions "Sofa", "" and "Chair" give two lines.
    if (!text || text->empty()) continue;
    DealLineView& line = out.emplace_back();
    line.description.assign(*text);
    line.qty = json_line_quantity(qty);
    json_text_into(line.unit_price, unit_price);
    json_text_into(line.discount, discount);
    json_text_into(line.line_total, line_total);
  }
  return out;
}

// Builds the deal from this fact alone and reads nothing from a stored deal of the same id, so a
// field the fact leaves out is not carried over. The names bound below follow the order of kKeys.
Result<ProjectionOutcome> project_deal_fact(FactContext& fact) {
  static constexpr std::array<std::string_view, 10> kKeys = {
      "client", "currency", "customerEmail", "dealId", "deposit", "discountTotal", "lines", "orderId", "subtotal", "total"};
  static_assert(json_member_keys_in_order(kKeys));
  const auto [client, currency, customer_email, deal_id, deposit, discount_total, lines, order_id, subtotal, total] =
      json_members(fact.data, kKeys);
  const auto id = json_string_view_of(deal_id);
  // Unlike an order id, an empty deal id is refused. The fact is then skipped, though it still
  // counts.
  if (!id || id->empty()) return fact.skip_with_count();
  ++fact.store.applied_events;
  DealView row;
  row.deal_id = std::string(*id);
  row.order_id = json_text_of(order_id);
  row.customer_email = json_text_of(customer_email);
  // A client that is absent or not an object leaves the three client fields at their defaults; the
  // deal itself is still stored.
  if (client && client->is_object()) {
    static constexpr std::array<std::string_view, 3> kClientKeys = {"address", "gsm", "name"};
    static_assert(json_member_keys_in_order(kClientKeys));
    const auto [address, gsm, name] = json_members(*client, kClientKeys);
    row.client_name = json_text_of(name);
    row.client_address = json_text_of(address);
    row.client_gsm = json_text_of(gsm);
  }
  row.deposit = json_text_of(deposit);
  row.subtotal = json_text_of(subtotal);
  row.discount_total = json_text_of(discount_total);
  row.total = json_text_of(total);
  row.currency = json_text_of(currency);
  if (lines) row.lines = deal_lines_from_json(*lines);

  ProjectionChange change;
  change.deals = &row;
  // Recorded first, because the change refers to the local row and the next step moves that row
  // away. The id is a view into the fact's data, so it stays valid after the move.
  if (auto written = fact.record(change); !written) return std::unexpected(std::move(written.error()));
  store_row(fact.store.deals, *id, std::move(row));
  return ProjectionOutcome::Applied;
}

// Follows the same path as a deal: the id must not be empty, the count rises, and a row made from
// the fact alone is recorded and then stored. Deal and order ids are copied as text without
// checking that either is known.
Result<ProjectionOutcome> project_document_fact(FactContext& fact) {
  const auto id = nonempty_text(fact.data, "documentId");
  if (!id) return fact.skip_with_count();
  ++fact.store.applied_events;
  const nlohmann::json& d = fact.data;
  DocumentView row;
  row.document_id = std::string(*id);
  row.deal_id = json_text_or_empty(d, "dealId");
  row.order_id = json_text_or_empty(d, "orderId");
  row.doc_type = json_text_or_empty(d, "docType");
  row.template_version = json_version_number(d, "templateVersion");
  row.file_name = json_text_or_empty(d, "fileName");
  row.total = json_text_or_empty(d, "total");
  row.currency = json_text_or_empty(d, "currency");
  row.content_b64 = json_text_or_empty(d, "contentB64");

  ProjectionChange change;
  change.documents = &row;
  // A failed write leaves the document out of the store, since storing comes after it.
  if (auto written = fact.record(change); !written) return std::unexpected(std::move(written.error()));
  store_row(fact.store.documents, *id, std::move(row));
  return ProjectionOutcome::Applied;
}

}  // namespace brovask
