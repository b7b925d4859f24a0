// The sample data: every line a fact that the registry accepts, sent to the
// right stream, and together a coherent firm.
#include <gtest/gtest.h>

#include <set>

#include "config/topology.h"
#include "envelope/schema_registry.h"
#include "envelope/topic.h"
#include "fact_file.h"
#include "firm_state.h"

namespace brovask::standin {
namespace {

// ASSERT macros return void, so this helper uses EXPECT and hands back an empty list when the file
// cannot be read.
std::vector<FactLine> seed_facts() {
  auto facts = read_fact_file(BROVASK_SOURCE_DIR "/tools/firm-standin/seed.jsonl");
  EXPECT_TRUE(facts) << facts.error().message;
  return facts ? *facts : std::vector<FactLine>{};
}

TEST(Seed, EveryLineIsAFactTheRegistryAcceptsOnItsStream) {
  auto topology = load_topology(BROVASK_SOURCE_DIR "/config/events.json");
  ASSERT_TRUE(topology);
  const auto facts = seed_facts();
  ASSERT_FALSE(facts.empty());
  for (const FactLine& fact : facts) {
    SCOPED_TRACE("line " + std::to_string(fact.line) + " " + fact.topic);
    ASSERT_TRUE(topic_from_name(fact.topic));
    auto valid = schema_registry().validate(fact.topic, fact.version, fact.data);
    EXPECT_TRUE(valid) << (valid ? "" : valid.error().text());
    // The iterator is dereferenced next, so an undeclared topic has to stop the test here. The
    // check after it compares two presence flags and fails both ways: a tenant on a core topic, or
    // none on a tenant topic.
    auto decl = topology->topics.find(fact.topic);
    ASSERT_NE(decl, topology->topics.end());
    // Tenant-scoped topics name their tenant; the others go to the core stream.
    EXPECT_EQ(fact.tenant.has_value(), decl->second.tenant_subject.has_value());
  }
}

TEST(Seed, MakesACoherentFirm) {
  FirmState state;
  std::set<std::string> topics;
  int n = 0;
  const auto facts = seed_facts();
  for (const FactLine& fact : facts) {
    // The counter rises before use, giving the ids "seed-1", "seed-2" and so on. The facts are
    // applied in file order.
    state.apply("seed-" + std::to_string(++n), fact.topic, fact.data, fact.tenant);
    topics.insert(fact.topic);
  }
  // A category tree of three levels.
  int deepest = 0;
  for (const FactLine& fact : facts) {
    if (fact.topic != "warehouse.category.created") continue;
    int depth = 1;
    std::string parent = fact.data.value("parentId", "");
    // Climbs from the category to its root, which has no parentId and so ends the walk. A root
    // keeps depth 1; a category whose grandparent is the root goes 1, 2, 3. The sample must hold
    // no cycle of parents.
    while (!parent.empty()) {
      ++depth;
      ASSERT_TRUE(state.categories.contains(parent));
      std::string next;
      // The state is asked whether the parent exists, but the parent's own parent is read from the
      // facts again.
      for (const FactLine& other : facts)
        if (other.topic == fact.topic && other.data["categoryId"] == parent) next = other.data.value("parentId", "");
      parent = next;
    }
    deepest = std::max(deepest, depth);
  }
  EXPECT_EQ(deepest, 3);
  EXPECT_EQ(state.firms.size(), 3u);
  EXPECT_GE(state.products.size(), 12u);
  EXPECT_GE(state.models.size(), 12u);
  EXPECT_EQ(state.discount_codes.size(), 2u);
  EXPECT_EQ(state.deals.size(), 1u);
  EXPECT_FALSE(state.price_lists.empty());
  // Every product has a price and stock; part of it lies in a shop.
  std::set<std::string> sites;
  for (const auto& [id, product] : state.products) {
    EXPECT_TRUE(product.price) << id;
    EXPECT_GT(state.stock_at(id, kCentralWarehouse), 0) << id;
  }
  // The second half of a stock key is the site. With stock for the products at the central
  // warehouse already checked, two distinct sites mean goods lie somewhere else too.
  for (const auto& [key, qty] : state.stock) sites.insert(key.second);
  EXPECT_GE(sites.size(), 2u);
  for (const char* topic : {"warehouse.fabric.variant.created", "warehouse.product.composition.changed",
                            "orders.order.created", "invoicing.numbering.configured"})
    EXPECT_TRUE(topics.contains(topic)) << topic;
  // The references between the facts hold.
  for (const FactLine& fact : facts) {
    // The lookups go against the state after the whole file was applied. A product naming a
    // category that is created further down would still pass, so this checks that the references
    // exist, not their order.
    if (fact.topic == "warehouse.product.created") {
      EXPECT_TRUE(state.categories.contains(fact.data["categoryId"].get<std::string>()));
      EXPECT_TRUE(state.models.contains(fact.data["modelId"].get<std::string>()));
      EXPECT_TRUE(state.variants.contains(fact.data["fabricVariantId"].get<std::string>()));
      EXPECT_TRUE(state.firms.contains(fact.data["firmId"].get<std::string>()));
    }
    if (fact.topic == "orders.order.created")
      for (const auto& line : fact.data["lines"]) EXPECT_TRUE(state.products.contains(line["productId"].get<std::string>()));
  }
}

}  // namespace
}  // namespace brovask::standin
