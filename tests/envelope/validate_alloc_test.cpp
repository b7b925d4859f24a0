// A valid payload is checked without a single heap allocation (once the
// patterns' automata are warm); the error text is built only after the fast
// check failed. This executable counts the
// allocations of the calling thread through a replaced operator new.
// The replaced pair below is matched; GCC cannot see that through inlining.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <atomic>
#include <cstdlib>
#include <new>

#include <gtest/gtest.h>

#include "envelope/schema_registry.h"

namespace {
thread_local long allocations = 0;
}

void* operator new(std::size_t size) {
  ++allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace brovask {
namespace {

using nlohmann::json;

TEST(ValidateAllocations, ValidPayloadsAllocateNothing) {
  const std::string uuid = "0b5f2b8e-3f0e-4c1a-9d55-0d6c2f1b7a10";
  json product = {{"productId", uuid}, {"code", "SOFA-1"}, {"name", "Sofa"},
                  {"categoryId", uuid}, {"images", json::array()}};
  for (int i = 0; i < 24; ++i) product["images"].push_back("images/sofa-" + std::to_string(i) + ".jpg");
  json order = {{"orderId", uuid}, {"customerEmail", "ana@example.com"}, {"amount", "12.50"},
                {"currency", "EUR"}, {"channel", "pos"},
                {"lines", {{{"productId", uuid}, {"qty", 2}, {"unitPrice", "6.25"}}}},
                {"deliveryAddress", {{"line1", "Main 1"}, {"city", "Sofia"}}}};
  json config = {{"transportMode", nullptr}, {"markupPct", 12.5}};
  ASSERT_TRUE(validate_command_payload(Topic::WarehouseProductCreate, 6, product));  // builds the registry

  struct Case {
    Topic topic;
    const json* data;
  };
  for (auto [topic, data] : {Case{Topic::WarehouseProductCreate, &product},
                             Case{Topic::OrdersOrderCreated, &order},
                             Case{Topic::WarehousePriceConfigSet, &config}}) {
    const std::uint32_t version = topic_version(topic);
    // The first match of a pattern fills RE2's lazily built automaton; the
    // count is taken on the second check.
    ASSERT_TRUE(validate_command_payload(topic, version, *data)) << topic_name(topic);
    allocations = 0;
    bool valid = validate_command_payload(topic, version, *data).has_value();
    long counted = allocations;
    EXPECT_TRUE(valid) << topic_name(topic);
    EXPECT_EQ(counted, 0) << topic_name(topic);
  }
}

}  // namespace
}  // namespace brovask
