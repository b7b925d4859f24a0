// Payload validation speed on one core: a mix of small commands, a price
// list of 5,000 rows and a product with 24 images. Prints one figure per
// line, "<name> <value> <unit>", ending with the small-command mix:
//   validate_us_typical <µs> us
//   validate_per_s <n> 1/s
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "envelope/schema_registry.h"

using namespace brovask;
using nlohmann::json;

namespace {

// Only the first eight hex digits come from n; the tail is fixed, so different numbers give
// different ids and every run builds the same payloads. uuid(10) starts with 0000000a. The text is
// 36 characters, which with its terminator fits the buffer.
std::string uuid(int n) {
  char text[40];
  std::snprintf(text, sizeof text, "%08x-3f0e-4c1a-9d55-0d6c2f1b7a10", n);
  return text;
}

struct Payload {
  const char* name;
  Topic topic;
  json data;
};

// Microseconds per validation, measured over at least a quarter second.
double microseconds_per_check(const Payload& p) {
  using clock = std::chrono::steady_clock;
  const std::uint32_t version = topic_version(p.topic);
  // Checked once before the clock starts, so a sample the schema rejects ends the program with the
  // validator's message instead of timing the failure path. The second call is there only to fetch
  // that message.
  if (!validate_command_payload(p.topic, version, p.data)) {
    std::fprintf(stderr, "%s: payload is not valid: %s\n", p.name,
                 validate_command_payload(p.topic, version, p.data).error().text().c_str());
    std::exit(1);
  }
  long iterations = 0;
  auto start = clock::now();
  auto elapsed = clock::duration{};
  // The batch doubles each round so that clock reads become rare next to the checks. At 1 µs a
  // check, the batches 1, 2, 4 and so on pass 250 ms after 18 rounds, with 262,143 iterations.
  long batch = 1;
  while (elapsed < std::chrono::milliseconds(250)) {
    for (long i = 0; i < batch; ++i)
      if (!validate_command_payload(p.topic, version, p.data)) std::abort();
    iterations += batch;
    batch *= 2;
    elapsed = clock::now() - start;
  }
  return std::chrono::duration<double, std::micro>(elapsed).count() / static_cast<double>(iterations);
}

}  // namespace

int main() {
  // In these braces a list of string-first pairs becomes a JSON object, while "lines" becomes an
  // array because its elements are objects themselves.
  std::vector<Payload> small = {
      {"category_create", Topic::WarehouseCategoryCreate, {{"categoryId", uuid(1)}, {"name", "Sofas"}, {"code", "12"}}},
      {"stock_adjust", Topic::WarehouseStockAdjust, {{"productId", uuid(2)}, {"delta", -3}, {"reason", "count fix"}}},
      {"price_set", Topic::WarehousePriceSet, {{"productId", uuid(3)}, {"price", 12.5}, {"currency", "EUR"}}},
      {"tenant_switch", Topic::IamTenantSwitch, {{"tenantId", "tenant-alpha"}, {"actorUserId", "u-1"}}},
      {"order_create", Topic::OrdersOrderCreated,
       {{"orderId", uuid(4)}, {"customerEmail", "ana@example.com"}, {"amount", "1250.00"}, {"currency", "EUR"},
        {"channel", "pos"}, {"source", "desk"},
        {"lines", {{{"productId", uuid(5)}, {"qty", 1}, {"unitPrice", "1000.00"}},
                   {{"productId", uuid(6)}, {"qty", 2}, {"unitPrice", "125.00"}, {"discountPct", 5}}}},
        {"deliveryAddress", {{"line1", "ul. Vitosha 1"}, {"city", "Sofia"}}}}},
      {"assortment_assign", Topic::WarehouseAssortmentAssign, {{"productId", uuid(7)}, {"magazine", "shop-1"}}},
  };

  json product = {{"productId", uuid(8)}, {"code", "SOFA-ROMA-3"}, {"name", "Roma three-seater"},
                  {"categoryId", uuid(9)}, {"description", std::string(400, 'd')},
                  {"modelId", uuid(10)}, {"fabricVariantId", uuid(11)}, {"leadTimeDays", 21},
                  {"firmId", uuid(12)}, {"versionKey", "2026-03"}, {"images", json::array()}};
  for (int i = 0; i < 24; ++i) product["images"].push_back("products/roma/" + std::to_string(i) + ".jpg");

  json rows = json::array();
  // Row ids start at 1000, clear of the small numbers used for the other ids. The remainders mix
  // the values: row 0 has promo true and a null surcharge, row 7 has promo true and a surcharge of
  // 5.
  for (int i = 0; i < 5000; ++i)
    rows.push_back({{"rowId", uuid(1000 + i)}, {"rawModel", "Model " + std::to_string(i % 300)},
                    {"rawFabric", "Velvet"}, {"rawVariant", nullptr}, {"rawColor", "grey"},
                    {"rawShade", nullptr}, {"rawGroup", "III"}, {"firmCode", "F" + std::to_string(i)},
                    {"purchasePrice", std::to_string(100 + i % 900) + ".50"}, {"promo", i % 7 == 0},
                    {"surchargePct", i % 3 == 0 ? json(nullptr) : json(5)}});
  json price_list = {{"importId", uuid(13)}, {"firmId", uuid(14)}, {"fileName", "prices-2026.xlsx"},
                     {"createdBy", "ana"}, {"rows", std::move(rows)}};

  double typical = 0;
  for (const auto& p : small) {
    double us = microseconds_per_check(p);
    typical += us;
    std::printf("validate_us_%s %.3f us\n", p.name, us);
  }
  // A plain mean over the kinds, each weighing the same however long it takes: 2 µs and 6 µs would
  // give 4 µs, hence 250,000 checks per second below.
  typical /= static_cast<double>(small.size());

  double product_us = microseconds_per_check({"product_24_images", Topic::WarehouseProductCreate, product});
  std::printf("validate_us_product_24_images %.3f us\n", product_us);
  double list_us = microseconds_per_check({"price_list_5000_rows", Topic::WarehousePriceListStaged, price_list});
  std::printf("validate_us_price_list_5000_rows %.1f us\n", list_us);
  // One check covers the whole list, so this counts lists per second, not rows.
  std::printf("validate_per_s_price_list_5000_rows %.0f 1/s\n", 1e6 / list_us);

  std::printf("validate_us_typical %.3f us\n", typical);
  std::printf("validate_per_s %.0f 1/s\n", 1e6 / typical);
  return 0;
}
