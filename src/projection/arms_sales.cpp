// Orders, deals and documents. These routes raise the count at once; a new
// row is stored once its change set was written, a known order is edited in
// place (a failed write has the model reloaded from the cache).
#include <string>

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
    case Topic::OrdersOrderCreated:
      json_text_into(row.customer_email, data, "customerEmail");
      row.amount = json_amount(data, "amount");
      json_text_into(row.currency, data, "currency");
      row.status = OrderStatus::Created;
      json_optional_text_into(row.source, data, "source");
      json_optional_text_into(row.discount_code, data, "discountCode");
      json_optional_text_into(row.customer_name, data, "customerName");
      json_optional_text_into(row.customer_phone, data, "customerPhone");
      row.discount = json_optional_amount(data, "discount");
      break;
    case Topic::OrdersOrderConfirmed:
      row.status = OrderStatus::Confirmed;
      row.amount = json_amount(data, "amount");
      if (auto currency = json_string_view(data, "currency")) row.currency.assign(*currency);
      break;
    case Topic::OrdersOrderCancelled:
      row.status = OrderStatus::Cancelled;
      json_optional_text_into(row.cancel_reason, data, "reason");
      break;
    case Topic::OrdersOrderCompleted:
      row.status = OrderStatus::Completed;
      break;
    case Topic::OrdersPaymentRecorded:
      json_optional_text_into(row.payment_method, data, "method");
      row.paid_amount = json_optional_amount(data, "amount");
      if (row.paid_at) row.paid_at->assign(occurred_at);
      else row.paid_at.emplace(occurred_at);
      break;
    default:
      break;
  }
  row.updated_at.assign(occurred_at);
}

}  // namespace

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
  ++store.applied_events;
  ProjectionChange change;
  if (auto it = store.orders.find(*id); it != store.orders.end()) {
    // A known order is edited in place; should its write fail, project_event
    // reloads the model from the cache, which still holds the order as it was.
    apply_order_event(it->second, fact.topic, fact.data, fact.occurred_at);
    change.orders = &it->second;
    return arm::after(fact.record(change));
  }
  OrderView row = order_from_event(nullptr, fact.topic, fact.data, fact.occurred_at, *id);
  change.orders = &row;
  if (auto written = fact.record(change); !written) return std::unexpected(std::move(written.error()));
  store.orders.emplace(std::string(*id), std::move(row));
  return ProjectionOutcome::Applied;
}

std::vector<DealLineView> deal_lines_from_json(const nlohmann::json& lines) {
  std::vector<DealLineView> out;
  if (!lines.is_array()) return out;
  const auto& elements = lines.get_ref<const nlohmann::json::array_t&>();
  out.reserve(elements.size());
  for (const nlohmann::json& element : elements) {
    auto description = json_string_view(element, "description");
    if (!description || description->empty()) continue;
    DealLineView line;
    line.description = std::string(*description);
    line.qty = json_line_quantity(json_object_get(element, "qty"));
    line.unit_price = json_text_or_empty(element, "unitPrice");
    line.discount = json_text_or_empty(element, "discount");
    line.line_total = json_text_or_empty(element, "lineTotal");
    out.push_back(std::move(line));
  }
  return out;
}

Result<ProjectionOutcome> project_deal_fact(FactContext& fact) {
  const auto id = nonempty_text(fact.data, "dealId");
  if (!id) return fact.skip_with_count();
  ++fact.store.applied_events;
  const nlohmann::json& d = fact.data;
  DealView row;
  row.deal_id = std::string(*id);
  row.order_id = json_text_or_empty(d, "orderId");
  row.customer_email = json_text_or_empty(d, "customerEmail");
  if (const nlohmann::json* client = json_object_get(d, "client"); client && client->is_object()) {
    row.client_name = json_text_or_empty(*client, "name");
    row.client_address = json_text_or_empty(*client, "address");
    row.client_gsm = json_text_or_empty(*client, "gsm");
  }
  row.deposit = json_text_or_empty(d, "deposit");
  row.subtotal = json_text_or_empty(d, "subtotal");
  row.discount_total = json_text_or_empty(d, "discountTotal");
  row.total = json_text_or_empty(d, "total");
  row.currency = json_text_or_empty(d, "currency");
  if (const nlohmann::json* lines = json_object_get(d, "lines")) row.lines = deal_lines_from_json(*lines);

  ProjectionChange change;
  change.deals = &row;
  if (auto written = fact.record(change); !written) return std::unexpected(std::move(written.error()));
  store_row(fact.store.deals, *id, std::move(row));
  return ProjectionOutcome::Applied;
}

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
  if (auto written = fact.record(change); !written) return std::unexpected(std::move(written.error()));
  store_row(fact.store.documents, *id, std::move(row));
  return ProjectionOutcome::Applied;
}

}  // namespace brovask
