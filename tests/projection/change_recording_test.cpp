/*
 * Checks how changed keys are gathered for the views. PendingKeys and RecordedKeys keep the latest
 * change of a key, in the order of those latest changes, and are compared with plain vectors that
 * follow the same rule the slow way. mark_projection_change turns the parts set in a
 * ProjectionChange into marks and keys on a ChangeRecording, and commit_change_recording then
 * joins that recording to a ProjectionStore. The random runs use fixed seeds, so a failing step
 * comes back on the next run.
 */
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <tuple>

#include "projection/change_set.h"

namespace brovask {
namespace {

using V = ViewCollection;
using Keys = std::vector<std::string>;

// A key sits in at most one of the two lists, and recording it again moves it to the end of the
// list its latest change belongs to. Keys are compared byte by byte, and the empty string counts
// as a key like any other.
TEST(PendingKeys, LatestChangeDecidesListAndPlace) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, bool>> changes;  // key, deleted
    Keys upserts;
    Keys deletes;
  };
  // Traced for "order of latest change": a and c are upserts and b a delete, then a's delete takes
  // it out of the upserts, and b's upsert takes it out of the deletes and places it after c. That
  // leaves upserts c, b and deletes a.
  const Case cases[] = {
      {"upsert then delete", {{"c1", false}, {"c1", true}}, {}, {"c1"}},
      {"delete then upsert", {{"c1", true}, {"c1", false}}, {"c1"}, {}},
      {"three upserts", {{"p1", false}, {"p2", false}, {"p1", false}, {"p1", false}}, {"p2", "p1"}, {}},
      {"order of latest change", {{"a", false}, {"b", true}, {"c", false}, {"a", true}, {"b", false}}, {"c", "b"}, {"a"}},
      {"empty key is a key", {{"", false}, {"x", false}, {"", true}}, {"x"}, {""}},
      {"keys differ by bytes only", {{"k", false}, {"K", false}, {"k ", false}}, {"k", "K", "k "}, {}},
  };
  for (const Case& c : cases) {
    PendingKeys entry;
    // This goes through the free function, while the tests below call the record member, so both
    // ways in are held to the same rule.
    for (const auto& [key, deleted] : c.changes) pending_change_record(entry, key, deleted);
    EXPECT_EQ(entry.upserts(), c.upserts) << c.name;
    EXPECT_EQ(entry.deletes(), c.deletes) << c.name;
    // The counts are checked beside the lists because a key that switches lists must lower one
    // count as it raises the other.
    EXPECT_EQ(entry.upsert_count(), c.upserts.size()) << c.name;
    EXPECT_EQ(entry.delete_count(), c.deletes.size()) << c.name;
  }
}

// Long runs of changes, as a replay gathers them between two emissions,
// against the plain reading of the rule: drop the key from both lists,
// append it to one. Compaction must keep order and the index in step.
TEST(PendingKeys, ManyChangesMatchThePlainRule) {
  std::mt19937 rng(7);
  // With 3 keys nearly every record replaces an earlier one, so dead entries pile up fast. With
  // 2000 keys a key is recorded about ten times in the 20000 steps, and many live entries must
  // keep their places.
  for (int keyspace : {3, 50, 2000}) {
    PendingKeys entry;
    Keys upserts, deletes;
    for (int i = 0; i < 20000; ++i) {
      std::string key = "k" + std::to_string(rng() % keyspace);
      bool deleted = rng() % 3 == 0;
      // Erasing from both lists before appending is what makes the vectors a model of the rule:
      // the old place is lost even when the key stays on the same side.
      std::erase(upserts, key);
      std::erase(deletes, key);
      (deleted ? deletes : upserts).push_back(key);
      entry.record(key, deleted);
      // Building and comparing whole lists is costly, so it happens at steps 0, 997, 1994 and so
      // on up to 19940. The checks after the loop cover the steps that remain.
      if (i % 997 == 0) {
        ASSERT_EQ(entry.upserts(), upserts) << "keyspace " << keyspace << " step " << i;
        ASSERT_EQ(entry.deletes(), deletes) << "keyspace " << keyspace << " step " << i;
      }
    }
    EXPECT_EQ(entry.upserts(), upserts);
    EXPECT_EQ(entry.deletes(), deletes);
    // The entry is used again after clear, because an index that still knew k1's old place would
    // put the new record wrong or lose it.
    entry.clear();
    EXPECT_TRUE(entry.empty());
    entry.record("k1", true);
    EXPECT_EQ(entry.deletes(), Keys{"k1"});
    EXPECT_TRUE(entry.upserts().empty());
  }
}

