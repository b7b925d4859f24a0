/*
 * Checks the texts the page gets: the answer to its request, the deltas that follow and the full
 * snapshot. A model filled with the fixture rows is put into the state together with bus status,
 * feed and outbox, and the texts made from it are compared with golden files or with events built
 * from the rows' trees. SnapshotTexts acts as the host and keeps the emitted texts. The emit
 * counter ties the parts together: an emit raises it, the answer reports it as it stands. The last
 * tests cover the JSON of bus status and feed items, broken text included.
 */
#include "views/snapshot_command.h"

#include <array>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "caches/cache_file.h"
#include "outbox_fixture.h"
#include "projection/project_event.h"
#include "support/golden.h"
#include "row_fixtures.h"
#include "views/feed_json.h"
#include "views/snapshot_emit.h"

namespace brovask {
namespace {

using nlohmann::json;
using test::OutboxFixture;
using test::StoredRow;
namespace fx = fixtures;

// A model with one fully filled and one sparse row in every collection
// (one price import: they have no list order), the rows put in against
// their list order.
std::shared_ptr<ProjectionStore> filled_model() {
  auto m = std::make_shared<ProjectionStore>();
  // Takes the row by value and moves it in. emplace keeps the first row when a key is used twice,
  // so each key below must occur once per map.
  const auto put = [](auto& map, auto row, const std::string& key) { map.emplace(key, std::move(row)); };
  put(m->orders, fx::minimal_order(), "o-2");
  put(m->orders, fx::full_order(), "o-1");
  put(m->users, fx::full_user(), "u-1");
  put(m->users, fx::minimal_user(), "u-2");
  put(m->tenants, fx::full_tenant(), "tenant-alpha");
  put(m->tenants, fx::minimal_tenant(), "tenant-beta");
  put(m->products, fx::full_product(), "p-1");
  put(m->products, fx::minimal_product(), "p-2");
  put(m->fabrics, fx::full_fabric(), "fab-1");
  put(m->fabrics, fx::minimal_fabric(), "fab-2");
  put(m->fabric_variants, fx::full_fabric_variant(), "v-1");
  put(m->fabric_variants, fx::minimal_fabric_variant(), "v-2");
  put(m->models, fx::full_model(), "m-1");
  put(m->models, fx::minimal_model(), "m-2");
  put(m->firms, fx::full_firm(), "f-1");
  put(m->firms, fx::minimal_firm(), "f-2");
  put(m->company_catalogs, fx::full_company_catalog(), "f-1");
  put(m->company_catalogs, fx::minimal_company_catalog(), "f-2");
  // The imports are a list and not a map, so their place here is their input order: the row with
  // the empty start time first, though it is listed last.
  m->fabric_group_imports = {fx::minimal_fabric_group_import(), fx::full_fabric_group_import()};
  put(m->categories, fx::full_category(), "cat-2");
  put(m->categories, fx::minimal_category(), "cat-1");
  put(m->price_imports, fx::full_price_import(), "pi-1");
  put(m->transfers, fx::minimal_transfer(), "t-2");
  put(m->transfers, fx::full_transfer(), "t-1");
  put(m->report_sales, fx::full_report_sale(), "o-1");
  put(m->report_sales, fx::minimal_report_sale(), "o-2");
  m->report_stock["tenant-beta:p-1"] = -1;
  m->report_stock["tenant-alpha:p-1"] = 4;
  put(m->model_fabrics, fx::full_model_fabrics(), "m-1");
  put(m->model_fabrics, fx::minimal_model_fabrics(), "m-2");
  m->price_config = json::parse(R"({"vatPct":20,"bands":[{"to":100,"pct":1.5}]})");
  put(m->producer_fabric_prices, fx::minimal_producer_fabric_price(), "f-1:fab-3");
  put(m->producer_fabric_prices, fx::full_producer_fabric_price(), "f-1:fab-2");
  put(m->movements, fx::minimal_movement(), "mv-2");
  put(m->movements, fx::full_movement(), "mv-1");
  put(m->discount_codes, fx::minimal_discount_code(), "c-2");
  put(m->discount_codes, fx::full_discount_code(), "c-1");
  put(m->deals, fx::minimal_deal(), "d-2");
  put(m->deals, fx::full_deal(), "d-1");
  put(m->documents, fx::minimal_document(), "doc-2");
  put(m->documents, fx::full_document(), "doc-1");
  put(m->compositions, fx::minimal_composition(), "p-2");
  put(m->compositions, fx::full_composition(), "p-1");
  put(m->firm_profiles, fx::minimal_firm_profile(), "f-2");
  put(m->firm_profiles, fx::full_firm_profile(), "f-1");
  // Each collection gets its own revision, 1 for the first, so a mix-up between two collections
  // changes the text.
  for (std::size_t i = 0; i < kViewCollectionCount; ++i) m->revisions[i] = i + 1;
  // Events carry the greater of the two sequences, 81 here, as highestSeq.
  m->core_seq = 81;
  m->tenant_seq = 17;
  m->applied_events = 96;
  return m;
}

FeedItem feed_item(std::string id, std::uint64_t seq, bool applied) {
  FeedItem item;
  item.envelope.id = std::move(id);
  item.envelope.type = "sales.order.created";
  item.envelope.version = 1;
  item.envelope.occurred_at = "2024-05-01T10:00:00Z";
  item.envelope.source = "web";
  item.envelope.correlation_id = "c-1";
  item.envelope.tags = {"tenant:tenant-alpha"};
  item.envelope.data = json::parse(R"({"orderId":"o-1","amount":120.5})");
  item.stream_seq = seq;
  item.delivered = 1;
  item.applied = applied;
  return item;
}

// The state behind the golden answer: the filled model, a lost connection,
// two feed items, one queued command, emit counter 41.
void fill_state(OutboxFixture& f) {
  *f.state().projection.lock() = filled_model();
  *f.state().bus_status.lock() = BusStatus{BusState::Reconnecting, "connection lost"};
  f.state().hydrated_flag = true;
  f.state().recent_events.lock()->push_back(feed_item("e-1", 5, true));
  f.state().recent_events.lock()->push_back(feed_item("e-2", 6, false));
  // The lambda is called on the spot and builds the one outbox row, which makes queued 1 in the
  // answer.
  f.put_row([] {
    StoredRow r;
    r.msg_id = "m-1";
    r.subject = "cmd.price.set";
    r.payload = "{}";
    r.headers = "[]";
    r.created_at = "2024-05-01T10:00:00Z";
    r.state = "queued";
    r.topic = "warehouse.price.set";
    return r;
  }());
  f.state().emit_counter = 41;
}

constexpr const char* kGoldenAnswer = "tests/views/golden/snapshot_answer.json";

TEST(SnapshotCommand, AnswerOfAFilledModelMatchesTheGoldenText) {
  OutboxFixture f;
  fill_state(f);
  const std::string text = snapshot_answer_text(f.state());
  test::expect_golden(kGoldenAnswer, text);

  auto answer = snapshot_command(f.state());
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, json::parse(text));
  EXPECT_EQ(f.state().emit_counter.load(), 41u) << "the command does not raise the emit counter";
}

// A host that keeps the texts of the bus://snapshot events as sent.
struct SnapshotTexts : HeadlessHost {
  std::vector<std::string> texts;
  Result<void> emit_text(std::string_view name, std::string payload) override {
    // Copied before the payload is moved away in the return line; after the move it could be
    // empty.
    if (name == kSnapshotEvent) texts.push_back(payload);
    return HeadlessHost::emit_text(name, std::move(payload));
  }
};

// One fact as the bus session hands it to the projection.
struct GoldenFact {
  const char* type;
  std::uint32_t version;
  std::uint8_t stream;  // 0 core, 1 tenant
  std::uint64_t sequence;
  const char* data;
};

// The page's road after the answer: real facts change the model, each batch
// leaves as one bus://snapshot delta (emitId 42, 43, …), and a full snapshot
// closes. A page seeded from the golden answer and patched by the golden
// deltas holds what the golden full snapshot holds.
TEST(SnapshotCommand, DeltasOfRealFactsAfterTheGoldenAnswerAndTheFullSnapshotAtTheEnd) {
  OutboxFixture f;
  fill_state(f);
  auto host = std::make_shared<SnapshotTexts>();
  f.state().app_handle = host;
  // The last event before the answer: the full snapshot numbered 41.
  f.state().emit_counter = 40;
  // Raises the counter from 40 to 41, so the answer next must be the very golden text that the
  // first test gets with the counter set by hand.
  emit_full_snapshot(f.state());
  test::expect_golden(kGoldenAnswer, snapshot_answer_text(f.state()));
  // Drops the full snapshot from both records, so that index 0 below is the first delta.
  host->texts.clear();
  host->clear_events();

  // The sequences go on from the filled model: 82 to 86 follow core_seq 81, and 18 follows
  // tenant_seq 17.
  const std::vector<std::vector<GoldenFact>> batches = {
      // A new sub-category and a category deleted: its products' names travel afresh.
      {{"warehouse.category.created", 1, 0, 82, R"({"categoryId":"cat-3","name":"Фотьойли","parentId":"cat-2"})"},
       {"warehouse.category.deleted", 1, 0, 83, R"({"categoryId":"cat-1","name":"Маси"})"}},
      // A price and a receipt of stock on existing products.
      {{"warehouse.price.changed", 4, 0, 84, R"({"productId":"p-2","price":"149.90","currency":"EUR"})"},
       {"warehouse.stock.received", 1, 0, 85, R"({"productId":"p-1","qty":3,"reference":"PO-7"})"}},
      // From the tenant stream: an order confirmed; then the price configuration.
      {{"orders.order.confirmed", 4, 1, 18, R"({"orderId":"o-2","amount":"99.00","currency":"EUR"})"},
       {"warehouse.price.config.changed", 1, 0, 86, R"({"markupPct":35,"vatPct":20})"}},
  };
  auto cache = cache_open_migrate(f.dir() / "desk-cache-tenant-alpha.sqlite3");
  ASSERT_TRUE(cache) << cache.error().text();
  int n = 0;
  for (const auto& batch : batches) {
    {
      // The model stays locked for the whole batch, and the block ends the lock before
      // emit_snapshot_delta reads the same model.
      auto projection = f.state().projection.lock();
      CacheSink sink(**cache);
      for (const auto& fact : batch) {
        EventEnvelope e;
        // n runs on across the batches, giving f-1, f-2 and so on, so no two facts share an id.
        e.id = "f-" + std::to_string(++n);
        e.type = fact.type;
        e.version = fact.version;
        e.occurred_at = "2024-05-03T09:00:00Z";
        e.source = "warehouse-service";
        e.data = json::parse(fact.data);
        auto outcome = project_event(**projection, e, fact.stream, fact.sequence, sink);
        ASSERT_TRUE(outcome) << fact.type << ": " << outcome.error().message;
        // A fact could pass without an error and still not be applied; its change would then be
        // missing from the delta.
        EXPECT_EQ(*outcome, ProjectionOutcome::Applied) << fact.type;
      }
    }
    emit_snapshot_delta(f.state());
  }
  emit_full_snapshot(f.state());

  const auto events = host->events_named(kSnapshotEvent);
  ASSERT_EQ(host->texts.size(), batches.size() + 1);
  std::string deltas = "[";
  for (std::size_t i = 0; i < batches.size(); ++i) {
    // The answer was numbered 41, so the first delta must be 42, with no number skipped or used
    // twice after it.
    EXPECT_EQ(events[i].payload["emitId"], 42 + i);
    EXPECT_EQ(events[i].payload["full"], false);
    // Joins the raw texts by hand into one JSON array, as parsing and writing them again could
    // hide a difference in key order or number form.
    deltas += (i ? ",\n" : "\n") + host->texts[i];
  }
  deltas += "\n]";
  test::expect_golden("tests/views/golden/snapshot_deltas.json", deltas);
  EXPECT_EQ(events.back().payload["full"], true);
  test::expect_golden("tests/views/golden/snapshot_full.json", host->texts.back());
}

// The keys of the filled model's rows, by collection.
const std::array<std::vector<std::string>, kViewCollectionCount> kFilledKeys = [] {
  std::array<std::vector<std::string>, kViewCollectionCount> keys;
  // Stores by the enum's index, so the order of the calls does not matter. A collection left out
  // would keep an empty list, which the test below cannot take.
  const auto set = [&](ViewCollection c, std::vector<std::string> k) { keys[collection_index(c)] = std::move(k); };
  set(ViewCollection::Orders, {"o-1", "o-2"});
  set(ViewCollection::Users, {"u-2", "u-1"});
  set(ViewCollection::Tenants, {"tenant-alpha", "tenant-beta"});
  set(ViewCollection::Products, {"p-2", "p-1"});
  set(ViewCollection::Fabrics, {"fab-1", "fab-2"});
  set(ViewCollection::FabricVariants, {"v-1", "v-2"});
  set(ViewCollection::Models, {"m-2", "m-1"});
  set(ViewCollection::Firms, {"f-1", "f-2"});
  set(ViewCollection::CompanyCatalogs, {"f-2", "f-1"});
  set(ViewCollection::FabricGroupImports, {"i-1", "i-2"});
  set(ViewCollection::Categories, {"cat-1", "cat-2"});
  set(ViewCollection::PriceImports, {"pi-1"});
  set(ViewCollection::Transfers, {"t-1", "t-2"});
  set(ViewCollection::ReportSales, {"o-2", "o-1"});
  set(ViewCollection::ReportStock, {"tenant-beta:p-1", "tenant-alpha:p-1"});
  set(ViewCollection::ModelFabrics, {"m-1", "m-2"});
  set(ViewCollection::PriceConfig, {std::string(kPriceConfigKey)});
  set(ViewCollection::ProducerFabricPrices, {"f-1:fab-2", "f-1:fab-3"});
  set(ViewCollection::Movements, {"mv-2", "mv-1"});
  set(ViewCollection::DiscountCodes, {"c-1", "c-2"});
  set(ViewCollection::Deals, {"d-2", "d-1"});
  set(ViewCollection::Documents, {"doc-1", "doc-2"});
  set(ViewCollection::Compositions, {"p-1", "p-2"});
  set(ViewCollection::FirmProfiles, {"f-2", "f-1"});
  return keys;
}();

// A delta's text, written straight from the model, is byte for byte the
// text of the same event built from the rows' trees: each collection in turn
// as row deltas (every row, a key it lacks, a delete), then all of them whole.
TEST(SnapshotCommand, DeltaTextMatchesTheEventBuiltFromTrees) {
  OutboxFixture f;
  fill_state(f);
  auto host = std::make_shared<SnapshotTexts>();
  f.state().app_handle = host;
  // Later deltas hold what changed since this snapshot; each expected event in the loop relies on
  // it by naming a single collection.
  emit_full_snapshot(f.state());
  // The lock ends with this statement, but the model lives on because the state keeps its shared
  // pointer; the test changes it directly from here.
  auto& model = **f.state().projection.lock();

  // To be called after the emit: it reads the counter, which by then holds the number of the event
  // just sent. The sequence and the event count are constants, as the test changes rows by hand
  // and projects nothing.
  const auto expected_event = [&](SnapshotPayload p) {
    p.revisions = model.revisions;
    p.highest_seq = 81;
    p.applied_events = 96;
    p.emit_id = f.state().emit_counter.load();
    return snapshot_payload_text(p);
  };
  for (std::size_t i = 0; i < kViewCollectionCount; ++i) {
    std::vector<std::string> keys = kFilledKeys[i];
    // begin() + 1 needs at least one key in the list. The unknown key then stands among or after
    // the real ones, and not first.
    keys.insert(keys.begin() + 1, "no-such-row");
    for (const auto& key : keys) model.pending[i].record(key, false);
    model.pending[i].record("gone-row", true);
    model.revisions[i] += 1;
    SnapshotPayload p;
    p.row_deltas[i] = RowDelta{delta_upsert_rows(model, i, keys), {"gone-row"}};
    emit_snapshot_delta(f.state());
    ASSERT_FALSE(host->texts.empty());
    EXPECT_EQ(host->texts.back(), expected_event(std::move(p))) << kViewCollectionNames[i];
  }

  SnapshotPayload whole;
  for (std::size_t i = 0; i < kViewCollectionCount; ++i) {
    // The revision rises but no key is recorded, and the expected event then holds the collection
    // whole instead of as row deltas.
    model.revisions[i] += 1;
    whole.collections[i] = collection_rows_json(model, i);
  }
  emit_snapshot_delta(f.state());
  EXPECT_EQ(host->texts.back(), expected_event(std::move(whole)));
}

TEST(SnapshotCommand, AnswerOfAFreshState) {
  OutboxFixture f;
  auto model = std::make_shared<ProjectionStore>();
  model->tenant_seq = 7;  // only the tenant stream has advanced
  *f.state().projection.lock() = model;
  // Empty collections are written as [], the stock totals as {} and the missing price
  // configuration as null. highestSeq is 7, taken from the tenant stream since the core stream
  // stands at 0.
  EXPECT_EQ(snapshot_answer_text(f.state()),
            R"({"connection":{"state":"connecting"},"hydrated":false,"projection":{)"
            R"("revisions":[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0],"orders":[],"users":[],)"
            R"("tenants":[],"products":[],"fabrics":[],"fabricVariants":[],"models":[],"modelFabrics":[],)"
            R"("compositions":[],"firmProfiles":[],"producerFabricPrices":[],"priceConfig":null,"firms":[],)"
            R"("companyCatalogs":[],"fabricGroupImports":[],"categories":[],"priceImports":[],"transfers":[],)"
            R"("reportSales":[],"deals":[],"documents":[],"reportStock":{},"movements":[],"discountCodes":[],)"
            R"("highestSeq":7,"appliedEvents":0},"recent":[],"queued":0,"emitId":0})");
}

TEST(SnapshotCommand, QueuedCountsQueuedAndFailedRowsAndIsZeroWhenUnreadable) {
  OutboxFixture f;
  *f.state().projection.lock() = std::make_shared<ProjectionStore>();
  // Counts on over all calls of put, so every stored row gets its own message id.
  int n = 0;
  const auto put = [&](const char* state, int count) {
    for (int i = 0; i < count; ++i) {
      StoredRow r;
      r.msg_id = "m-" + std::to_string(n++);
      r.subject = "cmd.price.set";
      r.headers = "[]";
      r.created_at = "2024-05-01T10:00:00Z";
      r.state = state;
      r.topic = "warehouse.price.set";
      f.put_row(r);
    }
  };
  put("queued", 3);
  put("failed", 2);
  put("sent", 5);
  put("applied", 1);
  EXPECT_EQ(json::parse(snapshot_answer_text(f.state()))["queued"], 5);

  // Without the table the count cannot be read, yet the answer still has to come.
  f.exec("DROP TABLE outbox");
  EXPECT_EQ(json::parse(snapshot_answer_text(f.state()))["queued"], 0);
}

TEST(FeedJson, BusStatusAndFeedItemForms) {
  const struct {
    BusStatus status;
    const char* text;
  } statuses[] = {
      {{BusState::Connecting, {}}, R"({"state":"connecting"})"},
      {{BusState::Connected, {}}, R"({"state":"connected"})"},
      {{BusState::Reconnecting, "no route \"x\""}, R"({"state":"reconnecting","detail":"no route \"x\""})"},
  };
  for (const auto& c : statuses) {
    JsonWriter w;
    bus_status_to_json(w, c.status);
    EXPECT_EQ(w.text(), c.text);
  }

