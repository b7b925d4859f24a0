// The sales commands against a real nats-server with the bus session
// running: where their messages lie and with which headers, a repeated
// order, the sales commands settled by their own facts coming back, the
// outbox across a server restart, and an issued document coming back as a
// fact, into the model and out as files.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "state/auth_session.h"
#include "base/base64.h"
#include "base/log.h"
#include "bus/bus_fixture.h"
#include "bus/session.h"
#include "outbox/bus_fixture.h"
#include "sales_world.h"

namespace brovask {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kDeal = "6f1c2b1e-8d2a-4c1b-9a3e-2f5d7c9b1a01";
constexpr const char* kOrder = "0b8e7c52-3f1d-4a9e-8c2b-5d6e7f8a9b0c";
constexpr const char* kProduct = "a3c9e1f0-1b2c-4d3e-8f4a-5b6c7d8e9f00";
// Subject prefix of the tenant's facts; a topic such as "orders.order.created" is appended to form
// the full subject.
const std::string kEvents = "brovask.t.tenant-alpha.events.";

// The request id is the only part that varies. The tests expect it back as both the message id and
// the order id, so giving it twice means the same order.
std::string order_args(const std::string& request_id) {
  return R"({"input":{"customerEmail":"ana@example.com","amount":190,"currency":"EUR","requestId":")" + request_id +
         R"(","lines":[{"productId":")" + kProduct + R"(","qty":1,"unitPrice":190}]}})";
}

// Amounts are strings here but numbers in order_args. The order named is kOrder, not one that
// these tests create.
std::string deal_args() {
  return R"({"input":{"dealId":")" + std::string(kDeal) + R"(","orderId":")" + kOrder +
         R"(","customerEmail":"ana@example.com","client":{"name":"Ivan Petrov","address":"Sofia"},)"
         R"("lines":[{"productId":")" + kProduct +
         R"(","qty":1,"unitPrice":"190","discount":"0","lineTotal":"190"}],)"
         R"("deposit":"50","subtotal":"190","discountTotal":"0","total":"190"}})";
}

std::string generate_args() { return R"({"dealId":")" + std::string(kDeal) + R"(","docType":"contract"})"; }

// Reads the table directly, under the database lock, instead of through a command. If the
// statement can't be prepared the map is empty, so a waiting caller just asks again.
std::map<std::string, std::string> outbox_states(AppState& state) {
  std::map<std::string, std::string> out;
  auto db = state.shared_db.lock();
  auto st = (*db)->prepare("SELECT msg_id, state FROM outbox");
  while (st && *st->step()) out[std::string(st->column_text(0))] = std::string(st->column_text(1));
  return out;
}

// The state of every row as `commands_list` answers it, by message id.
std::map<std::string, std::string> listed_states(const AppStateHandle& state) {
  // A failed command marks the test as failed and gives an empty map, so callers can index the
  // result without checking it.
  auto answer = test::call_command(state, "commands_list", "{}");
  if (!answer) ADD_FAILURE() << "commands_list: " << answer.error().message;
  std::map<std::string, std::string> out;
  if (answer)
    for (const auto& row : json::parse(*answer)) out[row["id"]] = row["state"];
  return out;
}

// Member order matters: the publisher is built on the server, and the log capture exists before
// SetUp starts the supervisor, whose lines wait_live needs. The supervisor is declared last, so it
// would also be destroyed first.
class SalesBus : public ::testing::Test {
 protected:
  // The streams, the bus settings and the signed-in user are all in place before the supervisor
  // starts. The final wait keeps a test from giving commands before the session is live.
  void SetUp() override {
    pub_.add_stream("BROVASK_EVENTS", "brovask.events.>");
    pub_.add_stream(test::kTenantStream, test::kTenantSubjects);
    test::configure_bus(*w_.state, server_);
    auto session = std::make_shared<AuthSession>();
    session->user = {"u-ana", "ana@example.com", "ana", "Ana", "operator"};
    session->permissions = {{"orders", {"create", "cancel"}}, {"warehouse", {"manage"}}};
    w_.state->auth_session.value = session;
    supervisor_ = std::make_unique<BusSupervisor>(w_.state);
    test::wait_live(logs_, 1);
  }
  // Stops the session while the server, the state and the log capture it works with still exist.
  void TearDown() override { supervisor_.reset(); }

  // An error is recorded without ending the test and gives a null value; later checks on that
  // value then fail as well.
  json call(std::string_view command, const std::string& args) {
    auto answer = test::call_command(w_.state, command, args);
    if (!answer) ADD_FAILURE() << command << ": " << answer.error().message;
    return answer ? json::parse(*answer) : json();
  }

  test::NatsServer server_;
  test::Publisher pub_{server_};
  test::BusWorld w_;
  log::Capture logs_{"info"};
  std::unique_ptr<BusSupervisor> supervisor_;
};

