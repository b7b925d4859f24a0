// Orders, deals and documents. These routes raise the count at once; the
// row is stored once its change set was written.
#include <string>

#include "projection/arms.h"
#include "projection/json_fields.h"

namespace brovask {

namespace {

std::optional<std::string_view> row_id(const nlohmann::json& data, std::string_view key) {
  auto id = json_string_view(data, key);
  if (!id || id->empty()) return std::nullopt;
  return id;
}

template <class Row>
void store_row(KeyedMap<Row>& map, std::string_view key, Row row) {
  if (auto it = map.find(key); it != map.end()) it->second = std::move(row);
  else map.emplace(std::string(key), std::move(row));
}

}  // namespace

OrderView order_from_event(const OrderView* stored, Topic topic, const nlohmann::json& data,
                           std::string_view occurred_at, std::string_view order_id) {
  const double amount = json_amount(data, "amount");
  OrderView row;
  if (stored) {
    row = clone_order_view(*stored);
  } else {
    row.order_id = std::string(order_id);
    row.created_at = std::string(occurred_at);
  }
  switch (topic) {
    case Topic::OrdersOrderCreated:
      row.customer_email = json_text_or_empty(data, "customerEmail");
      row.amount = amount;
      row.currency = json_text_or_empty(data, "currency");
      row.status = OrderStatus::Created;
      row.source = json_object_get_string(data, "source");
      row.discount_code = json_object_get_string(data, "discountCode");
      row.customer_name = json_object_get_string(data, "customerName");
      row.customer_phone = json_object_get_string(data, "customerPhone");
      row.discount = json_optional_amount(data, "discount");
      break;
    case Topic::OrdersOrderConfirmed:
      row.status = OrderStatus::Confirmed;
      row.amount = amount;
      if (auto currency = json_string_view(data, "currency")) row.currency = std::string(*currency);
      break;
    case Topic::OrdersOrderCancelled:
      row.status = OrderStatus::Cancelled;
      row.cancel_reason = json_object_get_string(data, "reason");
      break;
    case Topic::OrdersOrderCompleted:
      row.status = OrderStatus::Completed;
      break;
    case Topic::OrdersPaymentRecorded:
      row.payment_method = json_object_get_string(data, "method");
      row.paid_amount = json_optional_amount(data, "amount");
      row.paid_at = std::string(occurred_at);
      break;
    default:
      break;
  }
  row.updated_at = std::string(occurred_at);
  return row;
}

Result<ProjectionOutcome> project_order_touch(FactContext& fact) {
  // The empty text is an order id like any other.
  const auto id = json_string_view(fact.data, "orderId");
  if (!id) return fact.skip_with_count();
  ProjectionStore& store = fact.store;
  ++store.applied_events;
  auto it = store.orders.find(*id);
  OrderView row = order_from_event(it != store.orders.end() ? &it->second : nullptr, fact.topic, fact.data,
                                   fact.occurred_at, *id);
  ProjectionChange change;
  change.orders = &row;
  if (auto written = fact.record(change); !written) return std::unexpected(std::move(written.error()));
  if (it != store.orders.end()) it->second = std::move(row);
  else store.orders.emplace(std::string(*id), std::move(row));
  return ProjectionOutcome::Applied;
}

std::vector<DealLineView> deal_lines_from_json(const nlohmann::json& lines) {
  std::vector<DealLineView> out;
  if (!lines.is_array()) return out;
  for (const nlohmann::json& element : lines.get_ref<const nlohmann::json::array_t&>()) {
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
  const auto id = row_id(fact.data, "dealId");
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
  const auto id = row_id(fact.data, "documentId");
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