  // 2^64 - 1 and, on the next line, 2^32 - 1 are the largest unsigned values of 64 and 32 bits;
  // the sequence would not survive a trip through a double.
  FeedItem item = feed_item("e-1", 18446744073709551615u, true);
  item.delivered = 4294967295u;
  // Without a value the key is left out of the envelope, not written as null.
  item.envelope.correlation_id.reset();
  // The same item twice shows the comma between elements; the data keys come out sorted, amount
  // before orderId.
  EXPECT_EQ(feed_items_text(std::vector<FeedItem>{item, item}),
            std::string("[") +
                R"({"envelope":{"id":"e-1","type":"sales.order.created","version":1,"occurredAt":"2024-05-01T10:00:00Z",)"
                R"("source":"web","tags":["tenant:tenant-alpha"],"data":{"amount":120.5,"orderId":"o-1"}},)"
                R"("streamSequence":18446744073709551615,"deliveryCount":4294967295,"applied":true})" +
                "," +
                R"({"envelope":{"id":"e-1","type":"sales.order.created","version":1,"occurredAt":"2024-05-01T10:00:00Z",)"
                R"("source":"web","tags":["tenant:tenant-alpha"],"data":{"amount":120.5,"orderId":"o-1"}},)"
                R"("streamSequence":18446744073709551615,"deliveryCount":4294967295,"applied":true})" +
                "]");
  EXPECT_EQ(feed_items_text(PendingFeed{}), "[]");
}

TEST(FeedJson, AnEnvelopeWithBrokenTextStillGivesOneValidJsonText) {
  // 0xFF never occurs in UTF-8, and 0xC3 in the data opens a two-byte character that has no second
  // byte. nlohmann::json refuses such text by default: dump throws.
  FeedItem item = feed_item("e-\xff", 1, false);
  item.envelope.data = json{{"note", "bad \xc3"}};
  const std::string text = feed_items_text(std::vector<FeedItem>{item});
  // With false as the last argument a bad text gives a discarded value and not an exception, so
  // the check below can show the text.
  const json parsed = json::parse(text, nullptr, false);
  ASSERT_FALSE(parsed.is_discarded()) << text;
  // The bytes EF BF BD are U+FFFD, the replacement character, put in place of the one broken byte.
  EXPECT_EQ(parsed[0]["envelope"]["id"], "e-\xef\xbf\xbd");
  EXPECT_EQ(parsed[0]["envelope"]["type"], "sales.order.created");
  EXPECT_EQ(parsed[0]["streamSequence"], 1);
}

}  // namespace
}  // namespace brovask
