/*
 * Pins the topic table: its size, the names at chosen positions, the published versions, and the
 * lookup from name back to topic. The last test compares the table with config/events.json in both
 * directions, so a topic or version changed in one place only is caught.
 */
#include "envelope/topic.h"

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace brovask {
namespace {

TEST(TopicCatalogue, EndsOfTheTable) {
  EXPECT_EQ(kTopicCount, 154u);
  EXPECT_EQ(topic_name(topic_at(0)), "orders.order.created");
  EXPECT_EQ(topic_version(topic_at(0)), 7u);
  EXPECT_EQ(topic_name(topic_at(153)), "reporting.stock.recorded");
  // These neighbours differ by one letter, so swapping them would be easy to miss.
  EXPECT_EQ(topic_name(topic_at(65)), "warehouse.model.variants.defined");
  EXPECT_EQ(topic_name(topic_at(66)), "warehouse.model.variants.define");
  // Published below the registry's latest version.
  EXPECT_EQ(topic_version(Topic::WarehousePriceSet), 1u);
  EXPECT_EQ(topic_version(Topic::WarehouseFabricCreate), 2u);
}

TEST(TopicCatalogue, NamesAreWellFormedAndRoundTrip) {
  for (std::size_t i = 0; i < kTopicCount; ++i) {
    const Topic topic = topic_at(i);
    const std::string_view name = topic_name(topic);
    SCOPED_TRACE(std::string(name));
    // The bounds are inclusive and describe the present names; a shorter or longer new name means
    // moving them.
    EXPECT_GE(name.size(), 15u);
    EXPECT_LE(name.size(), 46u);
    for (char c : name) EXPECT_TRUE((c >= 'a' && c <= 'z') || c == '.');
    EXPECT_GE(topic_version(topic), 1u);
    EXPECT_LE(topic_version(topic), 7u);
    auto back = topic_from_name(name);
    // Must stop here on failure, as the next line dereferences the result.
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, topic);
  }
}

TEST(TopicCatalogue, OtherTextsNameNoTopic) {
  // Lookup is exact: case, a trailing space, a mere prefix and one extra letter each make a name
  // unknown.
  for (std::string_view text : {"warehouse.firm.update", "Warehouse.price.set", "warehouse.price.set ",
                                "", "warehouse.price", "warehouse.price.sett", "orders"})
    EXPECT_FALSE(topic_from_name(text)) << text;
}

TEST(TopicCatalogue, AgreesWithTheDefaultTopology) {
  std::ifstream in(BROVASK_SOURCE_DIR "/config/events.json");
  ASSERT_TRUE(in) << "config/events.json";
  std::stringstream text;
  text << in.rdbuf();
  auto topology = nlohmann::json::parse(text.str());
  std::set<std::string> declared;
  for (const auto& [name, decl] : topology.at("topics").items()) {
    declared.insert(name);
    auto topic = topic_from_name(name);
    ASSERT_TRUE(topic) << name << " is declared but not in the catalogue";
    EXPECT_EQ(decl.at("version").get<std::uint32_t>(), topic_version(*topic)) << name;
  }
  // The loop above shows that each declared topic is in the catalogue; this one shows the reverse,
  // so the two sets are equal.
  for (std::size_t i = 0; i < kTopicCount; ++i)
    EXPECT_TRUE(declared.count(std::string(topic_name(topic_at(i))))) << topic_name(topic_at(i));
}

}  // namespace
}  // namespace brovask