TEST_F(SalesBus, TheCommandsLieOnTheTenantStreamWithTheConsolesHeaders) {
  const std::string request = "7d444840-9dc0-4b8e-9a40-0d3a7e1f2c11";
  const json order = call("create_order", order_args(request));
  const json deal = call("create_deal", deal_args());
  const json generate = call("generate_document", generate_args());
  // With the bus up, a command is published during the call: its receipt is not queued and carries
  // the sequence the stream gave it, which starts at 1.
  for (const json* receipt : {&order, &deal, &generate}) {
    EXPECT_EQ((*receipt)["queued"], false);
    EXPECT_GT((*receipt)["streamSequence"].get<std::uint64_t>(), 0u);
  }
  const json repeat = call("create_order", order_args(request));
  EXPECT_EQ(repeat["queued"], false);
  EXPECT_EQ(repeat["streamSequence"], 0) << "answered from the stored row";

  test::BusClient reader(server_, test::kTenantStream, {test::kTenantSubjects});
  const auto stored = reader.read_stream();
  // Four commands were given and three messages are expected. This must be an ASSERT, because the
  // loop below indexes two arrays of three by message position.
  ASSERT_EQ(stored.size(), 3u) << "the repeat published nothing";
  const std::string topics[] = {"orders.order.created", "orders.deal.created", "documents.document.generate"};
  const json* receipts[] = {&order, &deal, &generate};
  for (std::size_t i = 0; i < stored.size(); ++i) {
    SCOPED_TRACE(topics[i]);
    EXPECT_EQ(stored[i].subject, kEvents + topics[i]);
    EXPECT_EQ(stored[i].headers.at("X-Event-Type"), topics[i]);
    EXPECT_EQ(stored[i].headers.at("X-Event-Source"), "desktop-app");
    EXPECT_EQ(stored[i].headers.at("X-Event-Tags"), "desktop,tenant:tenant-alpha");
    // Ties each stored message to the receipt its caller got, so the ids handed out are the ones
    // on the wire.
    EXPECT_EQ(stored[i].headers.at("Nats-Msg-Id"), (*receipts[i])["id"]);
    EXPECT_EQ(stored[i].headers.at("X-Correlation-Id"), (*receipts[i])["correlationId"]);
  }
  // The order's message id is the caller's request id rather than a new one, and the same value
  // names the order in the data.
  EXPECT_EQ(stored[0].headers.at("Nats-Msg-Id"), request);
  EXPECT_EQ(json::parse(stored[0].data)["data"]["orderId"], request);
}

TEST_F(SalesBus, ASalesCommandIsAppliedWhenItsOwnFactComesBackAndAWarehouseCommandWaits) {
  const std::string request = "7d444840-9dc0-4b8e-9a40-0d3a7e1f2c33";
  const json sales[] = {
      call("create_order", order_args(request)),
      call("create_deal", deal_args()),
      call("cancel_order", R"({"orderId":")" + request + R"(","reason":"customer left"})"),
  };
  // Goes through the same outbox and stream as the sales commands, but must not be settled by its
  // own message.
  const json category = call("wh_category_create", R"({"name":"Sofas"})");
  for (const json* receipt : {&sales[0], &sales[1], &sales[2], &category}) ASSERT_EQ((*receipt)["queued"], false);

  test::wait_for([&] {
    // The map is a fresh copy on each poll, and an id that isn't listed yet reads as an empty
    // string, which simply keeps the wait going.
    auto states = listed_states(w_.state);
    return std::all_of(std::begin(sales), std::end(sales), [&](const json& r) { return states[r["id"]] == "applied"; });
  });
  const auto events = w_.host->events_named("bus://command");
  for (const json& receipt : sales) {
    SCOPED_TRACE(receipt["id"].get<std::string>());
    // Finds the event that announced this command as applied; other events for the same id may
    // carry other states.
    auto applied = std::find_if(events.begin(), events.end(), [&](const EmittedEvent& e) {
      return e.payload["id"] == receipt["id"] && e.payload["state"] == "applied";
    });
    ASSERT_NE(applied, events.end());
    EXPECT_EQ(applied->payload["correlationId"], receipt["correlationId"]);
    EXPECT_EQ(applied->payload["reason"], nullptr);
    EXPECT_TRUE(applied->payload["updatedAt"].is_string());
  }
  // By now the cancel has been applied too, so this also shows that a cancelled order stays in the
  // model.
  EXPECT_TRUE(w_.model([&](ProjectionStore& s) { return s.orders.contains(request); }));

  // The category's own message is back (it is in the feed, which comes after
  // the settling), but only the warehouse service's answer settles it.
  test::wait_for([&] {
    auto recent = w_.state->recent_events.lock();
    return std::any_of(recent->begin(), recent->end(),
                       [&](const FeedItem& item) { return item.envelope.id == category["id"]; });
  });
  // A single check is enough after the wait above: the message has already passed the point where
  // it could have settled the row.
  EXPECT_EQ(listed_states(w_.state)[category["id"]], "sent");
}

