// A cold start from an empty cache rebuilds the same model as the live run
// that saw the facts arrive one by one, although the replay takes the tenant
// stream whole before the core stream; and the console's own sales facts,
// replayed, settle the rows that an earlier run left "sent".
#include <gtest/gtest.h>

#include <algorithm>

#include "base/log.h"
#include "bus/session.h"
#include "bus_fixture.h"
#include "outbox/command_ledger.h"
#include "outbox/outbox_store.h"
#include "views/snapshot_command.h"

namespace brovask {
namespace {

using test::BusWorld;
using test::fact;
using test::uuid_n;

// One fact of the history before it is wrapped in an envelope. `data` is raw JSON text for the
// envelope's data field.
struct Published {
  // Chooses the subject and so the stream: true for tenant-alpha's, false for the core one.
  bool tenant;
  std::string type;
  std::uint32_t version;
  std::string data;
};

// Keeps the JSON quotes around the id, so it can be joined straight into an object's text. Map
// keys and comparisons need the bare uuid_n form instead.
std::string u(int n) { return "\"" + uuid_n(n) + "\""; }

// Core facts and the tenant facts that refer to them, interleaved both ways:
// an order naming a product made before it and one made after it.
std::vector<Published> mixed_history() {
  // The first order names p1, created just before it, and p2, created two facts later. On a cold
  // start the tenant stream comes first, so neither product is known when that order is replayed.
  const std::string cat1 = u(1), cat2 = u(2), p1 = u(11), p2 = u(12), o1 = u(21), o2 = u(22), d1 = u(31);
  const std::string line1 = R"({"productId":)" + p1 + R"(,"qty":2,"unitPrice":"100.00"})";
  return {
      {false, "warehouse.category.created", 1, R"({"categoryId":)" + cat1 + R"(,"name":"Sofas"})"},
      {false, "warehouse.product.created", 6,
       R"({"productId":)" + p1 + R"(,"code":"P-1","name":"Corner sofa","categoryId":)" + cat1 + "}"},
      {true, "orders.order.created", 7,
       R"({"orderId":)" + o1 + R"(,"customerEmail":"a@example.com","amount":"200.00","currency":"EUR","lines":[)" +
           line1 + R"(,{"productId":)" + p2 + R"(,"qty":1,"unitPrice":"50.00"}]})"},
      {false, "warehouse.category.created", 1, R"({"categoryId":)" + cat2 + R"(,"name":"Chairs"})"},
      {false, "warehouse.product.created", 6,
       R"({"productId":)" + p2 + R"(,"code":"P-2","name":"Stool","categoryId":)" + cat2 + "}"},
      {true, "orders.order.confirmed", 4, R"({"orderId":)" + o1 + R"(,"amount":"200.00","currency":"EUR"})"},
      {false, "warehouse.product.updated", 7, R"({"productId":)" + p1 + R"(,"name":"Corner sofa II","categoryId":)" + cat2 + "}"},
      {true, "orders.deal.created", 2,
       R"({"dealId":)" + d1 + R"(,"orderId":)" + o1 +
           R"(,"customerEmail":"a@example.com","currency":"EUR","lines":[{"productId":)" + p1 +
           R"(,"qty":2,"unitPrice":"100.00","discount":"0.00","lineTotal":"200.00"}],"subtotal":"200.00","discountTotal":"0.00","total":"200.00"})"},
      {false, "warehouse.stock.received", 1, R"({"productId":)" + p1 + R"(,"qty":5})"},
      {true, "documents.document.issued", 1,
       R"({"documentId":)" + u(41) + R"(,"dealId":)" + d1 + R"(,"orderId":)" + o1 + R"(,"docType":"contract","templateId":)" +
           u(42) + R"(,"templateVersion":1,"subtotal":"200.00","discountTotal":"0.00","total":"200.00","currency":"EUR","fileName":"contract.pdf","contentB64":"AAAA"})"},
      {false, "iam.user.created", 3,
       R"({"userId":"u-1","email":"op@example.com","name":"Operator","role":"operator","tenantId":"tenant-alpha","username":"op"})"},
      {true, "orders.order.created", 7,
       R"({"orderId":)" + o2 + R"(,"customerEmail":"b@example.com","amount":"10.00","currency":"EUR"})"},
      {false, "warehouse.category.updated", 1, R"({"categoryId":)" + cat1 + R"(,"name":"Sofas and beds"})"},
      {true, "orders.order.cancelled", 1, R"({"orderId":)" + o2 + R"(,"reason":"customer left"})"},
      {true, "orders.order.completed", 1,
       R"({"orderId":)" + o1 + R"(,"amount":"200.00","currency":"EUR","lines":[)" + line1 +
           R"(],"paymentId":"pay-1","contractId":"contract-1"})"},
      {false, "warehouse.stock.adjusted", 1, R"({"productId":)" + p1 + R"(,"delta":-1,"reason":"damaged corner"})"},
      {false, "warehouse.thing.happened", 1, "{}"},
  };
}

// The `snapshot` answer without what is the delivery's own: the emitId, and
// the feed items in the order they came.
nlohmann::json comparable_snapshot(AppState& state) {
  auto answer = snapshot_command(state);
  // A failed snapshot is recorded as a test failure and the work goes on with an empty object, so
  // the callers need no error path.
  EXPECT_TRUE(answer.has_value());
  nlohmann::json a = answer.value_or(nlohmann::json::object());
  a.erase("emitId");
  auto& recent = a["recent"];
  // Sorting by envelope id gives both runs one order: the live feed follows publication, while the
  // replay puts tenant facts before core ones. The ids are unique within the history, so the
  // result is fully determined.
  std::sort(recent.begin(), recent.end(), [](const nlohmann::json& x, const nlohmann::json& y) {
    return x["envelope"]["id"].get<std::string>() < y["envelope"]["id"].get<std::string>();
  });
  return a;
}

TEST(BusColdReplay, RebuildsTheModelOfTheLiveRunThatSawTheFacts) {
  test::NatsServer server;
  test::Publisher pub(server);
  pub.add_stream("BROVASK_EVENTS", "brovask.events.>");
  pub.add_stream(test::kTenantStream, test::kTenantSubjects);
  const auto history = mixed_history();

  // Only this JSON leaves the block below. The live run's supervisor and world are gone before the
  // cold start begins, and what remains of the facts is what the server's streams hold.
  nlohmann::json live;
  {
    // Declared before the supervisor so that it is destroyed after it; the temporary folder must
    // not be removed while a session still uses its files.
    BusWorld w;
    test::configure_bus(*w.state, server);
    log::Capture logs("info");
    BusSupervisor supervisor(w.state);
    // Publishing starts only once the session is live. Facts sent earlier could arrive through the
    // initial replay, and the two runs would no longer differ in the way this test needs.
    test::wait_live(logs, 1);
    // Each stream numbers its messages separately, so each watermark needs its own expected value.
    // Both start at 0, for a stream from which nothing has been published yet.
    std::uint64_t core_seq = 0, tenant_seq = 0;
    int n = 0;
    for (const auto& p : history) {
      // The conditional on the left picks which counter receives the acknowledged sequence; the
      // other keeps its last value. `n` grows here too, giving the first fact the id uuid_n(501)
      // and telling the wait below how long the feed must be.
      std::string subject = (p.tenant ? "brovask.t.tenant-alpha.events." : "brovask.events.") + p.type;
      (p.tenant ? tenant_seq : core_seq) = pub.publish(subject, fact(p.type, p.version, p.data, uuid_n(500 + ++n)));
      // One at a time, as facts reach a running console.
      // The watermark is written before the fact joins the feed: wait for both.
      test::wait_for([&] {
        // After the third fact, for instance, this needs core sequence 2, tenant sequence 1 and
        // three feed items.
        return w.stored_core_seq() == core_seq && w.stored_tenant_seq() == tenant_seq &&
               w.state->recent_events.lock()->size() == static_cast<std::size_t>(n);
      });
    }
    // A fact dropped in both runs would leave the two snapshots equal, so the comparison at the
    // end could not reveal it. These two checks do.
    EXPECT_FALSE(test::has_line(logs.lines(), "skipped")) << "every fact of the history is valid";
    EXPECT_FALSE(test::has_line(logs.lines(), "poison"));
    live = comparable_snapshot(*w.state);
  }

  // A new world has its own folder and empty cache files, so all it learns comes from the streams.
  BusWorld cold;
  test::configure_bus(*cold.state, server);
  BusSupervisor supervisor(cold.state);
  cold.host->wait_for_events("bus://hydrated", 1);
  nlohmann::json replayed = comparable_snapshot(*cold.state);

  // The history has 17 facts and each one joins the feed, but only 16 count as applied. The fixed
  // number also guards against two snapshots that agree because both are empty.
  EXPECT_EQ(live["projection"]["appliedEvents"], 16);
  // The projection is part of the answer compared next; checking it alone first shows whether a
  // difference lies in the model or in the rest.
  EXPECT_EQ(replayed["projection"], live["projection"]);
  EXPECT_EQ(replayed, live);
}

// Rows that an earlier run left "sent": a cold start replays their own
// messages, which settles the sales commands (no service answers them) and
// leaves the warehouse command waiting for its service.
TEST(BusColdReplay, AReplayedOwnSalesFactSettlesTheRowLeftSent) {
  test::NatsServer server;
  test::Publisher pub(server);
  pub.add_stream("BROVASK_EVENTS", "brovask.events.>");
  pub.add_stream(test::kTenantStream, test::kTenantSubjects);
  const std::string order = u(21);
  // A message of the console's own together with the state its outbox row should reach. `id` is
  // left out of the initializers and filled in while publishing.
  struct Own {
    bool tenant;
    std::string type;
    std::uint32_t version;
    std::string data;
    const char* settled_state;
    std::string id;
  } own[] = {
      {true, "orders.order.created", 7,
       R"({"orderId":)" + order + R"(,"customerEmail":"a@example.com","amount":"10.00","currency":"EUR"})", "applied"},
      {true, "orders.deal.created", 2,
       R"({"dealId":)" + u(31) + R"(,"orderId":)" + order +
           R"(,"customerEmail":"a@example.com","currency":"EUR","lines":[{"productId":)" + u(11) +
           R"(,"qty":1,"unitPrice":"10.00","discount":"0.00","lineTotal":"10.00"}],"subtotal":"10.00","discountTotal":"0.00","total":"10.00"})",
       "applied"},
      {true, "orders.order.cancelled", 1, R"({"orderId":)" + order + R"(,"reason":"customer left"})", "applied"},
      {false, "warehouse.category.create", 1, R"({"categoryId":)" + u(1) + R"(,"name":"Sofas"})", "sent"},
  };
  BusWorld cold;
  test::configure_bus(*cold.state, server);
  int n = 0;
  // Taken by reference because the id stored here is used after the replay to find the row and its
  // events.
  for (auto& o : own) {
    o.id = uuid_n(800 + ++n);
    const std::string correlation = uuid_n(900 + n);
    const std::string subject = (o.tenant ? "brovask.t.tenant-alpha.events." : "brovask.events.") + o.type;
    nlohmann::json envelope = nlohmann::json::parse(fact(o.type, o.version, o.data, o.id));
    // fact() names the warehouse service as the source; this makes the message one that the
    // console itself sent.
    envelope["source"] = "desktop-app";
    envelope["correlationId"] = correlation;
    pub.publish(subject, envelope.dump());
    auto db = cold.state->shared_db.lock();
    // The row carries the same id, subject and correlation id as the published message and starts
    // as "sent", like a command whose outcome was never recorded.
    ASSERT_TRUE(outbox_insert(**db, o.id, subject, "", {}, "sent", o.type, correlation).has_value());
  }
  // Runs after all four rows are inserted and before the supervisor starts, so the ledger is in
  // place when the replay meets the messages.
  ASSERT_TRUE(command_ledger_rebuild(*cold.state).has_value());

  BusSupervisor supervisor(cold.state);
  cold.host->wait_for_events("bus://hydrated", 1);
  for (const auto& o : own) {
    SCOPED_TRACE(o.type);
    // Declared outside the inner block so that it outlives the lock, which is held only for the
    // query.
    CacheResult<std::optional<OutboxEntry>> row;
    {
      auto db = cold.state->shared_db.lock();
      row = outbox_entry_by_msg_id(**db, o.id);
    }
    // The outer result fails when the query does, and the inner optional is empty when no row has
    // the id. Both must hold before the state is read.
    ASSERT_TRUE(row.has_value() && row->has_value());
    EXPECT_EQ((*row)->state, o.settled_state);
    const auto events = cold.host->events_named("bus://command");
    // The row and the event are checked against each other: a settled command must also have been
    // announced as applied, and the warehouse command, still "sent", must not have been.
    const bool raised = std::any_of(events.begin(), events.end(), [&](const EmittedEvent& e) {
      return e.payload["id"] == o.id && e.payload["state"] == "applied";
    });
    EXPECT_EQ(raised, std::string_view(o.settled_state) == "applied");
  }
  // Settling the rows does not replace applying the facts: the order is in the model as well, and
  // stays there although it was cancelled.
  EXPECT_TRUE(cold.model([&](ProjectionStore& s) { return s.orders.contains(uuid_n(21)); }));
}

}  // namespace
}  // namespace brovask