// Copies and moves carry the same keys in the same places and stay apart
// from the original afterwards, at sizes on both sides of a cleared index
// being kept.
TEST(PendingKeys, CopiesAndMovesKeepKeysAndPlaces) {
  // With 5 keys the loop makes k0 and k4 deletes and k1, k2, k3 upserts. The extra record then
  // moves k1, giving upserts k2, k3 and deletes k0, k4, k1.
  for (int keys : {5, 400}) {
    PendingKeys original;
    for (int i = 0; i < keys; ++i) original.record("k" + std::to_string(i), i % 4 == 0);
    original.record("k1", true);
    const Keys upserts = original.upserts(), deletes = original.deletes();

    PendingKeys copy = original;
    EXPECT_TRUE(copy == original);
    // k2 is an upsert in both objects at this point. Moving it in the original, and adding a new
    // key there, would show in the copy if the two shared storage.
    original.record("k2", true);
    original.record("new", false);
    EXPECT_EQ(copy.upserts(), upserts) << keys;
    EXPECT_EQ(copy.deletes(), deletes) << keys;

    // The source of a move must end up empty, which is more than the usual "valid but unspecified"
    // state, and the test relies on it.
    PendingKeys moved = std::move(copy);
    EXPECT_TRUE(copy.empty());
    EXPECT_EQ(moved.upserts(), upserts) << keys;
    moved.record("k3", true);  // the moved entries are still found
    // k3 was an upsert, so one key crosses over: one more delete, one fewer upsert. If the index
    // had not come along with the move, k3 would stand in both lists.
    EXPECT_EQ(moved.delete_count(), deletes.size() + 1) << keys;
    EXPECT_EQ(moved.upsert_count(), upserts.size() - 1) << keys;

    // Assigns onto an object that was moved from, then clears it. k0 was a delete in the assigned
    // keys, so a leftover of it would show in the deletes below.
    copy = moved;
    copy.clear();
    copy.record("k0", false);
    EXPECT_EQ(copy.upserts(), Keys{"k0"});
    EXPECT_TRUE(copy.deletes().empty());
    moved = std::move(original);
    // The original holds its first keys plus "new", and k2's change of side adds none, hence keys
    // + 1. The old content of the target must be gone for the sum to fit.
    EXPECT_EQ(moved.upsert_count() + moved.delete_count(), static_cast<std::size_t>(keys) + 1) << keys;
  }
}

// A fact's recorded keys against the plain rule (drop the key's earlier
// change, append this one), for counts that stay in place, spill to the
// list and grow an index.
TEST(RecordedKeys, LatestChangeOfEachKeyInOrder) {
  std::mt19937 rng(11);
  // Two collections with 8 key names give at most 16 distinct entries, so 60 changes are sure to
  // replace earlier ones.
  for (int changes : {1, 2, 3, 17, 60}) {
    RecordedKeys keys;
    std::vector<std::tuple<std::size_t, std::string, bool>> plain;  // collection, key, deleted
    for (int i = 0; i < changes; ++i) {
      const std::size_t collection = rng() % 2;
      std::string key = "k" + std::to_string(rng() % 8);
      const bool deleted = rng() % 3 == 0;
      // The same key text in two collections makes two separate entries, so both parts must match
      // before an earlier change is dropped.
      std::erase_if(plain, [&](const auto& e) { return std::get<0>(e) == collection && std::get<1>(e) == key; });
      plain.emplace_back(collection, key, deleted);
      keys.record(collection, key, deleted);
    }
    for (bool deleted : {false, true}) {
      std::vector<std::pair<std::size_t, std::string>> got, want;
      // One call visits one side, across all collections, in the order of the latest changes and
      // not grouped by collection.
      keys.for_each(deleted, [&](std::size_t c, const std::string& k) { got.emplace_back(c, k); });
      for (const auto& [c, k, d] : plain)
        if (d == deleted) want.emplace_back(c, k);
      EXPECT_EQ(got, want) << changes << " changes, deleted " << deleted;
    }
    EXPECT_FALSE(keys.empty());
    // The loop records under collections 0 and 1 alone, so index 2 must answer as empty even when
    // others hold keys.
    EXPECT_TRUE(keys[2].empty());
  }
  EXPECT_TRUE(RecordedKeys{}.empty());
}

// A sink is needed only to write; these tests look at the marks alone.
struct Marked {
  // A collection can be marked without any key, and then it appears here but not in the keys
  // below.
  std::set<V> collections;
  std::vector<std::tuple<V, Keys, Keys>> keys;  // collection, upserts, deletes
};