TEST_F(SalesBus, CommandsGivenWhileTheServerIsAwayAreSentOnceAfterItReturns) {
  server_.stop();
  // Without this wait a command could be given while the state still says connected, and the
  // receipts below might not be queued ones.
  test::wait_for([&] { return w_.state->bus_status.lock()->state != BusState::Connected; });
  const std::string request = "7d444840-9dc0-4b8e-9a40-0d3a7e1f2c22";
  const json order = call("create_order", order_args(request));
  const json deal = call("create_deal", deal_args());
  const json generate = call("generate_document", generate_args());
  for (const json* receipt : {&order, &deal, &generate}) {
    // Sequence 0 means that no stream position is known yet, as nothing has been published.
    EXPECT_EQ((*receipt)["queued"], true);
    EXPECT_EQ((*receipt)["streamSequence"], 0);
  }

  server_.start();
  // The order and the deal come back as their own facts and are applied;
  // the document request waits for the documents service.
  const std::map<std::string, std::string> settled = {
      {order["id"], "applied"}, {deal["id"], "applied"}, {generate["id"], "sent"}};
  // Compares the whole map, so an extra row or a missing one keeps the wait from ending just as a
  // wrong state does.
  test::wait_for([&] { return outbox_states(*w_.state) == settled; });
  test::BusClient reader(server_, test::kTenantStream, {test::kTenantSubjects});
  const auto stored = reader.read_stream();
  ASSERT_EQ(stored.size(), 3u);
  std::map<std::string, int> sent;
  // Counts stored messages by id, so that one command stored twice and another not at all can't
  // pass as three.
  for (const auto& message : stored) ++sent[message.headers.at("Nats-Msg-Id")];
  EXPECT_EQ(sent, (std::map<std::string, int>{{order["id"], 1}, {deal["id"], 1}, {generate["id"], 1}}));
}

TEST_F(SalesBus, AnIssuedDocumentSettlesTheRequestAndCanBeSavedAndOpened) {
  const fs::path home = test::make_temp_dir("sales-bus-home");
  // Points saving and opening at a temporary directory, so the test leaves the user's own
  // Downloads alone. The variables hold for the whole process and are not put back afterwards.
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (home / "run").c_str(), 1);
  fs::create_directories(home / "run");

  const json generate = call("generate_document", generate_args());
  ASSERT_EQ(generate["queued"], false);
  const std::string document_id = "5b0a4a4e-2f0e-4c6a-8f5e-0c1d2e3f4a5b";
  // The text has non-ASCII letters, so the file comparisons below also show that the bytes survive
  // base64 and JSON unchanged.
  const std::string bytes = "<!doctype html><h1>Договор</h1>";
  const std::string data = R"({"documentId":")" + document_id + R"(","dealId":")" + kDeal + R"(","orderId":")" +
                           kOrder + R"(","docType":"contract","templateId":")" + kProduct +
                           R"(","templateVersion":3,"subtotal":"190","discountTotal":"0","total":"190",)"
                           R"("currency":"EUR","fileName":"contract-0001.html","contentB64":")" +
                           base64_encode(bytes) + R"("})";
  // Plays the documents service. The correlation id copied from the receipt is what links this
  // fact to the waiting request; the fact's own message id is a different one.
  pub_.publish(kEvents + "documents.document.issued",
               test::fact("documents.document.issued", 1, data, test::uuid_n(77),
                          R"(,"correlationId":")" + generate["correlationId"].get<std::string>() + R"(")"));

  // The outbox row and the model are waited for separately, so the test doesn't depend on which of
  // them changes first.
  test::wait_for([&] { return outbox_states(*w_.state)[generate["id"]] == "applied"; });
  test::wait_for([&] { return w_.model([&](ProjectionStore& s) { return s.documents.contains(document_id); }); });
  const json snapshot = call("snapshot", "{}");
  bool listed = false;
  for (const auto& row : snapshot["projection"]["documents"]) listed = listed || row["documentId"] == document_id;
  EXPECT_TRUE(listed) << snapshot["projection"]["documents"].dump();

  // The answer is the saved path as a JSON string. Downloads is not created beforehand, so the
  // command has to make it under HOME.
  const json path = call("document_download", R"({"documentId":")" + document_id + R"("})");
  EXPECT_EQ(path, (home / "Downloads" / "contract-0001.html").string());
  EXPECT_EQ(test::read_file(home / "Downloads" / "contract-0001.html"), bytes);
  // Opening answers null instead of a path, so the copy is looked for under the runtime directory,
  // apart from the one saved in Downloads.
  EXPECT_EQ(call("document_open", R"({"documentId":")" + document_id + R"("})"), json(nullptr));
  EXPECT_EQ(test::read_file(home / "run" / "brovask-desk-documents" / "contract-0001.html"), bytes);
  fs::remove_all(home);
}

}  // namespace
}  // namespace brovask
