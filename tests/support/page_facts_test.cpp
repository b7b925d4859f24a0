// The facts that the page tests publish: every line of the shared files is a
// fact that the registry accepts and the topology places.
#include <string>

#include <gtest/gtest.h>

#include "support/page_harness.h"

namespace brovask::test {
namespace {

TEST(PageFacts, EveryFactPassesTheRegistryAndTheTopology) {
  const auto facts = page_facts();
  ASSERT_FALSE(facts.empty());
  for (std::size_t i = 0; i < facts.size(); ++i)
    EXPECT_EQ(fact_refusal(facts[i]), "") << "fact " << i + 1 << " (" << facts[i].topic << ")";
}

TEST(PageFacts, RefusalsOfFactsThatCannotBeSent) {
  struct Case {
    const char* name;
    Fact fact;
    std::string refusal;  // its start
  };
  const Case cases[] = {
      {"unknown topic", {"warehouse.sofa.created", 1, {{"a", 1}}}, "unknown topic warehouse.sofa.created"},
      {"version without schema", {"warehouse.category.created", 9, {{"name", "x"}}}, "data validation failed for"},
      {"data refused",
       {"warehouse.category.created", 1, {{"categoryId", "not-a-uuid"}, {"name", "Дивани"}}},
       "data validation failed for warehouse.category.created v1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(fact_refusal(c.fact).starts_with(c.refusal)) << fact_refusal(c.fact);
  }
}

}  // namespace
}  // namespace brovask::test
