/*
 * Tests the step that turns the projection model into snapshot events for the page, from the
 * serialisation of single rows up to the order of events sent by several threads. Tests of the
 * building blocks fill a `ProjectionStore` or payload by hand and compare rows or exact text. The
 * `SnapshotEmit` tests change a model through `EmitFixture`, call a full or delta emit, and read
 * back what the headless host recorded. The state they share is the model's revisions and pending
 * keys, the `last_emitted` revisions, the emit counter and the flag for a failed send. Most delta
 * tests call `settle()` first, which uses up emitId 1, so their first delta carries emitId 2.
 */
#include "views/snapshot_emit.h"

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/log.h"
#include "shell/headless_host.h"
#include "state/app_state.h"

namespace brovask {
namespace {

using nlohmann::json;

constexpr std::size_t idx(ViewCollection c) { return collection_index(c); }

// An application state with a headless host that records every event and an
// empty model.
struct EmitFixture {
  std::shared_ptr<HeadlessHost> host = std::make_shared<HeadlessHost>();
  std::shared_ptr<AppState> state = std::make_shared<AppState>();
  std::shared_ptr<ProjectionStore> model = std::make_shared<ProjectionStore>();

  EmitFixture() {
    // Host and model are shared with the state, not copied, so a test can edit the model and read
    // the host's events through the fixture while the emit functions work on the same objects.
    state->app_handle = host;
    *state->projection.lock() = model;
  }

  // A fact changed row `key` of collection `c`.
  void change(ViewCollection c, std::string_view key, bool deleted = false) {
    // Both steps matter to a delta: the moved revision puts the collection into the event, and the
    // pending key lets it travel as a row delta. With the revision alone the collection is sent
    // whole, with the key alone it is left out.
    model->revisions[idx(c)] += 1;
    model->pending[idx(c)].record(key, deleted);
  }
  // A fact changed collection `c` without recording a key.
  void bump(ViewCollection c) { model->revisions[idx(c)] += 1; }

