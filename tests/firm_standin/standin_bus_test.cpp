// The stand-ins on a real bus: each command family answered with its fact
// (topic, subject, correlation, causation, source, a payload the registry
// accepts), refusals, silence where no fact exists, new tenant streams, and
// restarts that answer nothing twice.
#include <gtest/gtest.h>
#include <httplib.h>
#include <nats/nats.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "base/base64.h"
#include "config/topology.h"
#include "envelope/envelope.h"
#include "envelope/envelope_decode.h"
#include "envelope/schema_registry.h"
#include "standin.h"
#include "standin_envelope.h"
#include "support/identity_standin.h"
#include "support/identity_standin_bus.h"
#include "support/nats_server.h"

namespace brovask::standin {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

const fs::path kTopology = BROVASK_SOURCE_DIR "/config/events.json";
// One id serves a product, a model, a fabric and other things within a single test, so the tests
// rely on ids having to be unique within a kind, not across kinds.
const char* kNewId = "0b6c2f1e-8f3a-4d5b-9c7e-1a2b3c4d5e6f";

struct Seen {
  // Kept beside the envelope because the tests check where a fact was sent as well as what it
  // says.
  std::string subject;
  EventEnvelope envelope;
};

// Every message on the bus's event subjects, as a core subscriber sees it.
class Watcher {
 public:
  // A core subscriber gets no replay: what was published before it subscribed is lost to it. The
  // flush is a round trip to the server, so the subscription is in force there when the
  // constructor returns.
  explicit Watcher(const test::NatsServer& server) {
    natsOptions* options = server.client_options();
    EXPECT_EQ(natsConnection_Connect(&connection_, options), NATS_OK);
    natsOptions_Destroy(options);
    EXPECT_EQ(natsConnection_SubscribeSync(&subscription_, connection_, "brovask.>"), NATS_OK);
    natsConnection_Flush(connection_);
  }
  ~Watcher() {
    // The subscription belongs to the connection, so it is released first.
    natsSubscription_Destroy(subscription_);
    natsConnection_Destroy(connection_);
  }

  // The first message caused by `command` (waiting for it, within a limit
  // that only guards against a hang).
  std::optional<Seen> answer_to(const std::string& command) {
    // An answer carries the id of its command as causation id, which tells it apart from unrelated
    // traffic kept in the same list.
    return first([&](const Seen& seen) { return seen.envelope.causation_id == command; });
  }
  std::optional<Seen> first_of(const std::string& type) {
    // Suits facts that the test cannot tie to a command id.
    return first([&](const Seen& seen) { return seen.envelope.type == type; });
  }
  // The facts of `type`, once at least `count` of them came.
  std::vector<Seen> all_of(const std::string& type, std::size_t count) {
    auto of_type = [&] {
      std::vector<Seen> out;
      for (const Seen& seen : seen_)
        if (seen.envelope.type == type) out.push_back(seen);
      return out;
    };
    // Stops as soon as `count` facts are there or after 30 seconds. The result can be shorter,
    // after a timeout, or longer, when more had already arrived, so callers compare its size. It
    // does not wait for surplus facts: to show that none came, a test first waits for something
    // published later.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (of_type().size() < count && std::chrono::steady_clock::now() < limit) take(200);
    return of_type();
  }
  // Where in the order of arrival the first fact that matches came; -1: not seen.
  template <class Match>
  int position(Match match) const {
    // Looks at what has been collected and reads nothing from the bus, so the caller waits for the
    // facts first. The -1 for a missing one sorts before any real index, which would make a "comes
    // before" check pass by itself.
    for (std::size_t i = 0; i < seen_.size(); ++i)
      if (match(seen_[i])) return static_cast<int>(i);
    return -1;
  }
  std::size_t answers_to(const std::string& command) const {
    std::size_t n = 0;
    // Adds the comparison as 0 or 1. This too does not wait, so a count of zero or one says
    // something once a later message has been seen.
    for (const Seen& seen : seen_) n += seen.envelope.causation_id == command;
    return n;
  }

 private:
  template <class Match>
  std::optional<Seen> first(Match match) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (true) {
      // The whole list is scanned from the start on each round, so a message that arrived during
      // an earlier wait is found at once. The deadline is tested after the scan, so the last
      // message taken still gets its look.
      for (const Seen& seen : seen_)
        if (match(seen)) return seen;
      if (std::chrono::steady_clock::now() > limit) return std::nullopt;
      take(200);
    }
  }
  void take(int wait_ms) {
    natsMsg* message = nullptr;
    // Takes one message at most. A timeout is normal here and returns quietly; the calling loop
    // holds the real limit.
    if (natsSubscription_NextMsg(&message, subscription_, wait_ms) != NATS_OK) return;
    // The view points into the message's own buffer and carries its length, as the data need not
    // end in a zero byte. The message is therefore destroyed last. Data that does not decode as an
    // envelope is dropped and never reaches the list.
    auto envelope = decode_envelope(std::string_view(natsMsg_GetData(message), natsMsg_GetDataLength(message)));
    if (envelope) seen_.push_back({natsMsg_GetSubject(message), std::move(*envelope)});
    natsMsg_Destroy(message);
  }
  natsConnection* connection_ = nullptr;
  natsSubscription* subscription_ = nullptr;
  std::vector<Seen> seen_;
};

