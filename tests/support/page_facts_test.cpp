// The facts that the page tests publish: every line of the shared files is a
// fact that the registry accepts and the topology places; the reader names
// the first bad line.
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "support/page_harness.h"

namespace brovask::test {
namespace {

namespace fs = std::filesystem;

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

TEST(PageFacts, ReaderNamesTheFirstBadLine) {
  const fs::path file = fs::temp_directory_path() / ("page-facts-" + std::to_string(::getpid()) + ".jsonl");
  struct Case {
    const char* lines;
    std::string error;  // empty: read
  };
  const Case cases[] = {
      {"{\"topic\":\"a.b\",\"version\":1,\"data\":{}}\n\n{\"topic\":\"a.c\",\"version\":2,\"data\":{},\"tenant\":\"t\"}\n", ""},
      {"{\"topic\":\"a.b\",\"version\":1,\"data\":{}}\n[1]\n", ":2: not a JSON object"},
      {"{\"version\":1,\"data\":{}}\n", ":1: no topic text"},
      {"{\"topic\":\"a.b\",\"version\":-1,\"data\":{}}\n", ":1: no version number"},
      {"{\"topic\":\"a.b\",\"version\":1,\"data\":[]}\n", ":1: no data object"},
      {"{\"topic\":\"a.b\",\"version\":1,\"data\":{},\"tenant\":7}\n", ":1: tenant is not a text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.lines;
    if (c.error.empty()) {
      auto facts = load_facts(file);
      ASSERT_EQ(facts.size(), 2u);
      EXPECT_EQ(facts[1].topic, "a.c");
      EXPECT_EQ(facts[1].version, 2u);
      EXPECT_EQ(facts[1].tenant, "t");
      EXPECT_FALSE(facts[0].tenant.has_value());
      continue;
    }
    try {
      load_facts(file);
      ADD_FAILURE() << "read";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), file.string() + c.error);
    }
  }
  fs::remove(file);
}

}  // namespace
}  // namespace brovask::test