  std::vector<json> snapshots() const {
    std::vector<json> out;
    // Payloads come back in the order the host recorded them, which the tests on emitId order rely
    // on.
    for (auto& e : host->events_named(kSnapshotEvent)) out.push_back(e.payload);
    return out;
  }
  json last() const {
    auto all = snapshots();
    return all.empty() ? json() : all.back();
  }
  // A full snapshot to start from, then forget what was recorded.
  void settle() {
    // The full snapshot also brings `last_emitted` level with the revisions and empties the
    // pending keys. Model edits made before this call are therefore not seen as changes by the
    // next delta.
    emit_full_snapshot(*state);
    host->clear_events();
  }
};

// `nlohmann::json` keeps object members sorted by key, so the names come out alphabetically
// whatever order the event text had. Tests compare them with sorted lists.
std::vector<std::string> member_names(const json& object) {
  std::vector<std::string> names;
  for (auto it = object.begin(); it != object.end(); ++it) names.push_back(it.key());
  return names;
}

TEST(SnapshotPayloadText, EmptyModelFullSnapshotInMemberOrder) {
  ProjectionStore empty;
  SnapshotPayload p;
  p.full = true;
  // Every slot is filled, and a filled slot is written even when its value is null: `priceConfig`
  // appears as null here, while a slot never set is absent from the text, as the next test shows.
  for (std::size_t i = 0; i < kViewCollectionCount; ++i) p.collections[i] = collection_rows_json(empty, i);
  p.revisions[0] = 7;
  // The largest 64-bit value has to appear digit for digit; a detour through a double would round
  // it.
  p.revisions[23] = 18446744073709551615u;
  p.highest_seq = 12;
  p.applied_events = 3;
  p.emit_id = 1;
  // The text itself is compared because parsing it would hide the member order: `full` comes
  // before `collections`, which is not alphabetical.
  EXPECT_EQ(snapshot_payload_text(p),
            R"({"full":true,"collections":{"categories":[],"companyCatalogs":[],"compositions":[],"deals":[],)"
            R"("discountCodes":[],"documents":[],"fabricGroupImports":[],"fabricVariants":[],"fabrics":[],)"
            R"("firmProfiles":[],"firms":[],"modelFabrics":[],"models":[],"movements":[],"orders":[],)"
            R"("priceConfig":null,"priceImports":[],"producerFabricPrices":[],"products":[],"reportSales":[],)"
            R"("reportStock":{},"tenants":[],"transfers":[],"users":[]},"rowDeltas":{},)"
            R"("revisions":[7,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,18446744073709551615],)"
            R"("highestSeq":12,"appliedEvents":3,"emitId":1})");
}

TEST(SnapshotPayloadText, RowDeltaWritesUpsertsThenDeletesAndRowsKeyOrdered) {
  SnapshotPayload p;
  // The row is built with `qty` first and written with `key` first, since members inside a row are
  // sorted. The lists of a delta are not sorted: the deletes below stay u-1, u-0.
  p.row_deltas[idx(ViewCollection::ReportStock)] = RowDelta{{json{{"qty", 2}, {"key", "alpha:p1"}}}, {}};
  p.row_deltas[idx(ViewCollection::Users)] = RowDelta{{}, {"u-1", "u-0"}};
  p.collections[idx(ViewCollection::PriceConfig)] = json{{"z", 1}, {"a", {{"y", 0.5}, {"b", nullptr}}}};
  p.emit_id = 9;
  EXPECT_EQ(snapshot_payload_text(p),
            R"({"full":false,"collections":{"priceConfig":{"a":{"b":null,"y":0.5},"z":1}},)"
            R"("rowDeltas":{"reportStock":{"upserts":[{"key":"alpha:p1","qty":2}],"deletes":[]},)"
            R"("users":{"upserts":[],"deletes":["u-1","u-0"]}},)"
            R"("revisions":[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0],)"
            R"("highestSeq":0,"appliedEvents":0,"emitId":9})");
}

TEST(CollectionRowsJson, WholeFormsOfTheSpecialCollections) {
  ProjectionStore s;
  s.report_stock["b:p2"] = -4;
  s.report_stock["a:p1"] = 9;
  // c1 and c2 share the code "B", so the code alone would leave their order open; the result must
  // still be the fixed c0, c1, c2, although the rows are inserted the other way round.
  s.discount_codes["c2"] = {.code_id = "c2", .code = "B", .type = "fixed", .value = 1};
  s.discount_codes["c1"] = {.code_id = "c1", .code = "B", .type = "fixed", .value = 2};
  s.discount_codes["c0"] = {.code_id = "c0", .code = "A", .type = "fixed", .value = 3};
  s.movements["mv1"] = {.movement_id = "mv1", .at = "2024-01-01", .product_id = "p", .qty = 1, .kind = "k"};
  s.movements["mv2"] = {.movement_id = "mv2", .at = "2024-01-02", .product_id = "p", .qty = 1, .kind = "k"};

  // Sent whole, the stock report is one object from key to quantity. In a row delta the same entry
  // becomes a row with `key` and `qty`.
  EXPECT_EQ(json_text(collection_rows_json(s, idx(ViewCollection::ReportStock))), R"({"a:p1":9,"b:p2":-4})");
  EXPECT_TRUE(collection_rows_json(s, idx(ViewCollection::PriceConfig)).is_null());
  s.price_config = json{{"vat", 20}};
  EXPECT_EQ(collection_rows_json(s, idx(ViewCollection::PriceConfig)), (json{{"vat", 20}}));
  // Valid indexes run from 0 to 23. One past the end gives null and does not throw.
  EXPECT_TRUE(collection_rows_json(s, 24).is_null());

  std::vector<std::string> codes, moves;
  for (auto& row : collection_rows_json(s, idx(ViewCollection::DiscountCodes))) codes.push_back(row["codeId"]);
  for (auto& row : collection_rows_json(s, idx(ViewCollection::Movements))) moves.push_back(row["movementId"]);
  EXPECT_EQ(codes, (std::vector<std::string>{"c0", "c1", "c2"}));
  // The movement with the later `at` comes first: mv2 of 2024-01-02 before mv1 of 2024-01-01.
  EXPECT_EQ(moves, (std::vector<std::string>{"mv2", "mv1"}));
}

TEST(DeltaUpsertRows, FollowsTheKeysAndSkipsMissingRows) {
  ProjectionStore s;
  s.orders["o1"] = {.order_id = "o1", .customer_email = "a@b", .amount = 1, .currency = "EUR"};
  s.orders["o2"] = {.order_id = "o2", .customer_email = "c@d", .amount = 2, .currency = "EUR"};
  s.report_stock["t:p1"] = 5;
  s.fabric_group_imports.push_back({.import_id = "g1", .kind = "k"});
  // The result follows the order of the keys, not that of the store: o2, gone, o1 gives o2, o1. A
  // key without a row adds nothing, not even a null placeholder.
  const std::vector<std::string> order_keys = {"o2", "gone", "o1"};
  auto orders = delta_upsert_rows(s, idx(ViewCollection::Orders), order_keys);
  ASSERT_EQ(orders.size(), 2u);
  EXPECT_EQ(orders[0]["orderId"], "o2");
  EXPECT_EQ(orders[1]["orderId"], "o1");

  // t:p9 has no stock entry and must not turn up as a row with quantity 0.
  const std::vector<std::string> stock_keys = {"t:p1", "t:p9"};
  EXPECT_EQ(json(delta_upsert_rows(s, idx(ViewCollection::ReportStock), stock_keys)),
            json::parse(R"([{"key":"t:p1","qty":5}])"));
  // The imports are held in a sequence, not a map by id, so the key is matched against
  // `import_id`.
  const std::vector<std::string> import_keys = {"g0", "g1"};
  auto imports = delta_upsert_rows(s, idx(ViewCollection::FabricGroupImports), import_keys);
  ASSERT_EQ(imports.size(), 1u);
  EXPECT_EQ(imports[0]["importId"], "g1");
  // The price configuration is a single value with no rows to look up. Whatever the key, its
  // current value is the one upsert, here null because none was set.
  const std::vector<std::string> config_keys = {"anything"};
  EXPECT_EQ(json(delta_upsert_rows(s, idx(ViewCollection::PriceConfig), config_keys)), json::parse("[null]"));
}

TEST(PendingKeysCollect, OneSortedSetOfBothLists) {
  PendingKeys keys;
  keys.record("b", false);
  keys.record("a", true);
  keys.record("c", false);
  keys.record("\xc3\xa9", false);  // é sorts after every ASCII key
  // "a" was recorded as deleted and still joins the others. `std::string` compares bytes as
  // unsigned, so 0xC3 lands after the ASCII letters; a comparison of signed chars would put it
  // first.
  EXPECT_EQ(pending_keys_collect(keys), (std::vector<std::string>{"a", "b", "c", "\xc3\xa9"}));
  EXPECT_TRUE(pending_keys_collect(PendingKeys{}).empty());
}

TEST(SnapshotEmit, FullSnapshotCarriesEveryCollectionAndDrainsThePending) {
  EmitFixture f;
  f.model->orders["o1"] = {.order_id = "o1", .customer_email = "a@b", .amount = 1, .currency = "EUR"};
  f.change(ViewCollection::Orders, "o1");
  f.change(ViewCollection::Users, "u1", true);
  f.model->core_seq = 4;
  f.model->tenant_seq = 40;
  f.model->applied_events = 2;

  emit_full_snapshot(*f.state);
  json p = f.last();
  EXPECT_EQ(member_names(p["collections"]).size(), 24u);
  EXPECT_EQ(p["full"], true);
  EXPECT_EQ(p["rowDeltas"], json::object());
  EXPECT_EQ(p["collections"]["orders"].size(), 1u);
  EXPECT_EQ(p["revisions"].size(), 24u);
  // Only Orders and Users changed, so index 0 belongs to one of them, although `categories` is the
  // first member in the text. Positions in `revisions` follow `collection_index`, not the order of
  // the members.
  EXPECT_EQ(p["revisions"][0], 1);
  EXPECT_EQ(p["highestSeq"], 40) << "the tenant stream's sequence is the larger one";
  EXPECT_EQ(p["appliedEvents"], 2);
  EXPECT_EQ(p["emitId"], 1);
  // The recorded revisions are what the next delta compares against. Were they left behind, it
  // would send again what this snapshot already carried.
  EXPECT_EQ(*f.state->last_emitted.lock(), f.model->revisions);
  for (const auto& keys : f.model->pending) EXPECT_TRUE(keys.empty());
}

TEST(SnapshotEmit, DeltaWithNothingChangedSendsNothing) {
  EmitFixture f;
  f.settle();
  emit_snapshot_delta(*f.state);
  emit_snapshot_delta(*f.state);
  EXPECT_TRUE(f.snapshots().empty());
  // The counter stays at the 1 used by `settle()`. An id spent on an event that is not sent would
  // look to the page like a lost one.
  EXPECT_EQ(f.state->emit_counter.load(), 1u);
}

TEST(SnapshotEmit, DeltaSendsRowDeltasForKeysAndWholeCollectionsWithout) {
  EmitFixture f;
  f.settle();
  f.model->orders["o1"] = {.order_id = "o1", .customer_email = "a@b", .amount = 1, .currency = "EUR"};
  f.model->discount_codes["c2"] = {.code_id = "c2", .code = "B", .type = "fixed", .value = 1};
  f.model->discount_codes["c1"] = {.code_id = "c1", .code = "A", .type = "fixed", .value = 1};
  f.model->report_stock["t:p1"] = 3;
  f.model->price_config = json{{"vat", 20}};
  f.change(ViewCollection::Orders, "o1");
  f.change(ViewCollection::Orders, "o-gone");  // recorded, then removed again
  // No user row is needed: a delete is carried by its key alone.
  f.change(ViewCollection::Users, "u1", true);
  f.change(ViewCollection::ReportStock, "t:p1");
  f.change(ViewCollection::PriceConfig, kPriceConfigKey);
  f.bump(ViewCollection::DiscountCodes);
  f.bump(ViewCollection::FirmProfiles);
  // A key pending in a collection whose revision did not move stays out.
  f.model->pending[idx(ViewCollection::Deals)].record("d1", false);

  emit_snapshot_delta(*f.state);
  const json p = f.last();
  EXPECT_EQ(p["full"], false);
  EXPECT_EQ(p["emitId"], 2);
  // Deals is missing from this list, since its revision did not move. The four listed collections
  // had both a moved revision and a recorded key.
  EXPECT_EQ(member_names(p["rowDeltas"]),
            (std::vector<std::string>{"orders", "priceConfig", "reportStock", "users"}));
  EXPECT_EQ(p["rowDeltas"]["orders"]["upserts"].size(), 1u);
  EXPECT_EQ(p["rowDeltas"]["orders"]["upserts"][0]["orderId"], "o1");
  EXPECT_EQ(p["rowDeltas"]["orders"]["deletes"], json::array()) << "a vanished row does not become a delete";
  EXPECT_EQ(p["rowDeltas"]["users"], json::parse(R"({"upserts":[],"deletes":["u1"]})"));
  EXPECT_EQ(p["rowDeltas"]["reportStock"], json::parse(R"({"upserts":[{"key":"t:p1","qty":3}],"deletes":[]})"));
  EXPECT_EQ(p["rowDeltas"]["priceConfig"], json::parse(R"({"upserts":[{"vat":20}],"deletes":[]})"));
  EXPECT_EQ(member_names(p["collections"]), (std::vector<std::string>{"discountCodes", "firmProfiles"}));
  EXPECT_EQ(p["collections"]["discountCodes"][0]["codeId"], "c1");
  // An empty collection is still sent when its revision moved without a key; leaving it out would
  // tell the page that nothing changed.
  EXPECT_EQ(p["collections"]["firmProfiles"], json::array());

  // The pending lists end up empty for Deals too, although its key was not sent.
  EXPECT_EQ(*f.state->last_emitted.lock(), f.model->revisions);
  for (const auto& keys : f.model->pending) EXPECT_TRUE(keys.empty()) << "every pending list is emptied";
}

TEST(SnapshotEmit, ProductsFollowTheRowsTheyTakeNamesFrom) {
  // A catalogue: p1 uses variant v1 of fabric fab1, p2 model m1, p3
  // category c1, p4 nothing of the changed rows.
  const auto catalogue = [](EmitFixture& f) {
    auto& m = *f.model;
    m.fabrics["fab1"] = {.fabric_id = "fab1", .name = "Velvet"};
    m.fabrics["fab2"] = {.fabric_id = "fab2", .name = "Linen"};
    // A product refers to a variant and the variant to a fabric, so a change to fab1 reaches p1 in
    // two steps: fab1, v1, p1.
    m.fabric_variants["v1"] = {.variant_id = "v1", .fabric_id = "fab1", .exact_color = "Grey"};
    m.models["m1"] = {.model_id = "m1", .name = "Lotos"};
    m.categories["c1"] = {.category_id = "c1", .name = "Sofas"};
    m.products["p1"] = {.product_id = "p1", .code = "1", .fabric_variant_id = "v1"};
    m.products["p2"] = {.product_id = "p2", .code = "2", .model_id = "m1"};
    m.products["p3"] = {.product_id = "p3", .code = "3", .category_id = "c1"};
    m.products["p4"] = {.product_id = "p4", .code = "4"};
  };
  struct Change {
    ViewCollection collection;
    const char* key;
    bool deleted;
  };
  // An empty `product_upserts` marks the case where the changed rows lead to no product. Products
  // then has a moved revision but no keys, and falls back to being sent whole.
  const struct {
    const char* name;
    std::vector<Change> changes;
    std::vector<std::string> product_upserts;  // sorted; empty: products sent whole
  } cases[] = {
      {"a fabric reaches products through its variants", {{ViewCollection::Fabrics, "fab1", false}}, {"p1"}},
      {"a variant directly", {{ViewCollection::FabricVariants, "v1", false}}, {"p1"}},
      {"a model", {{ViewCollection::Models, "m1", false}}, {"p2"}},
      {"a deleted category", {{ViewCollection::Categories, "c1", true}}, {"p3"}},
      {"several at once, a product key pending too",
       {{ViewCollection::Models, "m1", false}, {ViewCollection::Categories, "c1", false},
        {ViewCollection::Products, "p4", false}},
       {"p2", "p3", "p4"}},
      {"a product pending as deleted moves to the upserts",
       {{ViewCollection::Models, "m1", false}, {ViewCollection::Products, "p2", true}},
       {"p2"}},
      {"a fabric no product uses", {{ViewCollection::Fabrics, "fab2", false}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EmitFixture f;
    catalogue(f);
    f.settle();
    // `change()` has already raised the Products revision when the case records a product key.
    // Otherwise it must be raised separately, or the delta would leave products out.
    bool products_recorded = false;
    for (const Change& ch : c.changes) {
      f.change(ch.collection, ch.key, ch.deleted);
      products_recorded |= ch.collection == ViewCollection::Products;
    }
    if (!products_recorded) f.bump(ViewCollection::Products);  // as the projection raises it
    // The new names are written straight into the model after `settle()`, without touching a
    // revision. They can reach the page only if the product rows are built from the model at the
    // time of the emit.
    f.model->models["m1"].name = "Lotos II";
    f.model->fabrics["fab1"].name = "Velvet II";

    emit_snapshot_delta(*f.state);
    const json p = f.last();
    if (c.product_upserts.empty()) {
      EXPECT_FALSE(p["rowDeltas"].contains("products"));
      ASSERT_TRUE(p["collections"].contains("products"));
      EXPECT_EQ(p["collections"]["products"].size(), 4u);
      continue;
    }
    ASSERT_TRUE(p["rowDeltas"].contains("products"));
    const json& delta = p["rowDeltas"]["products"];
    std::vector<std::string> ids;
    for (const auto& row : delta["upserts"]) ids.push_back(row["productId"]);
    // Sorted because the order of the upserts is not part of what this test fixes.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, c.product_upserts);
    // This holds for the p2 recorded as deleted as well: its row is still in the model, so once
    // the change to m1 pulls it in, it is sent as an upsert and not also as a delete.
    EXPECT_EQ(delta["deletes"], json::array());
    for (const auto& row : delta["upserts"]) {
      if (row["productId"] == "p1") {
        EXPECT_EQ(row["fabricName"], "Velvet II") << "names are read afresh";
        EXPECT_EQ(row["exactColor"], "Grey");
      }
      if (row["productId"] == "p2") EXPECT_EQ(row["modelName"], "Lotos II");
    }
    EXPECT_FALSE(p["collections"].contains("products"));
  }
}

TEST(SnapshotEmit, DeletedCategoryIsInItsDeletesAndItsProductsInTheUpserts) {
  EmitFixture f;
  f.model->categories["c1"] = {.category_id = "c1", .name = "Sofas"};
  f.model->products["p3"] = {.product_id = "p3", .code = "3", .category_id = "c1"};
  f.settle();
  // The row is gone before the emit, so p3 can be found only through its own `category_id`, which
  // still says c1. The name that id used to lead to is then written as null.
  f.model->categories.erase("c1");
  f.change(ViewCollection::Categories, "c1", true);
  f.bump(ViewCollection::Products);
  emit_snapshot_delta(*f.state);
  const json p = f.last();
  EXPECT_EQ(p["rowDeltas"]["categories"], json::parse(R"({"upserts":[],"deletes":["c1"]})"));
  ASSERT_EQ(p["rowDeltas"]["products"]["upserts"].size(), 1u);
  EXPECT_EQ(p["rowDeltas"]["products"]["upserts"][0]["productId"], "p3");
  EXPECT_TRUE(p["rowDeltas"]["products"]["upserts"][0]["categoryName"].is_null());
}

TEST(SnapshotEmit, FailedSendIsRepairedByTheNextFullSnapshot) {
  EmitFixture f;
  f.settle();  // emitId 1 reached the page
  f.change(ViewCollection::Orders, "o1");
  f.host->set_emit_fails(true);
  {
    // The capture lives in its own block, so the later emits do not add to the lines counted here.
    log::Capture capture("brovask_desk_lib::state=info");
    emit_snapshot_delta(*f.state);  // emitId 2 is lost
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    // The line saying "emitted" is logged before the error, so it also appears for an event that
    // never arrived. It is not proof of delivery.
    EXPECT_NE(lines[0].find("snapshot delta emitted"), std::string::npos);
    EXPECT_NE(lines[0].find("emit_id=2"), std::string::npos);
    EXPECT_NE(lines[0].find("full=false"), std::string::npos);
    EXPECT_NE(lines[1].find("ERROR"), std::string::npos);
    EXPECT_NE(lines[1].find("cannot emit snapshot: "), std::string::npos);
  }
  EXPECT_TRUE(f.state->last_emit_failed.load());
  for (const auto& keys : f.model->pending) EXPECT_TRUE(keys.empty()) << "nothing stays pending after a lost event";

  f.host->set_emit_fails(false);
  // The lost keys are no longer pending, so a delta could not bring them back. The failure flag
  // alone turns this call into a full snapshot.
  emit_snapshot_delta(*f.state);  // no revision moved, yet the page needs the whole model
  ASSERT_EQ(f.snapshots().size(), 1u);
  EXPECT_EQ(f.last()["full"], true);
  // Id 1 arrived, 2 was lost and 3 arrives. A failed send keeps its id, and the gap shows the
  // loss.
  EXPECT_EQ(f.last()["emitId"], 3) << "two more than the last one received";
  EXPECT_FALSE(f.state->last_emit_failed.load());

  emit_snapshot_delta(*f.state);
  EXPECT_EQ(f.snapshots().size(), 1u) << "back to deltas, and nothing changed";
}

TEST(SnapshotEmit, WithoutAShellTheSendFailsAndIsRemembered) {
  EmitFixture f;
  f.state->app_handle.reset();
  emit_full_snapshot(*f.state);
  EXPECT_TRUE(f.state->last_emit_failed.load());
  // The id is counted even though there was no host to send to.
  EXPECT_EQ(f.state->emit_counter.load(), 1u);
}

TEST(SnapshotEmit, TheInstalledHookSendsAFullSnapshotThatContinuesTheCount) {
  EmitFixture f;
  install_snapshot_emitters(*f.state);
  f.settle();
  // A tenant switch: a new model, LastEmitted back to 0, then the hook.
  auto next = std::make_shared<ProjectionStore>();
  // `f.model` still points to the old store, so from here on changes have to go through `next`.
  next->revisions[0] = 5;
  *f.state->projection.lock() = next;
  f.state->last_emitted.lock()->fill(0);
  ASSERT_TRUE(f.state->emit_full_snapshot_hook);
  f.state->emit_full_snapshot_hook(*f.state);
  ASSERT_EQ(f.snapshots().size(), 1u);
  EXPECT_EQ(f.last()["full"], true);
  // The counter belongs to the state, not to the model, so replacing the model does not restart
  // it: `settle()` used 1 and the hook gets 2.
  EXPECT_EQ(f.last()["emitId"], 2);
  EXPECT_EQ(f.last()["revisions"][0], 5);
}

// A headless host that also keeps the text of the last event.
class TextKeepingHost : public HeadlessHost {
 public:
  std::string last_text;
  Result<void> emit_text(std::string_view name, std::string payload_json) override {
    // The copy has to come before the move in the next line, which leaves `payload_json` with
    // unspecified content. Passing the event on keeps the normal recording in place.
    last_text = payload_json;
    return HeadlessHost::emit_text(name, std::move(payload_json));
  }
};

TEST(SnapshotEmit, ALargeDeltaIsTheTextOfItsRowsAsTrees) {
  // Enough rows that the upserts are written in pieces: rows in several
  // collections, keys without a row (a run of them longer than two pieces),
  // products with display names, deletes, and a collection sent whole.
  EmitFixture f;
  auto host = std::make_shared<TextKeepingHost>();
  // Events now go to this host, not to `f.host`, so the fixture's `snapshots()` would find nothing
  // here. The text of the full snapshot from `settle()` is overwritten by the delta.
  f.state->app_handle = host;
  auto& m = *f.model;
  // Both rows exist before `settle()` and their revisions never move. They only supply display
  // names and do not add products to the delta.
  m.models["m1"] = {.model_id = "m1", .name = "Lotos"};
  m.categories["c1"] = {.category_id = "c1", .name = "Sofas"};
  f.settle();
  const auto key = [](const char* prefix, int n) { return prefix + std::to_string(n); };
  for (int i = 0; i < 6000; ++i) {
    // The quotation marks in the buyer name have to be escaped in the text, and amounts such as
    // 10.5 have to keep their fraction.
    m.orders[key("o", i)] = {.order_id = key("o", i), .customer_email = key("b", i) + "@example.com",
                             .amount = 10.5 + i, .currency = "EUR", .customer_name = "Buyer \"" + key("", i) + "\""};
    f.change(ViewCollection::Orders, key("o", i));
    // The 4200 keys without a row are recorded between o3000 and o3001, so the run lies amid real
    // rows. They add no upserts.
    if (i == 3000)
      for (int k = 0; k < 4200; ++k) f.change(ViewCollection::Orders, key("gone-", k));
  }
  for (int i = 0; i < 3000; ++i) {
    m.products[key("p", i)] = {.product_id = key("p", i), .code = key("C-", i),
                               .model_id = i % 2 ? std::optional<std::string>("m1") : std::nullopt,
                               .category_id = "c1"};
    // Six of the 3000 keys (7, 507, up to 2507) are recorded as deleted while their rows remain.
    // No collection that products take names from has changed, so here they stay in the deletes.
    f.change(ViewCollection::Products, key("p", i), i % 500 == 7);
  }
  for (int i = 0; i < 2500; ++i) {
    m.movements[key("mv", i)] = {.movement_id = key("mv", i), .at = "2026-03-01T10:00:00Z",
                                 .product_id = key("p", i % 3000), .qty = i % 5 - 2, .kind = "receipt"};
    f.change(ViewCollection::Movements, key("mv", i));
  }
  f.change(ViewCollection::Users, "u1", true);
  m.discount_codes["c2"] = {.code_id = "c2", .code = "B", .type = "fixed", .value = 1};
  m.discount_codes["c1"] = {.code_id = "c1", .code = "A", .type = "percent", .value = 10};
  f.bump(ViewCollection::DiscountCodes);

  // The comparison payload must be built before the emit, which empties the pending lists it is
  // read from.
  SnapshotPayload expected;
  expected.revisions = m.revisions;
  expected.collections[idx(ViewCollection::DiscountCodes)] = collection_rows_json(m, idx(ViewCollection::DiscountCodes));
  for (std::size_t i = 0; i < kViewCollectionCount; ++i) {
    // Discount codes have a moved revision but no key, so they are skipped here and appear only as
    // the whole collection set above.
    if (m.pending[i].empty()) continue;
    expected.row_deltas[i] = RowDelta{delta_upsert_rows(m, i, m.pending[i].upserts()), m.pending[i].deletes()};
  }
  expected.highest_seq = 0;
  expected.applied_events = 0;
  expected.emit_id = 2;

  emit_snapshot_delta(*f.state);
  EXPECT_EQ(host->last_text, snapshot_payload_text(expected));
}

TEST(SnapshotEmit, EventsReachTheShellInIncreasingEmitIdOrder) {
  EmitFixture f;
  log::Capture quiet("off");
  constexpr int kThreads = 4;
  constexpr int kRounds = 50;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&f, t] {
      for (int i = 0; i < kRounds; ++i) {
        // Threads with even and odd numbers start on opposite kinds, so in each round two send
        // full snapshots and two send deltas.
        if ((i + t) % 2 == 0) {
          emit_full_snapshot(*f.state);
        } else {
          {
            // The inner block releases the projection before the emit, which has to get at it
            // itself.
            auto model = f.state->projection.lock();
            (*model)->revisions[0] += 1;
            (*model)->pending[0].record("o" + std::to_string(i), false);
          }
          emit_snapshot_delta(*f.state);
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  const auto events = f.snapshots();
  // The number of events is not fixed: a delta has nothing to send when another thread's emit has
  // already taken its change.
  ASSERT_FALSE(events.empty());
  for (std::size_t i = 1; i < events.size(); ++i) {
    // Strictly increasing ids in the recorded order mean that taking an id and handing over the
    // event act as one step; otherwise a later id could overtake an earlier one.
    EXPECT_LT(events[i - 1]["emitId"].get<std::uint64_t>(), events[i]["emitId"].get<std::uint64_t>());
  }
  // The last id handed out belongs to the last event recorded, so none was used up after it.
  EXPECT_EQ(events.back()["emitId"].get<std::uint64_t>(), f.state->emit_counter.load());
}

}  // namespace
}  // namespace brovask
