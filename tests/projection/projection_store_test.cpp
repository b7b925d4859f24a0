/*
 * Checks the model's container on its own, without a database or events: what a new store holds,
 * how collections are numbered and named, and how entries are looked up. The enum value, the name
 * table and the per-collection arrays of revisions and pending changes share one index, which is
 * why the tests can walk them all with a single loop.
 */
#include "model/projection_store.h"

#include <gtest/gtest.h>

namespace brovask {
namespace {

TEST(ProjectionStore, NewStoreIsEmptyWithZeroCounters) {
  const ProjectionStore store = projection_new();
  for (std::size_t i = 0; i < kViewCollectionCount; ++i) {
    const auto c = static_cast<ViewCollection>(i);
    EXPECT_EQ(store.collection_size(c), 0u) << collection_name(c);
    EXPECT_EQ(store.revisions[i], 0u) << collection_name(c);
    EXPECT_TRUE(store.pending[i].empty()) << collection_name(c);
  }
  EXPECT_FALSE(store.price_config.has_value());
  EXPECT_EQ(store.core_seq, 0u);
  EXPECT_EQ(store.tenant_seq, 0u);
  EXPECT_EQ(store.applied_events, 0u);
}

// Pins a few names to their enum values, so a reordering that touches one of them shows up here;
// the loop below compares each pair once.
TEST(ProjectionStore, CollectionNamesInIndexOrder) {
  EXPECT_EQ(collection_name(ViewCollection::Orders), "orders");
  EXPECT_EQ(collection_name(ViewCollection::FabricGroupImports), "fabricGroupImports");
  EXPECT_EQ(collection_name(ViewCollection::ReportStock), "reportStock");
  EXPECT_EQ(collection_name(ViewCollection::PriceConfig), "priceConfig");
  EXPECT_EQ(collection_name(ViewCollection::FirmProfiles), "firmProfiles");
  // Each name once.
  for (std::size_t i = 0; i < kViewCollectionCount; ++i)
    for (std::size_t j = i + 1; j < kViewCollectionCount; ++j) EXPECT_NE(kViewCollectionNames[i], kViewCollectionNames[j]);
}

TEST(ProjectionStore, KeyedMapsLookUpByViewAndCountPriceConfig) {
  ProjectionStore store = projection_new();
  store.report_stock["tenant-a:p1"] = 3;
  // Looking up with a string_view compiles only while the map's comparison or hash accepts one
  // without building a std::string.
  std::string_view key = "tenant-a:p1";
  ASSERT_NE(store.report_stock.find(key), store.report_stock.end());
  store.price_config = nlohmann::json(nullptr);  // a held null is still a value
  EXPECT_EQ(store.collection_size(ViewCollection::PriceConfig), 1u);
  store.fabric_group_imports.push_back({.import_id = "i1"});
  store.fabric_group_imports.push_back({.import_id = "i2"});
  ASSERT_NE(store.find_fabric_group_import("i2"), nullptr);
  EXPECT_EQ(store.find_fabric_group_import("i2")->import_id, "i2");
  EXPECT_EQ(store.find_fabric_group_import("i3"), nullptr);
}

}  // namespace
}  // namespace brovask
