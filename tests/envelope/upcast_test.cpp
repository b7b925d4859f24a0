/*
 * Checks how event payloads of older versions are brought up to the version in use. One table
 * gives input and expected output per topic and starting version, a second covers a version with
 * no step leading on, and the last test runs upcast results through the schema check. Each case
 * wraps its data in an envelope with at(), calls upcast_payload and looks at both the new data and
 * the new version.
 */
#include "envelope/upcast.h"

#include <string>

#include <gtest/gtest.h>

#include "envelope/schema_registry.h"

namespace brovask {
namespace {

using nlohmann::json;

// Sets only the id, type, version and data; the other envelope fields keep their defaults. The
// type is taken from the topic, so the two cannot disagree.
EventEnvelope at(Topic topic, std::uint32_t version, json data) {
  EventEnvelope e;
  e.id = "0b5f2b8e-3f0e-4c1a-9d55-0d6c2f1b7a10";
  e.type = std::string(topic_name(topic));
  e.version = version;
  e.data = std::move(data);
  return e;
}

TEST(Upcast, StepsToTheVersionInUse) {
  struct Case {
    Topic topic;
    std::uint32_t from;
    const char* in;
    const char* out;
  };
  // The starting version decides which steps run. An order from version 3 keeps its lines and gets
  // text prices, one from version 1 has its lines emptied, and one from version 5 keeps even a
  // numeric amount. Currency is overwritten, not converted: 12.5 USD becomes "12.50" EUR. Prices
  // are rounded to two decimals, 9.999 to "10.00" and the exact tie 0.125 to "0.12". Null prices
  // and list entries that are not objects pass through untouched.
  const Case cases[] = {
      {Topic::OrdersOrderCreated, 3, R"({"amount": 12.5, "lines": [{"unitPrice": 3}, 5], "currency": "USD"})",
       R"({"amount": "12.50", "lines": [{"unitPrice": "3.00"}, 5], "currency": "EUR"})"},
      {Topic::OrdersOrderCreated, 1, R"({"amount": 2, "lines": [{"unitPrice": 3}]})",
       R"({"amount": "2.00", "lines": [], "currency": "EUR"})"},
      {Topic::OrdersOrderCreated, 5, R"({"amount": 2})", R"({"amount": 2})"},
      {Topic::OrdersOrderConfirmed, 1, R"({"amount": 1})", R"({"amount": "1.00", "lines": [], "currency": "EUR"})"},
      {Topic::OrdersOrderConfirmed, 2, R"({"amount": 1, "lines": [{"unitPrice": 0.125}]})",
       R"({"amount": "1.00", "lines": [{"unitPrice": "0.12"}], "currency": "EUR"})"},
      {Topic::IamUserCreated, 1, R"({"role": "admin"})", R"({"name": "", "role": "viewer", "username": ""})"},
      {Topic::IamUserCreated, 2, R"({"name": "A"})", R"({"name": "A", "username": ""})"},
      {Topic::WarehouseFabricCreated, 1, R"({"priceEur": 7})", R"({"priceEur": "7.00"})"},
      {Topic::WarehouseFabricUpdated, 2, R"({"priceEur": null})", R"({"priceEur": null})"},
      {Topic::WarehouseAssortmentAssigned, 1, R"({"price": 4, "currency": "BGN"})",
       R"({"price": "4.00", "currency": "EUR"})"},
      {Topic::WarehousePriceChanged, 1, R"({"price": 1, "purchasePrice": 2})",
       R"({"price": "1.00", "purchasePrice": "2.00", "currency": "EUR"})"},
      {Topic::WarehousePriceListStaged, 1, R"({"rows": [{"purchasePrice": 9.999}, "x"]})",
       R"({"rows": [{"purchasePrice": "10.00"}, "x"]})"},
      {Topic::WarehousePriceListImported, 2, R"({"rows": [{"purchasePrice": 1}]})",
       R"({"rows": [{"purchasePrice": 1}]})"},
      {Topic::WarehouseOurPriceChanged, 1, R"({"ourPrice": 3.5})", R"({"ourPrice": "3.50"})"},
      {Topic::WarehouseFabricGroupImportCompleted, 1,
       R"({"priceEur": 1, "companies": [{"assigned": [{"priceEur": 2}, {"priceEur": null}]}, {"assigned": 3}]})",
       R"({"priceEur": "1.00", "companies": [{"assigned": [{"priceEur": "2.00"}, {"priceEur": null}]}, {"assigned": 3}]})"},
      {Topic::InventoryStockReserve, 1, R"({"lines": [{"unitPrice": 1}]})", R"({"lines": [{"unitPrice": "1.00"}]})"},
      {Topic::ReportingSalesRecorded, 1, R"({"amount": 10, "currency": "USD"})",
       R"({"amount": "10.00", "currency": "EUR"})"},
      {Topic::WarehouseModelCreated, 2, R"({"name": "m"})", R"({"name": "m"})"},
      {Topic::WarehouseModelCreated, 3, R"({"specs": []})", R"({"specs": []})"},
      {Topic::WarehouseModelCreate, 1, R"({"name": "m"})", R"({"name": "m"})"},
      {Topic::WarehouseProductUpdated, 1, R"({"name": "p"})", R"({"name": "p"})"},
      {Topic::WarehouseFirmUpdated, 1, R"({"name": "f"})", R"({"name": "f"})"},
      // A version at or above the one in use is left alone.
      {Topic::OrdersOrderCreated, 7, R"({"amount": 1})", R"({"amount": 1})"},
      {Topic::OrdersOrderCreated, 9, R"({"amount": 1})", R"({"amount": 1})"},
      // Data that is not an object is not changed, but the version still rises.
      {Topic::OrdersOrderCreated, 1, "[1]", "[1]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(topic_name(c.topic)) + " v" + std::to_string(c.from));
    auto result = upcast_payload(c.topic, at(c.topic, c.from, json::parse(c.in)));
    // The text after << is evaluated only when the assertion fails, so error() is not called on a
    // success.
    ASSERT_TRUE(result) << result.error().text();
    EXPECT_EQ(result->data, json::parse(c.out));
    // The version never goes down: an order from version 1 ends at 7, while one from version 9
    // stays at 9.
    EXPECT_EQ(result->version, std::max(c.from, topic_version(c.topic)));
  }
}

TEST(Upcast, MissingSteps) {
  struct Case {
    Topic topic;
    std::uint32_t from;
    const char* text;
  };
  const Case cases[] = {
      {Topic::WarehouseCategoryCreated, 0, "no upcaster for warehouse.category.created v0 -> v1"},
  };
  for (const auto& c : cases) {
    auto result = upcast_payload(c.topic, at(c.topic, c.from, json::object()));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, IngestError::Kind::NoUpcaster);
    EXPECT_EQ(result.error().text(), c.text);
  }
}

// Every older version with an upcast chain reaches a shape that its schema
// check at the version in use can accept: a valid old payload stays valid.
TEST(Upcast, OldOrderPassesTheCurrentSchema) {
  json v1 = {{"orderId", "0b5f2b8e-3f0e-4c1a-9d55-0d6c2f1b7a10"},
             {"customerEmail", "ana@example.com"},
             {"amount", 12.5}};
  // The old payload must itself be valid under version 1; otherwise the check after the upcast
  // would say nothing about real old events.
  ASSERT_TRUE(validate_command_payload(Topic::OrdersOrderCreated, 1, v1));
  auto up = upcast_payload(Topic::OrdersOrderCreated, at(Topic::OrdersOrderCreated, 1, v1));
  ASSERT_TRUE(up);
  // Uses the version the upcast reports, so data and schema are matched as a consumer would see
  // them. The payload had neither lines nor currency, and its numeric amount has become "12.50" by
  // now.
  auto checked = validate_command_payload(Topic::OrdersOrderCreated, up->version, up->data);
  EXPECT_TRUE(checked) << checked.error().text();

  // Has no name, role or username; the steps from version 1 supply them as "", "viewer" and "".
  json user = {{"userId", "u1"}, {"email", "ana@example.com"}, {"tenantId", "t"}};
  auto user_up = upcast_payload(Topic::IamUserCreated, at(Topic::IamUserCreated, 1, user));
  ASSERT_TRUE(user_up);
  EXPECT_TRUE(validate_command_payload(Topic::IamUserCreated, 3, user_up->data));
}

}  // namespace
}  // namespace brovask