// The firm stand-in running on a thread of the test.
class RunningFirm {
 public:
  explicit RunningFirm(const StandinOptions& options, bool seed = false) {
    auto started = FirmStandin::start(options);
    // A constructor cannot use ASSERT, so failure is thrown. The destructor does not run for a
    // half-built object, and no thread has been started at any of the throws, so nothing is left
    // to join.
    if (!started) throw std::runtime_error(started.error().message);
    firm_ = std::move(*started);
    if (seed) {
      auto facts = read_fact_file(BROVASK_SOURCE_DIR "/tools/firm-standin/seed.jsonl");
      // A read error is turned into the result type of `seed`, so one check covers both an
      // unreadable file and a failed publish.
      auto published = facts ? firm_->seed(*facts) : std::unexpected(facts.error());
      if (!published) throw std::runtime_error(published.error().message);
    }
    // The thread holds `this`, so the object must stay where it is; the atomic member already
    // rules out copying and moving.
    thread_ = std::thread([this] { firm_->run(stop_); });
  }
  ~RunningFirm() {
    // The flag is raised before the join, which then waits for `run` to return. Without the join
    // the thread would still be using `firm_` while it is destroyed, and destroying a joinable
    // std::thread ends the program.
    stop_.store(true);
    thread_.join();
  }

