/*
 * Raises event data to the schema version in use by running small in-place edits, one per version.
 * `upcast_payload` owns the loop: for each version it asks `step_for` for a function chosen by
 * topic and version, then runs it on the envelope's data. Steps must run in ascending order, since
 * a later one may work on fields an earlier one wrote. They share no state; the JSON object alone
 * carries results from step to step.
 */
#include "envelope/upcast.h"

#include <optional>
#include <string>

namespace brovask {

using nlohmann::json;

void fields_to_text(json& object, std::initializer_list<std::string_view> keys) {
  if (!object.is_object()) return;
  for (std::string_view key : keys) {
    // `find` rather than `[]`, since `[]` would insert a null for an absent key and so change the
    // payload.
    auto it = object.find(key);
    if (it != object.end()) *it = json_numbers_to_text(*it);
  }
}

namespace {

// Applies `change` to every object of the array under `key`, when it is one.
template <class Change>
void each_object_of(json& data, std::string_view key, Change change) {
  auto it = data.find(key);
  if (it == data.end() || !it->is_array()) return;
  for (auto& element : *it)
    if (element.is_object()) change(element);
}

// Overwrites a currency already there. On a JSON string or number `[]` would throw, so
// `upcast_payload` runs steps on objects only.
void set_euro(json& data) { data["currency"] = "EUR"; }

using Step = void (*)(json& data);

// Marks a version that is known but needs no edit; returning none instead would end the upcast
// with an error.
void no_change(json&) {}

void order_created_v1(json& data) { set_euro(data); }
// Replaces any lines present with an empty array, so an order that starts at version 1 or 2 has no
// unit prices left for `order_created_v3` to convert.
void order_created_v2(json& data) {
  set_euro(data);
  data["lines"] = json::array();
}
void order_created_v3(json& data) {
  order_amounts_to_text(data);
  set_euro(data);
}
void user_created_v1(json& data) {
  data["name"] = "";
  data["role"] = "viewer";
}
void user_created_v2(json& data) { data["username"] = ""; }
void price_eur_to_text(json& data) { fields_to_text(data, {"priceEur"}); }
void price_to_text(json& data) { fields_to_text(data, {"price"}); }
void price_changed_v3(json& data) { fields_to_text(data, {"price", "purchasePrice"}); }
void rows_purchase_price_to_text(json& data) {
  each_object_of(data, "rows", [](json& row) { fields_to_text(row, {"purchasePrice"}); });
}
void our_price_to_text(json& data) { fields_to_text(data, {"ourPrice"}); }
void group_import_completed_v2(json& data) {
  fields_to_text(data, {"priceEur"});
  each_object_of(data, "companies", [](json& company) {
    each_object_of(company, "assigned", [](json& fabric) { fields_to_text(fabric, {"priceEur"}); });
  });
}
void sales_recorded_v1(json& data) {
  fields_to_text(data, {"amount"});
  set_euro(data);
}

// The step that raises (topic, v) to v + 1; none when no step exists.
std::optional<Step> step_for(Topic topic, std::uint32_t v) {
  switch (topic) {
    case Topic::OrdersOrderCreated:
      if (v == 1) return order_created_v1;
      if (v == 2) return order_created_v2;
      if (v == 3) return order_created_v3;
      if (v <= 6) return no_change;
      break;
    // The numbers in the step names count order-created versions; here each of those steps serves
    // one version lower.
    case Topic::OrdersOrderConfirmed:
      if (v == 1) return order_created_v2;  // currency EUR, lines empty
      if (v == 2) return order_created_v3;  // amounts as text, currency EUR
      if (v == 3) return no_change;
      break;
    case Topic::IamUserCreated:
      if (v == 1) return user_created_v1;
      if (v == 2) return user_created_v2;
      break;
    case Topic::WarehouseProductCreate:
    case Topic::WarehouseProductCreated:
      if (v <= 5) return no_change;
      break;
    case Topic::WarehouseProductUpdate:
    case Topic::WarehouseProductUpdated:
      if (v <= 6) return no_change;
      break;
    case Topic::WarehouseFabricCreated:
    case Topic::WarehouseFabricUpdated:
      if (v == 1) return no_change;
      if (v == 2) return price_eur_to_text;
      break;
    case Topic::WarehouseModelCreate:
    case Topic::WarehouseModelCreated:
      // Version 4 only adds the optional firmId: every older payload,
      // version 3 included, is already a version 4 payload.
      if (v <= 3) return no_change;
      break;
    case Topic::WarehouseAssortmentAssigned:
      if (v == 1) return set_euro;
      if (v == 2) return price_to_text;
      break;
    case Topic::WarehousePriceChanged:
      if (v == 1) return set_euro;
      if (v == 2) return no_change;
      if (v == 3) return price_changed_v3;
      break;
    case Topic::WarehousePriceListStaged:
    case Topic::WarehousePriceListImported:
      if (v == 1) return rows_purchase_price_to_text;
      if (v == 2) return no_change;
      break;
    case Topic::WarehouseOurPriceChanged:
      if (v == 1) return our_price_to_text;
      break;
    case Topic::WarehouseFabricGroupImportCompleted:
      if (v == 1) return no_change;
      if (v == 2) return group_import_completed_v2;
      break;
    case Topic::InventoryStockReserve:
      if (v == 1) return order_amounts_to_text;
      break;
    case Topic::ReportingSalesRecorded:
      if (v == 1) return sales_recorded_v1;
      break;
    case Topic::OrdersDealCreated:
    case Topic::IamAccountCreate:
    case Topic::WarehouseFabricCreate:
    case Topic::WarehouseFabricUpdate:
    case Topic::WarehouseModelUpdate:
    case Topic::WarehouseModelUpdated:
    case Topic::WarehouseFirmCreate:
    case Topic::WarehousePriceListMappingSet:
    case Topic::WarehouseFirmCreated:
    case Topic::WarehouseFirmUpdated:
    case Topic::WarehousePriceListMappingUpdated:
      if (v == 1) return no_change;
      break;
    // An unlisted topic has no steps, which matters only when its envelope is below the version in
    // use.
    default:
      break;
  }
  return std::nullopt;
}

}  // namespace

void order_amounts_to_text(json& data) {
  fields_to_text(data, {"amount"});
  if (data.is_object())
    each_object_of(data, "lines", [](json& line) { fields_to_text(line, {"unitPrice"}); });
}

std::expected<EventEnvelope, IngestError> upcast_payload(Topic topic, EventEnvelope envelope) {
  const std::uint32_t in_use = topic_version(topic);
  // An envelope at version 2 with 4 in use runs steps 2 and 3; one already at 4 skips the loop.
  for (std::uint32_t v = envelope.version; v < in_use; ++v) {
    auto step = step_for(topic, v);
    // The lookup comes before the object test, so a gap is an error even for data that is not an
    // object. Edits by earlier steps go with the discarded envelope.
    if (!step) return std::unexpected(IngestError::no_upcaster(envelope.type, v, v + 1));
    // Data that is not an object skips the edits but still gets the new version number below.
    if (envelope.data.is_object()) (*step)(envelope.data);
  }
  if (envelope.version < in_use) envelope.version = in_use;
  return envelope;
}

}  // namespace brovask
