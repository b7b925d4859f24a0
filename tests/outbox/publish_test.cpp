// The publish path without a bus: checks, refusals and the queue.
#include "outbox/publish.h"

#include <gtest/gtest.h>

#include "outbox/command_ledger.h"
#include "outbox/outbox_store.h"
#include "outbox/payload_limit.h"
#include "outbox_fixture.h"

namespace brovask {
namespace {

using test::OutboxFixture;

// Sends commands through the publish path with no bus behind it and checks what each outcome
// leaves behind. A test sets the session, active tenant, bus state or payload limit on the
// fixture's state, then calls the permission-checked entry point, bus_publish, or publish_command
// when it needs a subject suffix or its own message id. An accepted new command leaves a queued
// outbox row, with the host events and the ledger entry following from it. A refusal has to leave
// the outbox as it was, so the tests read the stored state as well as the returned error.
const PermissionSet kWarehouseManage = {{"warehouse", {"view", "manage"}}};

TEST(PublishPath, RefusalsPublishAndStoreNothing) {
  struct Case {
    const char* name;
    std::optional<PermissionSet> session;
    Topic topic;
    nlohmann::json data;
    std::string error;  // the whole text, or its start when it ends in "…"
  };
  // Only the price is wrong here, and the case that uses it holds the right permission, so the
  // refusal can come from nothing but the data check.
  nlohmann::json bad_price = test::price_set_data();
  bad_price["price"] = -1;
  // Permission names must match exactly: the letter-case entry grants Warehouse.manage and
  // warehouse.Manage, and neither counts as warehouse.manage.
  const Case cases[] = {
      {"nobody signed in", std::nullopt, Topic::WarehousePriceSet, test::price_set_data(), "not signed in"},
      {"no warehouse rights", PermissionSet{{"orders", {"create"}}}, Topic::WarehousePriceSet,
       test::price_set_data(), "permission denied: warehouse.manage required"},
      {"view only", PermissionSet{{"warehouse", {"view"}}}, Topic::WarehousePriceSet, test::price_set_data(),
       "permission denied: warehouse.manage required"},
      {"other letter case", PermissionSet{{"Warehouse", {"manage"}}, {"warehouse", {"Manage"}}},
       Topic::WarehousePriceSet, test::price_set_data(), "permission denied: warehouse.manage required"},
      {"schema refusal", kWarehouseManage, Topic::WarehousePriceSet, bad_price,
       "data validation failed for warehouse.price.set v1: …"},
      {"undeclared topic", kWarehouseManage, Topic::WarehouseCategoryCreate,
       {{"categoryId", "0b0d6a4e-8a39-4c43-9f3e-2d1c5b6a7e81"}, {"name", "Chairs"}},
       "topic \"warehouse.category.create\" is not declared in config/events.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each case keeps one case's session and rows out of the next; with no
    // session given, nobody is signed in.
    OutboxFixture f;
    if (c.session) f.sign_in(*c.session);
    auto r = require_permission_warehouse_manage(f.state(), c.topic, c.data);
    ASSERT_FALSE(r);
    // The ellipsis takes three bytes in UTF-8, so dropping three bytes leaves the fixed prefix.
    // The validator's own wording after the colon is left open.
    if (c.error.ends_with("…")) {
      EXPECT_TRUE(r.error().message.starts_with(c.error.substr(0, c.error.size() - 3))) << r.error().message;
    } else {
      EXPECT_EQ(r.error().message, c.error);
    }
    EXPECT_TRUE(f.rows().empty());
    EXPECT_TRUE(f.host().events().empty());
  }
}

TEST(PublishPath, PermissionCheckAnswersACopyOfTheSession) {
  OutboxFixture f;
  // Two resources are granted so that the check has to pick the right one.
  f.sign_in({{"warehouse", {"manage"}}, {"tenants", {"manage"}}});
  auto session = require_permission(f.state(), "tenants", "manage");
  ASSERT_TRUE(session);
  EXPECT_EQ(session->user.userId, "user-1");
  EXPECT_EQ(session->token, "token");
  // Holding manage does not imply view: each action must be granted by name.
  EXPECT_FALSE(require_permission(f.state(), "tenants", "view"));
}

TEST(PublishPath, WithoutALiveClientTheCommandIsQueued) {
  // Connected is included because the reported state alone does not make a command go out. Without
  // a client to send through, all three states end in the queue.
  for (BusState bus : {BusState::Connecting, BusState::Reconnecting, BusState::Connected}) {
    OutboxFixture f;
    f.sign_in(kWarehouseManage);
    f.set_bus(bus);
    auto r = require_permission_warehouse_manage(f.state(), Topic::WarehousePriceSet, test::price_set_data());
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_TRUE(r->queued);
    // Zero stands for no stream sequence, since nothing has acknowledged the message yet.
    EXPECT_EQ(r->stream_sequence, 0u);
    EXPECT_EQ(r->subject, "cmd.price.set");
    EXPECT_EQ(r->data_id, std::nullopt);
    EXPECT_NE(r->id, r->correlation_id);

    auto rows = f.rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].msg_id, r->id);
    EXPECT_EQ(rows[0].state, "queued");
    EXPECT_EQ(rows[0].subject, "cmd.price.set");
    EXPECT_EQ(rows[0].topic, "warehouse.price.set");
    EXPECT_EQ(rows[0].correlation_id, r->correlation_id);
    // Headers are stored as a JSON array of pairs and compared as text, so their order and
    // spelling are both fixed. The message id is not among them; it has its own column.
    EXPECT_EQ(rows[0].headers, "[[\"X-Event-Type\",\"warehouse.price.set\"],[\"X-Event-Version\",\"1\"],"
                               "[\"X-Event-Source\",\"desktop-app\"],[\"X-Event-Tags\",\"desktop\"],"
                               "[\"X-Correlation-Id\",\"" + r->correlation_id + "\"]]");
    // The envelope repeats the header values in typed form: the version is the number 1 here but
    // the text "1" in the headers, and the tags are an array instead of joined text.
    const auto envelope = nlohmann::json::parse(rows[0].payload);
    EXPECT_EQ(envelope["id"], r->id);
    EXPECT_EQ(envelope["type"], "warehouse.price.set");
    EXPECT_EQ(envelope["version"], 1);
    EXPECT_EQ(envelope["source"], "desktop-app");
    EXPECT_EQ(envelope["correlationId"], r->correlation_id);
    // A command without a cause omits the key altogether instead of writing null.
    EXPECT_FALSE(envelope.contains("causationId"));
    EXPECT_EQ(envelope["tags"], nlohmann::json::array({"desktop"}));
    EXPECT_EQ(envelope["data"], test::price_set_data());

    auto events = f.host().events();
    // The order matters: the command's own state is announced first, then the new queue length,
    // which is 1 because this fixture holds a single row.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].name, "bus://command");
    EXPECT_EQ(events[0].payload["id"], r->id);
    EXPECT_EQ(events[0].payload["state"], "queued");
    EXPECT_EQ(events[1].name, "bus://queue");
    EXPECT_EQ(events[1].payload, nlohmann::json(1));

    // The ledger ties the correlation id back to the message id, so a later answer carrying only
    // the correlation can be matched to this command.
    EXPECT_EQ(command_ledger_lookup(f.state(), r->correlation_id, std::nullopt), r->id);
  }
}

TEST(PublishPath, ReceiptJsonHasItsSixKeysInOrder) {
  CommandReceipt r{"m-1", "cmd.price.set", 0, true, "c-1", std::nullopt};
  // The text is compared, not parsed JSON, because parsing would hide a change in key order. An
  // absent data id still keeps its key, with null as the value.
  EXPECT_EQ(command_receipt_json(r),
            "{\"id\":\"m-1\",\"subject\":\"cmd.price.set\",\"streamSequence\":0,\"queued\":true,"
            "\"correlationId\":\"c-1\",\"dataId\":null}");
  // This is the largest unsigned 64-bit value. Passing it through a signed integer or a double
  // would change the digits.
  r.stream_sequence = 18446744073709551615u;
  r.queued = false;
  r.data_id = "o-1";
  EXPECT_EQ(command_receipt_json(r),
            "{\"id\":\"m-1\",\"subject\":\"cmd.price.set\",\"streamSequence\":18446744073709551615,"
            "\"queued\":false,\"correlationId\":\"c-1\",\"dataId\":\"o-1\"}");
}

TEST(PublishPath, TenantSubjectsTagsAndSuffixes) {
  OutboxFixture f;
  *f.state().active_tenant_id.lock() = "t-1";
  auto doc = bus_publish(f.state(), Topic::DocumentsDocumentGenerate, test::document_generate_data());
  ASSERT_TRUE(doc) << doc.error().message;
  // The tenant appears twice: once in the tenant scope after cmd.t and once as the last token.
  EXPECT_EQ(doc->subject, "cmd.t.t-1.docs.t-1");
  auto row = f.row(doc->id);
  EXPECT_EQ(nlohmann::json::parse(row->payload)["tags"], nlohmann::json::array({"desktop", "tenant:t-1"}));
  // The same two tags are an array in the payload but one comma-joined value in the header.
  EXPECT_NE(row->headers.find("[\"X-Event-Tags\",\"desktop,tenant:t-1\"]"), std::string::npos) << row->headers;

  // The fourth argument is appended as the subject's last token. This topic is not tenant-scoped,
  // so the tenant tag is missing although t-1 is still active.
  auto sw = publish_command(f.state(), Topic::IamTenantSwitch, {{"tenantId", "t-2"}}, "user-1");
  ASSERT_TRUE(sw) << sw.error().message;
  EXPECT_EQ(sw->subject, "cmd.tenant.switch.user-1");
  EXPECT_NE(f.row(sw->id)->headers.find("[\"X-Event-Tags\",\"desktop\"]"), std::string::npos);
}

TEST(PublishPath, TenantsAndSuffixesThatWouldBreakTheSubjectAreRefused) {
  struct Case {
    std::string tenant;
    std::optional<std::string> suffix;
    Topic topic;
    std::string error;
  };
  // Two checks are at work. The first refuses a tenant or suffix for its characters, and also an
  // empty tenant. Dots are allowed in a suffix, so "a..b" and the empty suffix pass it, and the
  // finished subject is refused for its empty token. Control characters are escaped in the error
  // text, so a line break cannot split the message.
  const Case cases[] = {
      {"t.1", std::nullopt, Topic::DocumentsDocumentGenerate, "active tenant \"t.1\" cannot be used in a subject"},
      {"t*", std::nullopt, Topic::DocumentsDocumentGenerate, "active tenant \"t*\" cannot be used in a subject"},
      {">", std::nullopt, Topic::DocumentsDocumentGenerate, "active tenant \">\" cannot be used in a subject"},
      {"t 1", std::nullopt, Topic::DocumentsDocumentGenerate, "active tenant \"t 1\" cannot be used in a subject"},
      {"t\r\n1", std::nullopt, Topic::DocumentsDocumentGenerate,
       "active tenant \"t\\r\\n1\" cannot be used in a subject"},
      {"", std::nullopt, Topic::DocumentsDocumentGenerate, "active tenant \"\" cannot be used in a subject"},
      {"t-1", "a b", Topic::IamTenantSwitch, "subject suffix \"a b\" cannot be used in a subject"},
      {"t-1", "*", Topic::IamTenantSwitch, "subject suffix \"*\" cannot be used in a subject"},
      {"t-1", "a.>", Topic::IamTenantSwitch, "subject suffix \"a.>\" cannot be used in a subject"},
      {"t-1", "a\tb", Topic::IamTenantSwitch, "subject suffix \"a\\tb\" cannot be used in a subject"},
      {"t-1", "a..b", Topic::IamTenantSwitch,
       "subject \"cmd.tenant.switch.a..b\" is not a valid publish subject"},
      {"t-1", "", Topic::IamTenantSwitch, "subject \"cmd.tenant.switch.\" is not a valid publish subject"},
  };
  // One fixture serves all cases, so the row count at the end also proves that no refused case
  // stored anything.
  OutboxFixture f;
  for (const auto& c : cases) {
    *f.state().active_tenant_id.lock() = c.tenant;
    // The data fits the topic in each case, which leaves the subject as the only ground for
    // refusal.
    const nlohmann::json data = c.topic == Topic::IamTenantSwitch ? nlohmann::json{{"tenantId", "t-2"}}
                                                                  : test::document_generate_data();
    auto r = publish_command(f.state(), c.topic, data, c.suffix);
    ASSERT_FALSE(r) << c.tenant;
    EXPECT_EQ(r.error().message, c.error);
  }
  // The tenant is not part of a subject that is not tenant-scoped.
  *f.state().active_tenant_id.lock() = "t.1";
  EXPECT_TRUE(bus_publish(f.state(), Topic::WarehousePriceSet, test::price_set_data()));
  EXPECT_EQ(f.rows().size(), 1u);
}

TEST(PublishPath, AKnownMessageIdIsAnsweredFromItsRow) {
  struct Case {
    const char* state;
    std::optional<std::string> correlation;
    bool queued;
    const char* after;
  };
  // Rows already sent, applied or rejected are reported as not queued and stay as they are. A
  // queued row stays queued, and a failed one goes back to the queue. The rejected row has no
  // correlation id, which the receipt shows as empty text.
  const Case cases[] = {
      {"sent", "c-sent", false, "sent"},      {"applied", "c-applied", false, "applied"},
      {"rejected", std::nullopt, false, "rejected"}, {"queued", "c-queued", true, "queued"},
      {"failed", "c-failed", true, "queued"},
  };
  OutboxFixture f;
  int n = 0;
  for (const auto& c : cases) {
    const std::string id = "known-" + std::to_string(n++);
    test::StoredRow r;
    r.msg_id = id;
    r.subject = "cmd.price.set";
    r.payload = "{}";
    r.headers = "[]";
    r.created_at = "2026-01-01T00:00:00Z";
    // A count other than zero makes the reset visible: a failed row drops from 7 to 0, while the
    // others keep 7.
    r.attempts = 7;
    r.state = c.state;
    r.topic = "warehouse.price.set";
    r.correlation_id = c.correlation;
    r.reason = std::string(c.state) == "failed" ? std::optional<std::string>("gave up") : std::nullopt;
    f.put_row(r);
    auto receipt = publish_command(f.state(), Topic::WarehousePriceSet, test::price_set_data(), std::nullopt, id);
    ASSERT_TRUE(receipt) << receipt.error().message;
    // The sequence is 0 even for sent and applied rows, as an answer from the row carries no
    // stream position.
    EXPECT_EQ(*receipt, (CommandReceipt{id, "cmd.price.set", 0, c.queued, c.correlation.value_or(""), std::nullopt}))
        << c.state;
    auto after = f.row(id);
    EXPECT_EQ(after->state, c.after);
    if (std::string(c.state) == "failed") {
      EXPECT_EQ(after->attempts, 0);
      EXPECT_EQ(after->reason, std::nullopt);
    } else {
      EXPECT_EQ(after->attempts, 7);
    }
  }
  // Five known ids still give five rows: repeating a command never adds a second one.
  EXPECT_EQ(f.rows().size(), 5u);
  // Answering from a row announces nothing and adds nothing to the ledger index, even when a
  // failed row is queued again.
  EXPECT_TRUE(f.host().events().empty());
  EXPECT_TRUE(f.state().ledger_index.lock()->empty());

  // An unknown caller id becomes the message id.
  auto fresh = publish_command(f.state(), Topic::WarehousePriceSet, test::price_set_data(), std::nullopt, "req-9");
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->id, "req-9");
  EXPECT_EQ(f.row("req-9")->state, "queued");
}