// Starts from a fresh recording and scans every collection, so a mark that a case did not expect
// fails as well as one that is absent. The keys come out in the order of the collection index, and
// expected lists must be written in that order.
Marked marks_of(const ProjectionChange& change) {
  ChangeRecording r;
  mark_projection_change(r, change);
  Marked m;
  for (std::size_t i = 0; i < kViewCollectionCount; ++i) {
    if (r.changed[i]) m.collections.insert(static_cast<V>(i));
    if (!r.pending[i].empty()) m.keys.emplace_back(static_cast<V>(i), r.pending[i].upserts(), r.pending[i].deletes());
  }
  return m;
}

// The views are locals because the change holds pointers to them, so they must live until the last
// case has run.
TEST(ChangeRecording, MarksAndKeysPerPart) {
  const OrderView order{.order_id = "o1"};
  const UserView user{.user_id = "u1"};
  const TenantView tenant{.tenant_id = "t1"};
  const ProductView product{.product_id = "p1"};
  const FabricView fabric{.fabric_id = "f1"};
  const FabricVariantView variant{.variant_id = "v1"};
  const ModelView model{.model_id = "m1"};
  const FirmView firm{.firm_id = "firm1"};
  const CompanyCatalogView catalog{.firm_id = "firm1"};
  const CategoryView category{.category_id = "c1"};
  const PriceImportView import{.import_id = "imp1"};
  const TransferView transfer{.transfer_id = "tr1"};
  const ReportSaleView sale{.order_id = "o1"};
  const ModelFabricsView model_fabrics{.model_id = "m1"};
  // This view has no single id: its key joins firm and fabric with a colon, "firm1:f1".
  const ProducerFabricPriceView fabric_price{.firm_id = "firm1", .fabric_id = "f1"};
  const StockMovementView movement{.movement_id = "mv1"};
  const DiscountCodeView code{.code_id = "d1"};
  const DealView deal{.deal_id = "deal1"};
  const DocumentView document{.document_id = "doc1"};
  const CompositionView composition{.product_id = "p1"};
  const FirmPriceProfile profile{.firm_id = "firm1"};
  const FabricGroupImportView group_import{.import_id = "g1"};
  const nlohmann::json config = {{"vat", 20}};

  struct Case {
    const char* name;
    ProjectionChange change;
    std::set<V> collections;
    std::vector<std::tuple<V, Keys, Keys>> keys;
  };
  // A deleted flag without its view marks users, tenants, fabrics and categories but leaves no
  // key, while for variants and producer prices it marks nothing. Fabrics, variants, models and
  // categories mark Products too, without a Products key. A catalog needs both its pointer and an
  // Upsert or Delete, and a row price is keyed by its import, imp0, not by its row.
  const Case cases[] = {
      {"empty", {}, {}, {}},
      {"order", {.orders = &order}, {V::Orders}, {{V::Orders, {"o1"}, {}}}},
      {"user removal", {.users = &user, .users_deleted = true}, {V::Users}, {{V::Users, {}, {"u1"}}}},
      {"user flag alone", {.users_deleted = true}, {V::Users}, {}},
      {"tenant", {.tenants = &tenant}, {V::Tenants}, {{V::Tenants, {"t1"}, {}}}},
      {"tenant flag alone", {.tenants_deleted = true}, {V::Tenants}, {}},
      {"product by part key", {.products = ProjectionChange::Product{"p-key", &product}}, {V::Products},
       {{V::Products, {"p-key"}, {}}}},
      {"fabric marks products", {.fabrics = &fabric}, {V::Products, V::Fabrics}, {{V::Fabrics, {"f1"}, {}}}},
      {"fabric flag alone", {.fabrics_deleted = true}, {V::Products, V::Fabrics}, {}},
      {"variant marks products", {.fabric_variants = &variant}, {V::Products, V::FabricVariants},
       {{V::FabricVariants, {"v1"}, {}}}},
      {"variant removal", {.fabric_variants = &variant, .fabric_variants_deleted = true},
       {V::Products, V::FabricVariants}, {{V::FabricVariants, {}, {"v1"}}}},
      {"variant flag alone marks nothing", {.fabric_variants_deleted = true}, {}, {}},
      {"model marks products", {.models = &model}, {V::Products, V::Models}, {{V::Models, {"m1"}, {}}}},
      {"firm by part key", {.firms = ProjectionChange::Firm{"firm-key", &firm}}, {V::Firms},
       {{V::Firms, {"firm-key"}, {}}}},
      {"catalog absent", {.company_catalogs = &catalog}, {}, {}},
      {"catalog upsert", {.company_catalogs = &catalog, .company_catalogs_deleted = CatalogPart::Upsert},
       {V::CompanyCatalogs}, {{V::CompanyCatalogs, {"firm1"}, {}}}},
      {"catalog delete", {.company_catalogs = &catalog, .company_catalogs_deleted = CatalogPart::Delete},
       {V::CompanyCatalogs}, {{V::CompanyCatalogs, {}, {"firm1"}}}},
      {"category removal marks products", {.categories = &category, .categories_deleted = true},
       {V::Products, V::Categories}, {{V::Categories, {}, {"c1"}}}},
      {"category flag alone", {.categories_deleted = true}, {V::Products, V::Categories}, {}},
      {"row price, then import", {.price_imports = &import, .price_row_prices = ProjectionChange::RowPrice{"imp0", "r1", 5}},
       {V::PriceImports}, {{V::PriceImports, {"imp0", "imp1"}, {}}}},
      {"transfer", {.transfers = &transfer}, {V::Transfers}, {{V::Transfers, {"tr1"}, {}}}},
      {"sale", {.report_sales = &sale}, {V::ReportSales}, {{V::ReportSales, {"o1"}, {}}}},
      {"stock", {.report_stock = ProjectionChange::StockEntry{"t:p1", 3}}, {V::ReportStock},
       {{V::ReportStock, {"t:p1"}, {}}}},
      {"movement", {.movements = &movement}, {V::Movements}, {{V::Movements, {"mv1"}, {}}}},
      {"model fabrics", {.model_fabrics = &model_fabrics}, {V::ModelFabrics}, {{V::ModelFabrics, {"m1"}, {}}}},
      {"producer price key", {.producer_fabric_prices = &fabric_price}, {V::ProducerFabricPrices},
       {{V::ProducerFabricPrices, {"firm1:f1"}, {}}}},
      {"producer price removal", {.producer_fabric_prices = &fabric_price, .producer_fabric_prices_deleted = true},
       {V::ProducerFabricPrices}, {{V::ProducerFabricPrices, {}, {"firm1:f1"}}}},
      {"producer price flag alone marks nothing", {.producer_fabric_prices_deleted = true}, {}, {}},
      {"discount code: no key", {.discount_codes = &code}, {V::DiscountCodes}, {}},
      {"firm profile: no key", {.firm_profiles = &profile}, {V::FirmProfiles}, {}},
      {"deal", {.deals = &deal}, {V::Deals}, {{V::Deals, {"deal1"}, {}}}},
      {"document", {.documents = &document}, {V::Documents}, {{V::Documents, {"doc1"}, {}}}},
      {"composition", {.compositions = &composition}, {V::Compositions}, {{V::Compositions, {"p1"}, {}}}},
      {"group import and price config mark nothing",
       {.fabric_group_imports = &group_import, .price_config = &config}, {}, {}},
  };
  for (const Case& c : cases) {
    Marked m = marks_of(c.change);
    EXPECT_EQ(m.collections, c.collections) << c.name;
    EXPECT_EQ(m.keys, c.keys) << c.name;
  }
}