 private:
  std::unique_ptr<FirmStandin> firm_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Each test gets a fresh fixture with its own server, so streams and consumers do not carry over.
// The fixture plays the console: it sends commands over `console_` and reads what comes back
// through `watcher_`, an independent connection.
class StandinOnBus : public ::testing::Test {
 protected:
  void SetUp() override {
    bus_ = BusSettings{server_.url(), server_.user(), server_.password(), server_.ca_file()};
    auto link = BusLink::connect(bus_, "console");
    ASSERT_TRUE(link) << link.error().message;
    console_ = std::move(*link);
    ASSERT_TRUE(console_->ensure_stream("BROVASK_EVENTS", {"brovask.events.>"}));
    ASSERT_TRUE(console_->ensure_stream("BROVASK_T_TENANT_ALPHA", {"brovask.t.tenant-alpha.events.>"}));
    auto topology = load_topology(kTopology);
    ASSERT_TRUE(topology);
    topology_ = std::move(*topology);
    options_.bus = bus_;
    options_.topology = kTopology;
    options_.store = dir_ / "firm-standin.sqlite";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Publishes a command as the console does: its own envelope and subject.
  EventEnvelope send(Topic topic, json data, std::optional<std::string> tenant = std::nullopt) {
    // The tenant goes in twice: as a tag in the envelope and, below, as part of the subject. The
    // two have to agree, since the answers are checked for both.
    auto envelope = new_envelope(topic, std::move(data), envelope_tags(tenant));
    EXPECT_TRUE(envelope);
    auto subject = resolve_subject(topology_, topic_name(topic), tenant.value_or(""));
    EXPECT_TRUE(subject);
    auto sent = console_->publish(subject->subject, *envelope, envelope->id);
    EXPECT_TRUE(sent) << (sent ? "" : sent.error().message);
    // Callers keep this envelope to match answers by its id and to compare correlation ids.
    return *envelope;
  }

  std::string subject_of(std::string_view topic, std::optional<std::string> tenant = std::nullopt) {
    return resolve_subject(topology_, topic, tenant.value_or(""))->subject;
  }

  test::NatsServer server_;
  BusSettings bus_;
  std::unique_ptr<BusLink> console_;
  BusTopology topology_;
  StandinOptions options_;
  // The process id keeps test programs running side by side apart, and the test name keeps tests
  // within one program apart. A shared store would make one test's answered commands known to
  // another.
  fs::path dir_ = fs::temp_directory_path() / ("firm-standin-test-" + std::to_string(::getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
  // Members are built in order of declaration and destroyed in reverse. Standing after `server_`,
  // the watcher connects to a running server and disconnects before it goes. It also subscribes
  // before SetUp, so nothing a test sends escapes it.
  Watcher watcher_{server_};
};

// Gives the id in the first fact of that topic in the file, so tests need no ids copied from the
// sample. With no such fact the result is empty.
std::string seed_id(std::string_view topic, std::string_view key) {
  auto facts = read_fact_file(BROVASK_SOURCE_DIR "/tools/firm-standin/seed.jsonl");
  for (const FactLine& f : *facts)
    if (f.topic == topic) return f.data[key];
  return {};
}

TEST_F(StandinOnBus, EachCommandFamilyIsAnsweredWithItsFact) {
  fs::create_directories(dir_);
  testing::IdentityStandin identity;
  auto identity_bus = testing::IdentityBus::start(identity, bus_, kTopology);
  ASSERT_TRUE(identity_bus) << identity_bus.error().message;
  // Seeded, because several cases build on things that must already exist: a product to price and
  // move, a parent category, a deal to document.
  RunningFirm firm(options_, /*seed=*/true);

  const std::string product = seed_id("warehouse.product.created", "productId");
  const std::string category = seed_id("warehouse.category.created", "categoryId");
  const std::string deal = seed_id("orders.deal.created", "dealId");
  struct Case {
    Topic command;
    json data;
    std::optional<std::string> tenant;
    std::string fact;          // the answer's topic; empty: no answer
    std::string source = "firm-standin";
  };
  // The duplicate product reuses a seeded productId under a new code, so it is the id that
  // clashes. The stock receipt names a product that does not exist, and no refusal fact is
  // expected for it. The last case sends an order fact, which must draw no answer either.
  const Case cases[] = {
      {Topic::WarehouseProductCreate, {{"productId", kNewId}, {"code", "NEW-1"}, {"name", "Нов диван"}}, {}, "warehouse.product.created"},
      {Topic::WarehouseModelCreate, {{"modelId", kNewId}, {"name", "Нов модел"}}, {}, "warehouse.model.created"},
      {Topic::WarehouseFabricCreate, {{"fabricId", kNewId}, {"name", "Плюш"}, {"priceEur", 9.5}}, {}, "warehouse.fabric.created"},
      {Topic::WarehouseCategoryCreate, {{"categoryId", kNewId}, {"name", "Табуретки"}, {"parentId", category}}, {},
       "warehouse.category.created"},
      {Topic::WarehousePriceSet, {{"productId", product}, {"price", 1100}, {"currency", "EUR"}}, {}, "warehouse.price.changed"},
      {Topic::WarehouseStockReceive, {{"productId", product}, {"qty", 2}}, {}, "warehouse.stock.received"},
      {Topic::WarehouseTransferRequest,
       {{"transferId", kNewId}, {"magazine", "tenant-alpha"}, {"lines", {{{"productId", product}, {"qty", 1}}}}}, {},
       "warehouse.stock.dispatched"},
      {Topic::WarehouseDiscountCodeCreate, {{"codeId", kNewId}, {"code", "ZIMA5"}, {"type", "percent"}, {"value", 5}}, {},
       "warehouse.discount.code.created"},
      {Topic::IamTenantCreate, {{"actorUserId", "admin-1"}, {"actorEmail", "a@example.com"}, {"name", "Склад Пловдив"},
                                {"type", "warehouse"}}, {}, "iam.tenant.created", "identity-standin"},
      {Topic::DocumentsDocumentGenerate, {{"dealId", deal}, {"docType", "contract"}}, "tenant-alpha", "documents.document.issued"},
      // Refusals where the family has a fact for them, silence where not.
      {Topic::WarehouseProductCreate, {{"productId", product}, {"code", "DUP-1"}, {"name", "Дубликат"}}, {},
       "warehouse.product.rejected"},
      {Topic::WarehousePriceListStageFromFile,
       {{"importId", kNewId}, {"firmId", seed_id("warehouse.firm.created", "firmId")}, {"fileName", "list.xlsx"},
        {"fileBase64", base64_encode("PK\x03\x04")}},
       {}, "warehouse.price.list.rejected"},
      {Topic::WarehouseStockReceive, {{"productId", "7d3e9a10-1111-4222-8333-944455556666"}, {"qty", 1}}, {}, ""},
      {Topic::OrdersOrderCreated,
       {{"orderId", kNewId}, {"customerEmail", "k@example.com"}, {"amount", "10.00"}, {"currency", "EUR"}}, "tenant-alpha", ""},
  };
  // The pointers refer to `cases`, which outlives this list. The commands go out together before
  // any answer is checked, so answers are matched by id and not by turn.
  std::vector<std::pair<const Case*, EventEnvelope>> sent;
  for (const Case& c : cases) sent.emplace_back(&c, send(c.command, c.data, c.tenant));
  // A last command with an answer: once it is answered, so is everything before it on the core stream.
  const EventEnvelope marker = send(Topic::WarehousePriceConfigSet, {{"markupPct", 20}});
  ASSERT_TRUE(watcher_.answer_to(marker.id));

  for (const auto& [c, command] : sent) {
    SCOPED_TRACE(command.type + " -> " + (c->fact.empty() ? "nothing" : c->fact));
    if (c->fact.empty()) {
      EXPECT_EQ(watcher_.answers_to(command.id), 0u);
      continue;
    }
    auto answer = watcher_.answer_to(command.id);
    ASSERT_TRUE(answer);
    const EventEnvelope& fact = answer->envelope;
    EXPECT_EQ(fact.type, c->fact);
    // The expected subject is resolved from the topology with the command's tenant, so a document
    // fact that strayed to the core stream would fail here.
    EXPECT_EQ(answer->subject, subject_of(c->fact, c->tenant));
    EXPECT_EQ(fact.correlation_id, command.correlation_id);
    EXPECT_EQ(fact.causation_id, command.id);
    EXPECT_EQ(fact.source, c->source);
    EXPECT_NE(fact.id, command.id);
    // The command's tenant goes with the answer.
    if (c->tenant)
      EXPECT_NE(std::find(fact.tags.begin(), fact.tags.end(), "tenant:" + *c->tenant), fact.tags.end());
    auto valid = schema_registry().validate(fact.type, fact.version, fact.data);
    EXPECT_TRUE(valid) << (valid ? "" : valid.error().text());
    if (fact.type.ends_with(".rejected")) EXPECT_FALSE(fact.data.value("reason", "").empty());
    // The exact reason shows that the file's format was refused. A rejection for another cause,
    // such as an unknown firm, would pass the check for a non-empty reason above.
    if (fact.type == "warehouse.price.list.rejected") EXPECT_EQ(fact.data["reason"], "the local stand-in reads CSV files only");
  }
}

TEST_F(StandinOnBus, ANewTenantGetsItsStreamBeforeItsFirstFactAndTheFirmFollowsIt) {
  fs::create_directories(dir_);
  testing::IdentityStandin identity;
  auto identity_bus = testing::IdentityBus::start(identity, bus_, kTopology);
  ASSERT_TRUE(identity_bus) << identity_bus.error().message;
  // Not seeded, so the firm knows no deals but the one sent below.
  RunningFirm firm(options_);

  send(Topic::IamTenantCreate, {{"actorUserId", "admin-1"}, {"actorEmail", "a@example.com"}, {"name", "Shop Varna"}, {"type", "magazine"}});
  auto created = watcher_.first_of("iam.tenant.created");
  ASSERT_TRUE(created);
  // The id comes from the name, "Shop Varna" becoming "shop-varna", and the stream name from the
  // id, in capitals with underscores: BROVASK_T_SHOP_VARNA.
  ASSERT_EQ(created->envelope.data["tenantId"], "shop-varna");
  // The fact is out: the stream was made before it.
  auto stream = console_->stream_created("BROVASK_T_SHOP_VARNA");
  // Two layers: the outer result says that the query worked, the inner optional that the stream
  // exists.
  ASSERT_TRUE(stream);
  EXPECT_TRUE(stream->has_value());
  auto provisioned = watcher_.first_of("iam.tenant.provisioned");
  ASSERT_TRUE(provisioned);
  EXPECT_EQ(provisioned->envelope.data["stream"], "BROVASK_T_SHOP_VARNA");
  // The identity service lists it among the operator's tenants.
  identity.add_user({"ivan", "1234", "u-1", "ivan@example.com", "Иван"});
  httplib::Client http("127.0.0.1", identity.port());
  // The list of tenants is asked for with a bearer token, so a user is added and signed in first.
  auto signed_in = http.Post("/api/auth/iam/sign-in-pin", R"({"username":"ivan","pin":"1234"})", "application/json");
  ASSERT_TRUE(signed_in);
  const std::string token = json::parse(signed_in->body)["token"];
  auto tenants = http.Get("/api/auth/iam/my-tenants", {{"Authorization", "Bearer " + token}});
  ASSERT_TRUE(tenants);
  EXPECT_NE(tenants->body.find("\"id\":\"shop-varna\""), std::string::npos) << tenants->body;

  // The firm follows the new tenant's stream: a deal there can be documented.
  const json deal = {{"dealId", kNewId}, {"orderId", kNewId}, {"customerEmail", "k@example.com"}, {"currency", "EUR"},
                     {"lines", json::array()}, {"subtotal", "0.00"}, {"discountTotal", "0.00"}, {"total", "0.00"}};
  // The deal goes ahead of the request to document it, on the same tenant's stream, so the firm
  // meets them in that order. An answer shows that it reads a stream which did not exist when it
  // started.
  send(Topic::OrdersDealCreated, deal, "shop-varna");
  const EventEnvelope generate = send(Topic::DocumentsDocumentGenerate, {{"dealId", kNewId}, {"docType", "offer"}}, "shop-varna");
  auto issued = watcher_.answer_to(generate.id);
  ASSERT_TRUE(issued);
  EXPECT_EQ(issued->envelope.type, "documents.document.issued");
  // Written out in full, unlike the subjects checked through `subject_of`, so a mistake in the
  // shared resolving would show here.
  EXPECT_EQ(issued->subject, "brovask.t.shop-varna.events.documents.document.issued");
}

TEST_F(StandinOnBus, TheIdentityStandinAnswersAccountsAndTenantsFromItsOwnState) {
  testing::IdentityStandin identity;
  identity.set_tenants(json::array({{{"id", "tenant-alpha"}, {"name", "Алфа"}, {"type", "magazine"},
                                     {"status", "provisioned"}, {"role", "admin"}, {"switchable", true}},
                                    {{"id", "tenant-beta"}, {"name", "Бета"}, {"type", "warehouse"},
                                     {"status", "provisioned"}, {"role", "admin"}, {"switchable", true}}}));
  // Starts on tenant-alpha so that the later switch to tenant-beta is a visible change.
  identity.set_active_tenant("tenant-alpha");
  auto identity_bus = testing::IdentityBus::start(identity, bus_, kTopology);
  ASSERT_TRUE(identity_bus) << identity_bus.error().message;
  const json actor = {{"actorUserId", "admin-1"}, {"actorEmail", "a@example.com"}};

  const EventEnvelope create = send(Topic::IamAccountCreate, {{"actorUserId", "admin-1"}, {"actorEmail", "a@example.com"},
                                                              {"email", "petya@example.com"}, {"password", "long enough pw"},
                                                              {"name", "Петя"}, {"role", "operator"}, {"pin", "4321"},
                                                              {"username", "petya"}});
  auto created = watcher_.answer_to(create.id);
  ASSERT_TRUE(created);
  EXPECT_EQ(created->envelope.type, "iam.user.created");
  EXPECT_EQ(created->envelope.data["username"], "petya");
  // The password arrived with the command and must not travel on to every reader of the fact.
  EXPECT_FALSE(created->envelope.data.contains("password"));
  const std::string user = created->envelope.data["userId"];
  // The new account signs in with its PIN.
  httplib::Client http("127.0.0.1", identity.port());
  auto petya = http.Post("/api/auth/iam/sign-in-pin", R"({"username":"petya","pin":"4321"})", "application/json");
  ASSERT_TRUE(petya);
  EXPECT_EQ(petya->status, 200) << petya->body;

  struct Case {
    Topic command;
    json data;
    std::string fact;
    int sign_in = 0;  // the status of the account's sign-in afterwards; 0: not tried
  } cases[] = {
      {Topic::IamAccountRole, {{"userId", user}, {"role", "viewer"}}, "iam.user.role.changed"},
      {Topic::IamTenantAssign, {{"tenantId", "tenant-beta"}, {"userId", user}, {"role", "seller"}}, "iam.tenant.assigned"},
      {Topic::IamTenantUnassign, {{"tenantId", "tenant-beta"}, {"userId", user}}, "iam.tenant.unassigned"},
      {Topic::IamTenantSwitch, {{"tenantId", "tenant-beta"}}, "iam.tenant.switched"},
      {Topic::IamAccountBan, {{"userId", user}}, "iam.user.banned", 403},
      {Topic::IamAccountUnban, {{"userId", user}}, "iam.user.unbanned", 200},
      {Topic::IamAccountRemove, {{"userId", user}}, "iam.user.deleted"},
  };
  // The order matters, as the steps act on one account and build on each other: assigned before
  // unassigned, banned before unbanned, removed last.
  for (const Case& c : cases) {
    json data = c.data;
    data.update(actor);
    // The switch names its actor by user id alone.
    if (c.command == Topic::IamTenantSwitch) data.erase("actorEmail");
    const EventEnvelope command = send(c.command, data);
    auto answer = watcher_.answer_to(command.id);
    ASSERT_TRUE(answer) << c.fact;
    EXPECT_EQ(answer->envelope.type, c.fact);
    EXPECT_EQ(answer->envelope.source, "identity-standin");
    EXPECT_EQ(answer->envelope.correlation_id, command.correlation_id);
    auto valid = schema_registry().validate(answer->envelope.type, answer->envelope.version, answer->envelope.data);
    EXPECT_TRUE(valid) << (valid ? "" : valid.error().text());
    // The same PIN is tried after the ban and after its lifting: 403 first, then 200. This shows
    // that the commands change the state behind the HTTP side and do more than produce facts.
    if (c.sign_in != 0) {
      auto again = http.Post("/api/auth/iam/sign-in-pin", R"({"username":"petya","pin":"4321"})", "application/json");
      ASSERT_TRUE(again);
      EXPECT_EQ(again->status, c.sign_in) << c.fact << ": " << again->body;
      if (c.sign_in == 403) {
        EXPECT_EQ(json::parse(again->body)["message"], "this account is banned");
      }
    }
    // The switch is what my-tenants names next.
    if (c.command == Topic::IamTenantSwitch) {
      identity.add_user({"ivan", "1234", "u-1", "ivan@example.com", "Иван"});
      auto signed_in = http.Post("/api/auth/iam/sign-in-pin", R"({"username":"ivan","pin":"1234"})", "application/json");
      ASSERT_TRUE(signed_in);
      auto tenants = http.Get("/api/auth/iam/my-tenants",
                              {{"Authorization", "Bearer " + json::parse(signed_in->body)["token"].get<std::string>()}});
      ASSERT_TRUE(tenants);
      EXPECT_EQ(json::parse(tenants->body)["activeTenantId"], "tenant-beta");
    }
  }
}

// The identity stand-in of the local stack, configured as tools/local-stack/identity.json.
json local_identity_config() {
  // A file that cannot be opened leaves a stream with nothing to read, and `parse` throws on it,
  // so the test ends here with an error.
  std::ifstream in(BROVASK_SOURCE_DIR "/tools/local-stack/identity.json");
  return json::parse(in);
}

std::string sign_in_token(httplib::Client& http, const std::string& username, const std::string& pin) {
  auto answer = http.Post("/api/auth/iam/sign-in-pin", json{{"username", username}, {"pin", pin}}.dump(), "application/json");
  // No connection and a refused sign-in both give an empty token, so a caller notices in the
  // access it asks for next.
  if (!answer || answer->status != 200) return {};
  return json::parse(answer->body)["token"];
}

json my_access(httplib::Client& http, const std::string& token) {
  auto answer = http.Post("/api/auth/iam/my-access", {{"Authorization", "Bearer " + token}}, "{}", "application/json");
  // The result is null when the request fails, which callers can tell from a real answer with
  // `is_object`.
  return answer && answer->status == 200 ? json::parse(answer->body) : json();
}

TEST_F(StandinOnBus, TheIdentityStandinTellsANewBusItsTenantsOnceAndTheFirstAdministratorsSetUp) {
  const json config = local_identity_config();
  // Shared by the first start and the restart, so both instances have the same tenants and a
  // repeated fact could not be put down to a changed configuration.
  auto configured = [&](testing::IdentityStandin& identity) {
    identity.set_tenants(config["tenants"]);
    identity.set_active_tenant(config["activeTenantId"].get<std::string>());
    identity.set_needs_setup(true);
  };
  testing::IdentityStandin identity;
  // Configured before it joins the bus, because the facts about its tenants follow from the start
  // and no command asks for them.
  configured(identity);
  auto identity_bus = testing::IdentityBus::start(identity, bus_, kTopology);
  ASSERT_TRUE(identity_bus) << identity_bus.error().message;

  const std::size_t tenants = config["tenants"].size();
  // Fixes the numbers used below: two facts of each kind after the first start, four appointments
  // after the second set-up.
  ASSERT_EQ(tenants, 2u);
  auto created = watcher_.all_of("iam.tenant.created", tenants);
  auto provisioned = watcher_.all_of("iam.tenant.provisioned", tenants);
  ASSERT_EQ(created.size(), tenants);
  ASSERT_EQ(provisioned.size(), tenants);
  for (std::size_t i = 0; i < tenants; ++i) {
    const json& tenant = config["tenants"][i];
    const std::string id = tenant["id"];
    SCOPED_TRACE(id);
    // The data is compared whole, so a surplus member fails as well as a wrong one. The index also
    // demands that the tenants are told in the order of the configuration.
    EXPECT_EQ(created[i].envelope.data, (json{{"tenantId", id}, {"name", tenant["name"]}, {"type", tenant["type"]}}));
    const std::string stream = tenant_stream_name(id);
    EXPECT_EQ(provisioned[i].envelope.data["tenantId"], id);
    EXPECT_EQ(provisioned[i].envelope.data["stream"], stream);
    auto made = console_->stream_created(stream);
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->has_value());
  }

  // The first administrator's set-up: the account, with the active tenant,
  // and an appointment to each tenant, after that tenant's creation.
  httplib::Client http("127.0.0.1", identity.port());
  auto set_up = http.Post("/api/auth/iam/setup-super-admin",
                          R"({"username":"admin","name":"Администратор","password":"long enough pw","pin":"1357"})",
                          "application/json");
  ASSERT_TRUE(set_up);
  ASSERT_EQ(set_up->status, 204);
  // The set-up answers 204, which has no body, so the new user's id is fetched by signing in with
  // the PIN just set.
  const json access = my_access(http, sign_in_token(http, "admin", "1357"));
  ASSERT_TRUE(access.is_object());
  auto users = watcher_.all_of("iam.user.created", 1);
  ASSERT_EQ(users.size(), 1u);
  const EventEnvelope& user = users[0].envelope;
  EXPECT_EQ(user.version, 3u);
  EXPECT_EQ(user.data, (json{{"userId", access["userId"]}, {"email", "admin@brovask.local"}, {"name", "Администратор"},
                             {"role", "superAdmin"}, {"tenantId", "tenant-alpha"}, {"username", "admin"}}));
  auto assigned = watcher_.all_of("iam.tenant.assigned", tenants);
  ASSERT_EQ(assigned.size(), tenants);
  for (std::size_t i = 0; i < tenants; ++i) {
    const std::string id = config["tenants"][i]["id"];
    EXPECT_EQ(assigned[i].envelope.data,
              (json{{"tenantId", id}, {"userId", access["userId"]}, {"email", "admin@brovask.local"}, {"role", "superAdmin"}}));
    const auto of = [&](const char* type) {
      return watcher_.position([&](const Seen& s) { return s.envelope.type == type && s.envelope.data["tenantId"] == id; });
    };
    // Both kinds of fact were waited for above, so neither position should be the -1 of a missing
    // one.
    EXPECT_LT(of("iam.tenant.created"), of("iam.tenant.assigned")) << id;
  }
  for (const auto* list : {&created, &provisioned, &users, &assigned}) {
    for (const Seen& seen : *list) {
      EXPECT_EQ(seen.envelope.source, "identity-standin");
      auto valid = schema_registry().validate(seen.envelope.type, seen.envelope.version, seen.envelope.data);
      EXPECT_TRUE(valid) << seen.envelope.type << ": " << (valid ? "" : valid.error().text());
    }
  }

  // Started again on the same bus, the stand-in tells it nothing twice: by
  // the time a second set-up's facts are out, no tenant came again.
  identity_bus->reset();
  testing::IdentityStandin again;
  configured(again);
  auto again_bus = testing::IdentityBus::start(again, bus_, kTopology);
  ASSERT_TRUE(again_bus) << again_bus.error().message;
  httplib::Client http_again("127.0.0.1", again.port());
  auto second = http_again.Post("/api/auth/iam/setup-super-admin",
                                R"({"username":"boss.2","name":"","password":"long enough pw","pin":"2468"})",
                                "application/json");
  ASSERT_TRUE(second);
  ASSERT_EQ(second->status, 204);
  // Two appointments from each set-up make four. Seeing them means that the second start is past
  // the point where it would tell its tenants. The two tenant counts below then return at once,
  // with 2 if nothing was repeated and 4 if it was.
  EXPECT_EQ(watcher_.all_of("iam.tenant.assigned", 2 * tenants).size(), 2 * tenants);
  EXPECT_EQ(watcher_.all_of("iam.user.created", 2).back().envelope.data["email"], "boss.2@brovask.local");
  EXPECT_EQ(watcher_.all_of("iam.tenant.created", tenants).size(), tenants);
  EXPECT_EQ(watcher_.all_of("iam.tenant.provisioned", tenants).size(), tenants);
}

TEST_F(StandinOnBus, AnAccountHasThePermissionsOfItsRoleAndOfEachNewRole) {
  const json roles = local_identity_config()["rolePermissions"];
  // What each role of the local stack may do.
  ASSERT_TRUE(roles.contains("superAdmin") && roles.contains("operator") && roles.contains("viewer")) << roles.dump();
  // The comparison is with the whole list, so a viewer with "view" and something more would fail.
  for (const auto& [resource, actions] : roles["viewer"].items())
    EXPECT_EQ(actions, json::array({"view"})) << "viewer: " << resource;
  EXPECT_FALSE(roles["operator"].contains("accounts"));
  EXPECT_FALSE(roles["operator"].contains("tenants"));
  EXPECT_EQ(roles["operator"]["warehouse"], json::array({"manage"}));

  testing::IdentityStandin identity;
  // The table is indexed by role name; the administrator's permissions are set apart from it.
  identity.set_role_permissions(roles);
  identity.set_admin_permissions(roles["superAdmin"]);
  auto identity_bus = testing::IdentityBus::start(identity, bus_, kTopology);
  ASSERT_TRUE(identity_bus) << identity_bus.error().message;
  const json actor = {{"actorUserId", "admin-1"}, {"actorEmail", "a@example.com"}};
  httplib::Client http("127.0.0.1", identity.port());

  json create = {{"email", "vili@example.com"}, {"password", "long enough pw"}, {"name", "Вили"}, {"role", "viewer"},
                 {"pin", "4321"}, {"username", "vili"}};
  create.update(actor);
  auto created = watcher_.answer_to(send(Topic::IamAccountCreate, create).id);
  ASSERT_TRUE(created);
  const std::string user = created->envelope.data["userId"];
  const struct {
    std::string role;
    json permissions;
  } steps[] = {{"viewer", roles["viewer"]}, {"operator", roles["operator"]}, {"superAdmin", roles["superAdmin"]},
               {"auditor", json::object()}};  // a role the table does not name may do nothing
  for (const auto& step : steps) {
    SCOPED_TRACE(step.role);
    // The account was created as a viewer, so the first step checks it as it stands and the later
    // ones change the role.
    if (step.role != "viewer") {
      json change = {{"userId", user}, {"role", step.role}};
      change.update(actor);
      // The accounts test sends the same command with actorEmail. Here it goes without, so both
      // forms must be answered.
      change.erase("actorEmail");
      ASSERT_TRUE(watcher_.answer_to(send(Topic::IamAccountRole, change).id));
    }
    // Signs in afresh in each step, so the check does not depend on what a token issued under the
    // former role still allows.
    const json access = my_access(http, sign_in_token(http, "vili", "4321"));
    EXPECT_EQ(access["role"], step.role);
    // For "auditor" an empty object is expected. A null or missing member would not be equal to
    // it.
    EXPECT_EQ(access["permissions"], step.permissions);
  }
}

TEST_F(StandinOnBus, RestartsResumeAndAnswerNothingTwice) {
  fs::create_directories(dir_);
  const json product = {{"productId", kNewId}, {"code", "R-1"}, {"name", "Рестарт"}};
  EventEnvelope create, update, marker;
  {
    RunningFirm firm(options_);
    create = send(Topic::WarehouseProductCreate, product);
    ASSERT_TRUE(watcher_.answer_to(create.id));
  }
  // Sent while the stand-in is away; answered after its restart, from what
  // it learnt again of the facts before its consumer's position.
  update = send(Topic::WarehouseProductUpdate, {{"productId", kNewId}, {"name", "Обновен"}});
  {
    RunningFirm firm(options_);
    auto answer = watcher_.answer_to(update.id);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->envelope.type, "warehouse.product.updated");
  }
  // Without its consumer the stand-in reads the stream from the start: the
  // commands it answered before are known by their ids.
  {
    jsCtx* js = nullptr;
    natsConnection* nc = nullptr;
    natsOptions* options = server_.client_options();
    ASSERT_EQ(natsConnection_Connect(&nc, options), NATS_OK);
    ASSERT_EQ(natsConnection_JetStream(&js, nc, nullptr), NATS_OK);
    // The server keeps the reading position in this consumer. With it gone, the store of answered
    // ids is all that can hold back a second answer.
    EXPECT_EQ(js_DeleteConsumer(js, "BROVASK_EVENTS", "firm-standin", nullptr, nullptr), NATS_OK);
    jsCtx_Destroy(js);
    natsConnection_Destroy(nc);
    natsOptions_Destroy(options);
  }
  {
    RunningFirm firm(options_);
    // The marker lies behind both earlier commands on the stream. Once it is answered they have
    // been read again, so a second answer to either would already be among the messages counted
    // below.
    marker = send(Topic::WarehouseProductUpdate, {{"productId", kNewId}, {"name", "Още веднъж"}});
    auto answer = watcher_.answer_to(marker.id);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->envelope.type, "warehouse.product.updated");
  }
  EXPECT_EQ(watcher_.answers_to(create.id), 1u);
  EXPECT_EQ(watcher_.answers_to(update.id), 1u);
  EXPECT_EQ(watcher_.answers_to(marker.id), 1u);
}

TEST_F(StandinOnBus, TheSampleFirmGoesToABusOnceEvenWhenItsSeedingWasCutShort) {
  fs::create_directories(dir_);
  auto facts = read_fact_file(BROVASK_SOURCE_DIR "/tools/firm-standin/seed.jsonl");
  ASSERT_TRUE(facts);
  auto messages = [&] {
    std::uint64_t n = 0;
    for (const char* stream : {"BROVASK_EVENTS", "BROVASK_T_TENANT_ALPHA"}) {
      // The limit is ten above the number of facts, so that duplicates would show in the count; a
      // limit of exactly that number could hide them. A failed read adds nothing and makes the
      // final comparison fail.
      auto read = console_->read_stream(stream, facts->size() + 10);
      if (read) n += read->size();
    }
    return n;
  };
  {
    // A first run that stopped after five facts.
    auto firm = FirmStandin::start(options_);
    ASSERT_TRUE(firm) << firm.error().message;
    std::vector<FactLine> first(facts->begin(), facts->begin() + 5);
    ASSERT_EQ(*(*firm)->seed(first), 5u);
    auto created = console_->stream_created("BROVASK_EVENTS");
    auto store = AnsweredStore::open(options_.store.string());
    ASSERT_TRUE(store);
    // Leaves the store as a run cut short would: the mark joins the stream's creation time and the
    // number of facts published, here 5. With the creation time in it, the mark belongs to this
    // one stream and not to a new one of the same name.
    ASSERT_TRUE(store->set_mark("seeded-core-stream", std::to_string(**created) + ":5"));
  }
  for (std::size_t expected : {facts->size() - 5, std::size_t{0}}) {
    auto firm = FirmStandin::start(options_);
    ASSERT_TRUE(firm) << firm.error().message;
    auto published = (*firm)->seed(*facts);
    ASSERT_TRUE(published) << published.error().message;
    EXPECT_EQ(*published, expected);
  }
  EXPECT_EQ(messages(), facts->size());
}

}  // namespace
}  // namespace brovask::standin
