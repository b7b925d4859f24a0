/*
 * Checks the parts of the bus code one by one, with no NATS server started: the naming and address
 * helpers, the session rules, the status reports, the event queue, the ingest of single messages
 * and the feed. The ingest checks hand a made-up BusMessage straight to ingest_message and then
 * read what it left in the BusWorld state: the stored watermark, the model, the pending feed, the
 * outbox row and the events sent to the host. The queue checks run without a BusWorld, one of them
 * with a second thread asleep on the queue. The feed checks hold the path for a single item and
 * the path for a whole replay to the same result.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "base/log.h"
#include "bus/bus_status.h"
#include "bus/connection.h"
#include "bus/ingest.h"
#include "bus/ordered_consumer.h"
#include "bus/session.h"
#include "bus/tenant_attach.h"
#include "outbox/command_ledger.h"
#include "outbox/outbox_store.h"
#include "bus_fixture.h"

namespace brovask {
namespace {

using test::BusWorld;

// A closing ">" stands for one or more further tokens, so "brovask.events" alone does not match
// "brovask.events.>". A "*" stands for exactly one token, and plain tokens are compared whole:
// "a.b" does not match "a.bc".
TEST(BusNames, SubjectPatterns) {
  struct Case { const char* pattern; const char* subject; bool match; };
  for (const Case& c : std::initializer_list<Case>{
           {"brovask.events.>", "brovask.events.a", true},
           {"brovask.events.>", "brovask.events.a.b", true},
           {"brovask.events.>", "brovask.events", false},
           {"brovask.*.x", "brovask.t.x", true},
           {"brovask.*.x", "brovask.t.y", false},
           {"brovask.*.x", "brovask.t.x.y", false},
           {"a.b", "a.b", true},
           {"a.b", "a.bc", false},
       })
    EXPECT_EQ(subject_matches(c.pattern, c.subject), c.match) << c.pattern << " " << c.subject;
}

// The stream name is the id in upper case with "-" turned into "_", while the subject keeps the id
// as it is. Ids with capitals or underscores are refused, so that two ids cannot end in one stream
// name, and a dot is refused because it would split the id into two subject tokens. One character
// is too short.
TEST(BusNames, TenantStreams) {
  EXPECT_EQ(tenant_stream_name("tenant-alpha"), "BROVASK_T_TENANT_ALPHA");
  EXPECT_EQ(tenant_filter_subject("tenant-alpha"), "brovask.t.tenant-alpha.events.>");
  for (const char* bad : {"", "a", "Tenant", "ten_ant", "ten.ant", "tenänt", "ten ant"})
    EXPECT_FALSE(is_stream_tenant_id(bad)) << bad;
  for (const char* good : {"ab", "tenant-alpha", "t-1", "42"}) EXPECT_TRUE(is_stream_tenant_id(good)) << good;
}

// Only the first address of the list gives the host. The scheme, the user and password, the port
// and the brackets of an IPv6 address are taken off, and a bare host name comes back unchanged.
TEST(BusNames, TlsHostOfTheFirstAddress) {
  EXPECT_EQ(expected_tls_host("tls://127.0.0.1:4222"), "127.0.0.1");
  EXPECT_EQ(expected_tls_host("tls://user:pw@bus.example.com:4222, tls://other:4222"), "bus.example.com");
  EXPECT_EQ(expected_tls_host("nats.local"), "nats.local");
  EXPECT_EQ(expected_tls_host("tls://[::1]:4222"), "::1");
}

// The list is split at commas and the spaces around each part are dropped. Empty parts vanish, so
// a blank list or one of commas alone gives no servers instead of one empty address.
TEST(BusNames, ServerAddressesOfAList) {
  struct Case { const char* urls; std::vector<std::string> servers; };
  for (const Case& c : std::initializer_list<Case>{
           {"tls://127.0.0.1:4222", {"tls://127.0.0.1:4222"}},
           {"tls://a:4222, tls://b:4222 ,tls://c:4222", {"tls://a:4222", "tls://b:4222", "tls://c:4222"}},
           {" tls://a:4222,, ", {"tls://a:4222"}},
           {"", {}},
           {" , ", {}},
       })
    EXPECT_EQ(bus_server_urls(c.urls), c.servers) << c.urls;
}

// The first number is the stream's first sequence, the second the cached watermark. Facts are lost
// only when the first exceeds the watermark by more than one: after 10 the next needed is 11, so a
// stream starting at 12 has a gap. A watermark of 0 has nothing to continue from and never counts
// as purged.
TEST(BusRules, PurgeNeedsAMissingMessageAfterTheWatermark) {
  EXPECT_FALSE(purged_past(100, 0));  // nothing seen yet
  EXPECT_FALSE(purged_past(11, 10));  // the next message is still there (or the stream is empty after it)
  EXPECT_TRUE(purged_past(12, 10));   // message 11 is gone
  EXPECT_FALSE(purged_past(1, 10));
}

TEST(BusRules, BackoffDoublesToThirtySeconds) {
  std::vector<long> pauses;
  auto d = std::chrono::seconds(2);
  // The pause is recorded before it is advanced, so the list opens with the start value. Doubling
  // 16 would give 32, which the cap turns into 30, and 30 then stays.
  for (int i = 0; i < 6; ++i, d = next_connect_backoff(d)) pauses.push_back(d.count());
  EXPECT_EQ(pauses, (std::vector<long>{2, 4, 8, 16, 30, 30}));
}

// The comparison is on the whole text, so an added prefix is enough to make it an ordinary
// failure. Whoever rewords one of these errors must change the rule with it; the first is the text
// ingest_message returns for a switched tenant.
TEST(BusRules, OnlyTheTwoExactTextsSupersede) {
  EXPECT_TRUE(session_superseded("tenant switched — session superseded"));
  EXPECT_TRUE(session_superseded("tenant context changed — restarting session"));
  EXPECT_FALSE(session_superseded("x: tenant switched — session superseded"));
  EXPECT_FALSE(session_superseded("live delivery stream closed"));
}

TEST(BusStatusTest, RepeatedStatusIsNeitherLoggedNorSent) {
  BusWorld w;
  log::Capture logs("info");
  // Setting the start value again changes nothing, so it makes neither a log line nor an event. Of
  // the four calls after it one is a repeat, which leaves three of each.
  set_bus_status(*w.state, BusState::Connecting, std::nullopt);  // the start value
  set_bus_status(*w.state, BusState::Reconnecting, "connect failed: x");
  set_bus_status(*w.state, BusState::Reconnecting, "connect failed: x");
  // The detail counts as part of the status: the same state with another text is a change and is
  // reported.
  set_bus_status(*w.state, BusState::Reconnecting, "connect failed: y");
  set_bus_status(*w.state, BusState::Connected, std::nullopt);
  auto events = w.host->events_named("bus://status");
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].payload, nlohmann::json::parse(R"({"state":"reconnecting","detail":"connect failed: x"})"));
  // A status without a detail leaves the key out of the payload; it is not sent as null.
  EXPECT_EQ(events[2].payload, nlohmann::json::parse(R"({"state":"connected"})"));
  EXPECT_EQ(logs.lines().size(), 3u);
}

TEST(BusStatusTest, AnAddressTheClientCannotParseFailsTheConnect) {
  BusWorld w;
  w.state->config.nats_url = "tls://127.0.0.1:notaport";
  w.state->config.nats_ca_file = "/nonexistent-ca.pem";
  EXPECT_FALSE(connect_bus(w.state).has_value());
  // With the CA file cleared the connect must still fail, now with a text that says TLS is
  // required. The text of the first failure is not checked.
  w.state->config.nats_ca_file.clear();
  auto r = connect_bus(w.state);
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().message.find("TLS is required"), std::string::npos);
}

// The subject is fixed, even for facts later ingested as tenant facts: the ingest checks choose
// the stream by the StreamKind argument and the fact's type by the payload. The sequence is what
// the watermark is expected to move to.
BusMessage message(std::string payload, std::uint64_t seq) {
  BusMessage m;
  m.subject = "brovask.events.test";
  m.payload = std::move(payload);
  m.stream_seq = seq;
  m.delivered = 1;
  return m;
}

TEST(EventQueueTest, TakingEverythingKeepsTheOrderAndAnswersAStopAlone) {
  using Kind = BusEvent::Kind;
  const auto soon = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  EventQueue queue;
  std::vector<BusEvent> out;
  // A deadline that has already come turns the wait into a poll, which answers false on an empty
  // queue.
  EXPECT_FALSE(queue.wait_all(std::chrono::steady_clock::now(), out)) << "nothing queued";
  for (std::uint64_t consumer : {7u, 8u, 9u}) queue.push(BusEvent{Kind::Message, consumer, nullptr});
  ASSERT_TRUE(queue.wait_all(soon, out));
  ASSERT_EQ(out.size(), 3u);
  for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i].consumer, 7 + i);
  EXPECT_FALSE(queue.stopped());

  out.clear();
  // The stop is pushed second but taken first, and alone: message 10 is not handed out with it, so
  // a session told to stop does not first work through a backlog.
  queue.push(BusEvent{Kind::Message, 10, nullptr});
  queue.push(BusEvent{Kind::Stop, 0, nullptr});
  EXPECT_TRUE(queue.stopped());
  ASSERT_TRUE(queue.wait_all(soon, out));
  ASSERT_EQ(out.size(), 1u) << "a stop comes before the message still queued";
  EXPECT_EQ(out[0].kind, Kind::Stop);
}

// A taker of one event at a time that never empties the queue still gets
// every event once, in order.
TEST(EventQueueTest, TakingOneAtATimeBehindAGrowingBacklogKeepsTheOrder) {
  using Kind = BusEvent::Kind;
  EventQueue queue;
  std::uint64_t pushed = 0, taken = 0;
  for (int round = 0; round < 1000; ++round) {
    // Three in and two out leave one more event queued after each round: 3000 pushed, 2000 taken,
    // 1000 left for the final wait_all. The true flag says that more messages follow.
    for (int k = 0; k < 3; ++k) queue.push(BusEvent{Kind::Message, pushed++, nullptr}, true);
    for (int k = 0; k < 2; ++k) {
      auto e = queue.try_take();
      ASSERT_TRUE(e);
      ASSERT_EQ(e->consumer, taken++);
    }
  }
  std::vector<BusEvent> rest;
  // The deadline is already reached, but queued events are handed out without waiting.
  ASSERT_TRUE(queue.wait_all(std::chrono::steady_clock::now(), rest));
  ASSERT_EQ(rest.size(), pushed - taken);
  for (const BusEvent& e : rest) ASSERT_EQ(e.consumer, taken++);
  EXPECT_FALSE(queue.try_take());
}

// A taker asleep on the queue is woken by the push that ends a run of
// messages, by the one that fills a batch, and by a stop; never left to its
// deadline while what it waits for is queued.
TEST(EventQueueTest, ARunOfMessagesWakesTheTakerWhenItEndsOrFillsABatch) {
  using Kind = BusEvent::Kind;
  using namespace std::chrono_literals;
  // Each case is a run of messages pushed with the "more coming" flag, followed by at most one
  // push that ends it. The batch case has no such ending, so only the run's length can wake the
  // taker there.
  struct Case {
    const char* name;
    std::size_t run;       // pushed with more coming
    bool end;              // then one with nothing behind it
    bool stop;             // then a stop
    std::size_t expected;  // events the taker gets
  };
  // In the stop case three messages are queued, yet the taker gets one event, since a stop is
  // answered alone.
  const std::vector<Case> cases = {
      {"the run ends", 5, true, false, 6},
      {"the run fills a batch", EventQueue::kWakeBatch, false, false, EventQueue::kWakeBatch},
      {"a stop", 3, false, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EventQueue queue;
    const auto start = std::chrono::steady_clock::now();
    auto taker = std::async(std::launch::async, [&] {
      std::vector<BusEvent> out;
      // Everything queued once woken, the batch's last push included.
      while (queue.wait_all(start + 20s, out) && out.size() < c.expected && out.back().kind != Kind::Stop) {
      }
      return out;
    });
    // Gives the taker time to fall asleep on the empty queue. Were the pushes made first, it would
    // find the events at once and the wake-up would go untested.
    std::this_thread::sleep_for(50ms);
    for (std::size_t i = 0; i < c.run; ++i) queue.push(BusEvent{Kind::Message, i, nullptr}, true);
    if (c.end) queue.push(BusEvent{Kind::Message, c.run, nullptr});
    if (c.stop) queue.push(BusEvent{Kind::Stop, 0, nullptr});
    const std::vector<BusEvent> out = taker.get();
    // The taker's own deadline is 20 seconds, so a missed wake-up shows as a wait well over this
    // limit, while a slow machine still has room.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << "the taker slept until its deadline";
    ASSERT_EQ(out.size(), c.expected);
    if (c.stop) EXPECT_EQ(out.back().kind, Kind::Stop);
    else
      for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i].consumer, i);
  }
}

// A message can fail at two stages, the envelope and then the data of its type, and the log level
// depends on the phase: a warning in a replay, an error when live. It counts as handled either
// way, because a watermark left behind it would have the same message read again. It gets no feed
// item.
TEST(Ingest, SkippedMessagesAreLoggedByPhaseAndStillMoveTheWatermark) {
  struct Case { std::string payload; bool replay; const char* line; };
  const std::vector<Case> cases = {
      {"[]", true, "WARN brovask_desk_lib::bus: invalid event skipped during replay: envelope validation failed: envelope must be a JSON object"},
      {"[]", false, "ERROR brovask_desk_lib::bus: poison message terminated: envelope validation failed: envelope must be a JSON object"},
      {test::fact("warehouse.category.created", 1, R"({"name":"x"})", test::uuid_n(7)), true, "WARN brovask_desk_lib::bus: unprojectable historical event skipped: data validation failed for warehouse.category.created v1"},
      {test::fact("warehouse.category.created", 1, R"({"name":"x"})", test::uuid_n(8)), false, "ERROR brovask_desk_lib::bus: poison message terminated: data validation failed for warehouse.category.created v1"},
  };
  std::uint64_t seq = 0;
  for (const Case& c : cases) {
    BusWorld w;
    log::Capture logs("warn");
    auto r = ingest_message(*w.state, message(c.payload, ++seq), StreamKind::Core, c.replay, 0);
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_EQ(*r, IngestOutcome::Invalid);
    EXPECT_EQ(w.stored_core_seq(), seq);
    ASSERT_EQ(logs.lines().size(), 1u);
    EXPECT_NE(logs.lines()[0].find(c.line), std::string::npos) << logs.lines()[0];
    EXPECT_TRUE(w.state->pending_feed.lock()->empty());
  }
}

TEST(Ingest, AppliedFactJoinsTheFeedAndADuplicateDoesNot) {
  BusWorld w;
  auto first = ingest_message(*w.state, message(test::category_created(1), 1), StreamKind::Core, false, 0);
  ASSERT_TRUE(first.has_value()) << first.error().message;
  EXPECT_EQ(*first, IngestOutcome::Changed);
  auto again = ingest_message(*w.state, message(test::category_created(1), 1), StreamKind::Core, false, 0);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, IngestOutcome::Unchanged);
  auto feed = *w.state->pending_feed.lock();
  // The repeat leaves the model as it was but still gets a feed item, marked as not applied, so
  // the feed holds two.
  ASSERT_EQ(feed.size(), 2u);
  EXPECT_TRUE(feed[0].applied);
  EXPECT_FALSE(feed[1].applied);
  EXPECT_EQ(w.model([](ProjectionStore& s) { return s.categories.size(); }), 1u);
}

// An unknown type with a sound envelope is not an invalid message: it is Unchanged, moves the
// watermark and gets a feed item, where a rejected message gets none.
TEST(Ingest, AnUnknownTypeIsProjectedWithoutEffect) {
  BusWorld w;
  auto r = ingest_message(*w.state, message(test::fact("warehouse.thing.happened", 1, "{}", test::uuid_n(3)), 4),
                          StreamKind::Core, false, 0);
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_EQ(*r, IngestOutcome::Unchanged);
  EXPECT_EQ(w.stored_core_seq(), 4u);
  EXPECT_EQ(w.state->pending_feed.lock()->size(), 1u);
}

TEST(Ingest, ASwitchedTenantSupersedesTheSession) {
  BusWorld w;
  // The last argument of ingest_message is the tenant generation the session works under. Here the
  // state has moved on to 1 while the session still passes 0, so the fact is refused with an error
  // that ends the session.
  w.state->tenant_generation = 1;
  auto r = ingest_message(*w.state, message(test::category_created(1), 1), StreamKind::Core, false, 0);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "tenant switched — session superseded");
}

// The console's own sales facts are the commands themselves: no service
// answers them, so the row settles when its own message comes back. Every
// other fact keeps the rule that only another source's answer settles.
TEST(Ingest, AnOwnSalesFactSettlesItsOwnRowOnly) {
  // The row's id is also the message id of the command. A fact carrying row_id is therefore the
  // command itself coming back, and one carrying other_id is a different fact that shares only the
  // correlation.
  const std::string row_id = test::uuid_n(900), correlation = test::uuid_n(901), other_id = test::uuid_n(902);
  const std::string order = R"({"orderId":")" + test::uuid_n(10) +
                            R"(","customerEmail":"ana@example.com","amount":"12.50","currency":"EUR"})";
  const std::string deal = R"({"dealId":")" + test::uuid_n(11) + R"(","orderId":")" + test::uuid_n(10) +
                           R"(","customerEmail":"ana@example.com","currency":"EUR","lines":[{"productId":")" +
                           test::uuid_n(12) +
                           R"(","qty":1,"unitPrice":"12.50","discount":"0.00","lineTotal":"12.50"}],)"
                           R"("subtotal":"12.50","discountTotal":"0.00","total":"12.50"})";
  const std::string cancel = R"({"orderId":")" + test::uuid_n(10) + R"(","reason":"customer left"})";
  const std::string category = R"({"categoryId":")" + test::uuid_n(13) + R"(","name":"Sofas"})";
  struct Case {
    const char* name;
    const char* type;
    std::uint32_t version;
    std::string data;
    const char* source;
    std::string fact_id;
    const char* row_state;
    const char* settled_state;  // the row's state after the fact
  };
  // Only rows still "queued" or "sent" move; "applied", "rejected" and "failed" are final here. An
  // own fact needs both a sales type and the row's own id to settle it, while a fact from another
  // source settles it through the correlation alone.
  const Case cases[] = {
      {"an own order", "orders.order.created", 7, order, "desktop-app", row_id, "sent", "applied"},
      {"an own deal, its acknowledgement lost", "orders.deal.created", 2, deal, "desktop-app", row_id, "queued", "applied"},
      {"an own cancellation", "orders.order.cancelled", 1, cancel, "desktop-app", row_id, "sent", "applied"},
      {"an own order already applied", "orders.order.created", 7, order, "desktop-app", row_id, "applied", "applied"},
      {"an own order already rejected", "orders.order.created", 7, order, "desktop-app", row_id, "rejected", "rejected"},
      {"an own order parked as failed", "orders.order.created", 7, order, "desktop-app", row_id, "failed", "failed"},
      {"an own warehouse command", "warehouse.category.create", 1, category, "desktop-app", row_id, "sent", "sent"},
      {"another own order naming the row's correlation", "orders.order.created", 7, order, "desktop-app", other_id,
       "sent", "sent"},
      {"a service's answer", "orders.order.created", 7, order, "firm-service", other_id, "sent", "applied"},
  };
  std::uint64_t seq = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BusWorld w;
    {
      // The row gets a fixed old timestamp, so that a later difference in updated_at shows whether
      // the row was written again.
      auto db = w.state->shared_db.lock();
      ASSERT_TRUE(outbox_insert_at(**db, row_id, std::string("brovask.t.tenant-alpha.events.") + c.type, "{}", {},
                                   c.row_state, c.type, correlation, "2026-01-02T03:04:05Z")
                      .has_value());
    }
    command_ledger_record(*w.state, row_id, correlation);
    // The source and the correlation are set on the parsed envelope before it is dumped, as these
    // two and the fact's id decide whether the row settles.
    nlohmann::json fact = nlohmann::json::parse(test::fact(c.type, c.version, c.data, c.fact_id));
    fact["source"] = c.source;
    fact["correlationId"] = correlation;
    auto r = ingest_message(*w.state, message(fact.dump(), ++seq), StreamKind::Tenant, false, 0);
    ASSERT_TRUE(r.has_value()) << r.error().message;

    CacheResult<std::optional<OutboxEntry>> row;
    {
      auto db = w.state->shared_db.lock();
      row = outbox_entry_by_msg_id(**db, row_id);
    }
    ASSERT_TRUE(row.has_value() && row->has_value());
    const OutboxEntry& entry = **row;
    EXPECT_EQ(entry.state, c.settled_state);
    // A row that keeps its state must also keep its timestamp and send no event: "sent" to
    // "applied" counts as moved, "rejected" to "rejected" does not.
    const bool moved = std::string_view(c.row_state) != c.settled_state;
    EXPECT_EQ(entry.updated_at != "2026-01-02T03:04:05Z", moved) << entry.updated_at.value_or("NULL");
    EXPECT_EQ(entry.reason, std::nullopt);
    const auto events = w.host->events_named("bus://command");
    EXPECT_EQ(events.size(), moved ? 1u : 0u);
    if (moved && !events.empty()) EXPECT_EQ(events[0].payload, nlohmann::json::parse(outbox_entry_to_json(entry)));
    if (moved) {
      auto db = w.state->shared_db.lock();
      // The payload was inserted as "{}", so a length of 0 shows that settling emptied it.
      auto st = (*db)->prepare("SELECT length(payload) FROM outbox WHERE msg_id = ?1");
      ASSERT_TRUE(st && st->bind_all(row_id) && *st->step());
      EXPECT_EQ(st->column_integer(0), 0) << "the payload is cleared";
    }
  }
}

// Masking replaces the value under "password" or "pin" at any depth, inside lists too, and a
// number becomes the text "***" just as a string does.
TEST(Feed, CredentialsAreMaskedAndTheRingKeepsFiveHundred) {
  BusWorld w;
  EventEnvelope env;
  env.type = "iam.account.create";
  env.data = nlohmann::json::parse(R"({"user":{"password":"s3cret","name":"a"},"pin":"1234","list":[{"pin":1}]})");
  EXPECT_EQ(redact_credentials(env).data,
            nlohmann::json::parse(R"({"user":{"password":"***","name":"a"},"pin":"***","list":[{"pin":"***"}]})"));
  BusMessage m = message("", 0);
  // One push more than the ring holds: sequence 1 falls out and 2 becomes the oldest. The last two
  // arguments of push_feed_item are whether the fact was applied and whether this is a replay.
  for (std::uint64_t i = 1; i <= 501; ++i) {
    m.stream_seq = i;
    push_feed_item(*w.state, env, m, true, true);
  }
  auto recent = *w.state->recent_events.lock();
  ASSERT_EQ(recent.size(), 500u);
  EXPECT_EQ(recent.front().stream_seq, 2u);
  EXPECT_EQ(recent.back().envelope.data["pin"], "***");
  EXPECT_EQ(w.state->pending_feed.lock()->size(), 500u);  // bounded during a replay
  // The same push outside a replay is not bounded, so the pending feed grows to 501.
  push_feed_item(*w.state, env, m, true, false);
  EXPECT_EQ(w.state->pending_feed.lock()->size(), 501u);
}

// The delivery thread tells the session whether a fact's feed item must mask
// credentials; the item built from that answer masks them at any depth.
TEST(Feed, TheCheckOnDeliveryFindsTheCredentialsTheItemMasks) {
  struct Case {
    const char* type;
    const char* data;
    bool credentials;
    const char* shown;  // the item's data
  };
  // Keys are compared whole, so "passwords" and "pins" are left as they are. A case without shown
  // data checks only the flag.
  const Case cases[] = {
      {"iam.secret.noted", R"({"user":{"pin":"1234"},"list":[{"password":"x"}]})", true,
       R"({"user":{"pin":"***"},"list":[{"password":"***"}]})"},
      {"iam.secret.noted", R"({"passwords":"x","pins":[1]})", false, R"({"passwords":"x","pins":[1]})"},
      {"warehouse.category.created", R"({"categoryId":")" "00000000-0000-4000-8000-000000000001" R"(","name":"Sofas"})",
       false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    CheckedFact checked = check_fact(test::fact(c.type, 1, c.data, test::uuid_n(9)));
    ASSERT_TRUE(checked.envelope.has_value()) << checked.envelope.error().text();
    EXPECT_EQ(checked.credentials, c.credentials);
    // The envelope is moved into the item, but the flag is a separate field of the checked fact
    // and can still be read. A wrong false here would let credentials through to the feed
    // unmasked.
    FeedItem item = feed_item_of(std::move(*checked.envelope), message("", 3), true, checked.credentials);
    if (c.shown) {
      EXPECT_EQ(item.envelope.data, nlohmann::json::parse(c.shown));
    }
  }
}

// A replay's feed built once per item leaves the same recent list and
// pending feed as pushing each item with the replay's bound, whatever the
// pending feed held before.
TEST(Feed, AReplaysHandOverLeavesWhatPushingEachItemWould) {
  struct Case {
    const char* name;
    std::uint64_t pending_before;  // items already waiting (a live session may leave more than 500)
    std::uint64_t replayed;
  };
  // With 2 waiting and 600 replayed, the pending feed keeps the newest 500, sequences 1101 to
  // 1600. With nothing replayed the 700 waiting items stay, while a single replayed item is enough
  // to apply the bound to them.
  const Case cases[] = {
      {"nothing replayed", 700, 0},  {"a few behind earlier items", 2, 3},
      {"more than the bound", 2, 600}, {"an overfull pending feed is bounded", 700, 1},
  };
  auto sequences = [](const auto& items) {
    std::vector<std::uint64_t> seqs;
    for (const FeedItem& item : items) seqs.push_back(item.stream_seq);
    return seqs;
  };
  EventEnvelope env;
  env.type = "iam.account.create";
  env.data = nlohmann::json::parse(R"({"pin":"1234"})");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Two worlds start with equal feeds; one then gets each item by push_feed_item, the other
    // through a ReplayFeed, and they are compared at the end.
    BusWorld each, replayed;
    BusMessage m = message("", 0);
    for (std::uint64_t i = 1; i <= c.pending_before; ++i) {
      m.stream_seq = i;
      push_feed_item(*each.state, env, m, true, false);
      push_feed_item(*replayed.state, env, m, true, false);
    }
    // Declared before the feed that is given its address, so that it is destroyed after it.
    EventQueue dropped_items;
    ReplayFeed feed(*replayed.state, &dropped_items);
    for (std::uint64_t i = 1; i <= c.replayed; ++i) {
      // Replayed sequences start at 1001, clear of the 700 at most that were waiting, so a mix-up
      // in order or trimming shows in the lists.
      m.stream_seq = 1000 + i;
      push_feed_item(*each.state, env, m, i % 2 == 0, true);
      // push_feed_item masks the data itself, but a ReplayFeed is handed finished items, so the
      // caller masks first.
      feed.push(FeedItem{redact_credentials(env), m.stream_seq, 1, i % 2 == 0});
    }
    feed.hand_over();
    EXPECT_EQ(sequences(*replayed.state->recent_events.lock()), sequences(*each.state->recent_events.lock()));
    auto pending = *replayed.state->pending_feed.lock();
    EXPECT_EQ(sequences(pending), sequences(*each.state->pending_feed.lock()));
    if (c.replayed > 0) {
      // Even items are marked applied, so the last one's flag follows the count: 600 ends applied,
      // 3 and 1 do not.
      EXPECT_EQ(pending.back().applied, c.replayed % 2 == 0);
    }
    feed.hand_over();  // a second hand-over adds nothing
    EXPECT_EQ(replayed.state->pending_feed.lock()->size(), pending.size());
  }
}

}  // namespace
}  // namespace brovask