// Starts with keys already waiting in the store, as if earlier facts had left them, to show that a
// commit adds to them and does not replace them.
TEST(ChangeRecording, CommitRaisesEachMarkedRevisionOnceAndJoinsKeys) {
  ProjectionStore store = projection_new();
  pending_change_record(store.pending[collection_index(V::Categories)], "c1", false);
  pending_change_record(store.pending[collection_index(V::Categories)], "c2", false);

  ChangeRecording r;
  const CategoryView c1{.category_id = "c1"};
  const CategoryView c3{.category_id = "c3"};
  // Both calls mark Categories and Products on the same recording, one with a removal and one with
  // an upsert.
  mark_projection_change(r, {.categories = &c1, .categories_deleted = true});
  mark_projection_change(r, {.categories = &c3});
  commit_change_recording(store, r);

  // Two marks in one recording raise the revision by one, not two, since a mark is a flag and not
  // a count.
  EXPECT_EQ(store.revisions[collection_index(V::Categories)], 1u);
  EXPECT_EQ(store.revisions[collection_index(V::Products)], 1u);
  EXPECT_EQ(store.revisions[collection_index(V::Orders)], 0u);
  const PendingKeys& keys = store.pending[collection_index(V::Categories)];
  // The waiting upserts were c1, c2. The commit moves c1 to the deletes and appends c3, so the
  // latest-change rule holds across commits too.
  EXPECT_EQ(keys.upserts(), (Keys{"c2", "c3"}));
  EXPECT_EQ(keys.deletes(), (Keys{"c1"}));
}

}  // namespace
}  // namespace brovask