TEST(PublishPath, AFailedQueueInsertFailsTheCommand) {
  OutboxFixture f;
  // Without its table the insert fails after the earlier checks have passed. The events and the
  // ledger entry must therefore wait for the insert, or they would report a command that was never
  // stored.
  f.exec("DROP TABLE outbox");
  auto r = bus_publish(f.state(), Topic::WarehousePriceSet, test::price_set_data());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message.starts_with("cache error: ")) << r.error().message;
  EXPECT_TRUE(f.host().events().empty());
  EXPECT_TRUE(f.state().ledger_index.lock()->empty());
}

TEST(PublishPath, CredentialsAreNeverQueued) {
  OutboxFixture f;
  // The reported state makes no difference: without a client the command is refused where another
  // topic would be queued.
  for (BusState bus : {BusState::Connecting, BusState::Connected}) {
    f.set_bus(bus);
    auto r = bus_publish(f.state(), Topic::IamAccountCreate, test::account_create_data());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "account creation needs a live bus connection");
  }
  EXPECT_TRUE(f.rows().empty());
  EXPECT_TRUE(f.host().events().empty());
}

TEST(PublishPath, AMessageOverTheKnownLimitIsRefusedBeforeAnythingIsStored) {
  // The size of a price command as the bus counts it, measured on its queued
  // row (another command of the same data differs by a few bytes at most: its
  // time may be written shorter).
  std::uint64_t size = 0;
  {
    OutboxFixture f;
    auto r = bus_publish(f.state(), Topic::WarehousePriceSet, test::price_set_data());
    ASSERT_TRUE(r) << r.error().message;
    auto row = f.row(r->id);
    // The stored headers lack the message id, so it is passed to message_size separately to be
    // counted too.
    const auto headers = nlohmann::json::parse(row->headers).get<std::vector<HeaderPair>>();
    size = message_size(row->payload, headers, r->id);
  }
  // A negative argument raises the limit: with a size of 500, limit_of(-16) is 516 and
  // limit_of(16) is 484. The margin of 16 is wider than the few bytes by which two such commands
  // differ.
  const auto limit_of = [&](std::int64_t less) { return static_cast<std::int64_t>(size) - less; };
  struct Case {
    const char* name;
    Topic topic;
    nlohmann::json data;
    std::int64_t limit;
    bool refused;
  };
  // A limit of 0 means unknown and refuses nothing. The account case expects the size error
  // instead of the live-connection one, which fixes the order of the two checks.
  const Case cases[] = {
      {"room to spare: queued", Topic::WarehousePriceSet, test::price_set_data(), limit_of(-16), false},
      {"no limit known: queued", Topic::WarehousePriceSet, test::price_set_data(), 0, false},
      {"over the limit: refused", Topic::WarehousePriceSet, test::price_set_data(), limit_of(16), true},
      {"a command with credentials is measured first", Topic::IamAccountCreate, test::account_create_data(), 64,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OutboxFixture f;
    f.state().bus_max_payload = c.limit;
    auto r = bus_publish(f.state(), c.topic, c.data);
    if (!c.refused) {
      ASSERT_TRUE(r) << r.error().message;
      EXPECT_TRUE(r->queued);
      EXPECT_EQ(f.rows().size(), 1u);
      continue;
    }
    ASSERT_FALSE(r);
    const std::string& text = r.error().message;
    const std::string tail = " bytes exceeds the bus's maximum payload of " + std::to_string(c.limit) + " bytes";
    ASSERT_TRUE(text.starts_with("message of ") && text.ends_with(tail)) << text;
    // The opening "message of " is 11 characters long, so cutting it and the tail leaves just the
    // number: "message of 500 bytes exceeds…" gives 500.
    const std::uint64_t counted = std::stoull(text.substr(11, text.size() - 11 - tail.size()));
    EXPECT_GT(counted, static_cast<std::uint64_t>(c.limit));
    if (c.topic == Topic::WarehousePriceSet) EXPECT_NEAR(double(counted), double(size), 8.0);
    EXPECT_TRUE(f.rows().empty());
    EXPECT_TRUE(f.host().events().empty());
    EXPECT_TRUE(f.state().ledger_index.lock()->empty());
  }
}

}  // namespace
}  // namespace brovask
