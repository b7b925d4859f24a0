// The publish path and the drain against a real nats-server.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "live_bus.h"
#include "outbox/command_ledger.h"
#include "outbox/drain.h"
#include "outbox/outbox_store.h"
#include "outbox/payload_file.h"
#include "outbox/publish.h"

namespace brovask {
namespace {

using test::LiveBus;

// Sends commands through bus_publish to a running server and compares what each one leaves behind:
// the receipt, the outbox row, the events shown to the host and the messages in the stream. An
// acknowledged command ends as a sent row without payload, while one that gets no acknowledgement
// is queued or, for account creation, marked failed. The later tests call flush_outbox to send
// queued rows again, and rely on the Nats-Msg-Id header to keep a repeated send from being stored
// twice.
TEST(PublishLive, AcknowledgedCommandGetsItsSequenceAndItsHeadersReachTheBus) {
  LiveBus live;
  auto r = bus_publish(live.f.state(), Topic::WarehousePriceSet, test::price_set_data());
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_FALSE(r->queued);
  EXPECT_EQ(r->stream_sequence, 1u);
  EXPECT_EQ(r->subject, "cmd.price.set");

  auto row = live.f.row(r->id);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->state, "sent");
  EXPECT_EQ(row->payload, "");
  EXPECT_EQ(row->correlation_id, r->correlation_id);
  EXPECT_EQ(command_ledger_lookup(live.f.state(), r->correlation_id, std::nullopt), r->id);

  auto events = live.f.host().events();
  // A single event: a command acknowledged at once is never announced as queued first.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "bus://command");
  EXPECT_EQ(events[0].payload["state"], "sent");

  auto stored = live.bus.read_stream();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].subject, "cmd.price.set");
  const std::map<std::string, std::string> expected = {{"X-Event-Type", "warehouse.price.set"},
                                                       {"X-Event-Version", "1"},
                                                       {"X-Event-Source", "desktop-app"},
                                                       {"X-Event-Tags", "desktop"},
                                                       {"X-Correlation-Id", r->correlation_id},
                                                       {"Nats-Msg-Id", r->id}};
  // The maps are compared whole, so a header too many fails just as a missing one does.
  EXPECT_EQ(stored[0].headers, expected);
  const auto envelope = nlohmann::json::parse(stored[0].data);
  EXPECT_EQ(envelope["id"], r->id);
  EXPECT_EQ(envelope["data"], test::price_set_data());
}

// The event of the "sent" mark is the row as stored, wherever its payload stood,
// and a payload's file goes with the mark.
TEST(PublishLive, TheSentEventIsTheStoredRow) {
  LiveBus live;
  for (std::size_t bytes : {std::size_t{10}, std::size_t{4000}, std::size_t{300'000}}) {
    SCOPED_TRACE(bytes);
    // One bus serves all three sizes, so the events of the previous pass must go before the count
    // of one below can hold.
    live.f.host().clear_events();
    auto r = bus_publish(live.f.state(), Topic::WarehouseCompanyCatalogPublish, test::catalog_publish_data(bytes));
    ASSERT_TRUE(r) << r.error().message;
    ASSERT_FALSE(r->queued);
    auto entry = outbox_entry_by_msg_id(live.f.db(), r->id);
    ASSERT_TRUE(entry && *entry);
    EXPECT_EQ((*entry)->state, "sent");
    auto events = live.f.events("bus://command");
    ASSERT_EQ(events.size(), 1u);
    // The entry is read back after the publish, so an event built from the row as it was before
    // the mark, still carrying its payload, would differ.
    EXPECT_EQ(events[0].payload, outbox_entry_json(**entry));
    EXPECT_EQ(live.f.payload_rows(r->id), 0);
    EXPECT_FALSE(std::filesystem::exists(payload_file_for(live.f.db(), r->id)->path()));
  }
}

TEST(PublishLive, AMessageTheClientRefusesFailsAndLeavesNoTrace) {
  test::NatsServerOptions options;
  // Pins the server to 1048576 bytes, the figure in the expected text; the 2 << 20 = 2097152 bytes
  // of data asked for below are well over it.
  options.max_payload = test::NatsServerOptions::kServerDefaultPayload;
  LiveBus live(options);
  auto r = bus_publish(live.f.state(), Topic::WarehouseCompanyCatalogPublish, test::catalog_publish_data(2 << 20));
  ASSERT_FALSE(r);
  // The state knows no limit yet: the client measures it against its server's.
  EXPECT_TRUE(r.error().message.starts_with("message of ")) << r.error().message;
  // The message's own size is left out of the check, since the envelope and headers add to the
  // data.
  EXPECT_TRUE(r.error().message.ends_with(" bytes exceeds the bus's maximum payload of 1048576 bytes"))
      << r.error().message;
  // The refusal reaches the caller as an error, so nothing may stay that would send the command
  // later or show it as pending: no row, no event, no ledger entry and no stream message.
  EXPECT_TRUE(live.f.rows().empty());
  EXPECT_TRUE(live.f.host().events().empty());
  EXPECT_TRUE(live.f.state().ledger_index.lock()->empty());
  EXPECT_TRUE(live.bus.read_stream().empty());
}

TEST(PublishLive, AMissingAcknowledgementQueuesTheCommand) {
  LiveBus live;
  // The topology sends this topic where no stream listens: nothing acknowledges.
  live.f.state().topology.topics["warehouse.price.set"].subject = "nostream.price.set";
  auto r = bus_publish(live.f.state(), Topic::WarehousePriceSet, test::price_set_data());
  ASSERT_TRUE(r) << r.error().message;
  // For the caller this is a success: the command is kept and the drain can send it later. The
  // receipt has no place in the stream to name, so its sequence is 0.
  EXPECT_TRUE(r->queued);
  EXPECT_EQ(r->stream_sequence, 0u);
  auto row = live.f.row(r->id);
  EXPECT_EQ(row->state, "queued");
  EXPECT_FALSE(row->payload.empty());
  auto events = live.f.host().events();
  // The order counts: first the queued row, then an event whose payload is the bare number 1.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].payload["state"], "queued");
  EXPECT_EQ(events[1].payload, nlohmann::json(1));
}

// Account data must not reach the outbox, so a lost acknowledgement cannot be answered by queueing
// the command as other topics do. The call fails instead, and its row keeps the reason but no
// payload.
TEST(PublishLive, AccountCreationIsPublishedLiveWithoutKeepingItsData) {
  LiveBus live;
  auto r = bus_publish(live.f.state(), Topic::IamAccountCreate, test::account_create_data());
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->stream_sequence, 1u);
  auto row = live.f.row(r->id);
  EXPECT_EQ(row->state, "sent");
  EXPECT_EQ(row->payload, "");

  // Nothing acknowledges: the outcome is unknown, and the row says so.
  live.f.state().topology.topics["iam.account.create"].subject = "nostream.account.create";
  auto lost = bus_publish(live.f.state(), Topic::IamAccountCreate, test::account_create_data());
  ASSERT_FALSE(lost);
  EXPECT_NE(lost.error().message.find("check the accounts list"), std::string::npos) << lost.error().message;
  auto rows = live.f.rows();
  ASSERT_EQ(rows.size(), 2u);
  // Picks the failed row by its id, so the test does not depend on the order in which rows() lists
  // them.
  const auto& failed = rows[0].msg_id == r->id ? rows[1] : rows[0];
  EXPECT_EQ(failed.state, "failed");
  EXPECT_EQ(failed.payload, "");
  EXPECT_EQ(failed.reason, lost.error().message);
  for (const auto& row_seen : rows) EXPECT_EQ(row_seen.payload.find("correct horse"), std::string::npos);

  // Retried by the operator, such a row is parked again instead of sending an empty message.
  ASSERT_TRUE(outbox_requeue_failed(live.f.db(), failed.msg_id));
  auto run = flush_outbox(live.f.state(), *live.client);
  ASSERT_TRUE(run) << run.error().message;
  // The drain succeeds as a run but counts no message sent: the row goes back to failed, and the
  // stream still holds only the first account message.
  EXPECT_EQ(*run, 0u);
  EXPECT_EQ(live.f.row(failed.msg_id)->state, "failed");
  EXPECT_EQ(live.bus.read_stream().size(), 1u);
}

// Follows four commands over an outage: a is acknowledged before it, d is published while the
// state still says connected, and b and c are queued once the state says reconnecting. The drain
// must then bring the last three to the stream without doubling any.
TEST(PublishLive, QueuedWhileTheServerIsAwayThenDrainedOnceEachInOrder) {
  LiveBus live(test::NatsServerOptions{}, std::chrono::milliseconds(300));
  AppState& s = live.f.state();
  auto a = bus_publish(s, Topic::WarehousePriceSet, test::price_set_data());
  ASSERT_TRUE(a && !a->queued);

  live.server.stop();
  // The session has not noticed yet: the live publish gets no acknowledgement.
  auto d = bus_publish(s, Topic::WarehousePriceSet, test::price_set_data());
  ASSERT_TRUE(d) << d.error().message;
  EXPECT_TRUE(d->queued);
  live.f.set_bus(BusState::Reconnecting);
  auto b = bus_publish(s, Topic::WarehousePriceSet, test::price_set_data());
  auto c = bus_publish(s, Topic::WarehousePriceSet, test::price_set_data());
  ASSERT_TRUE(b && b->queued);
  ASSERT_TRUE(c && c->queued);
  // The three are d, b and c; a was acknowledged and is no longer pending.
  EXPECT_EQ(*outbox_pending_count(live.f.db()), 3u);

  live.server.start();
  // The client must be connected again before the drain runs, or its sends would meet the same
  // outage.
  live.bus.wait_connected();
  live.f.set_bus(BusState::Connected);
  auto run = flush_outbox(s, *live.client);
  ASSERT_TRUE(run) << run.error().message;
  EXPECT_EQ(*run, 3u);
  for (const auto& row : live.f.rows()) EXPECT_EQ(row.state, "sent") << row.msg_id;

  // Each message once: the copy the client held over the outage and the
  // drain's send of d carry one Nats-Msg-Id.
  auto stored = live.bus.read_stream();
  std::vector<std::string> ids;
  for (const auto& m : stored) ids.push_back(m.headers.at("Nats-Msg-Id"));
  ASSERT_EQ(ids.size(), 4u);
  // Four ids in the list and the same four in the set together prove that none is missing and none
  // came twice.
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()), (std::set<std::string>{a->id, b->id, c->id, d->id}));
  EXPECT_EQ(ids[0], a->id);
  // Gives an id's index in the stream. Only b before c is asserted, because the client's own held
  // copy of d may arrive ahead of the drain's and its place among them is not fixed.
  auto pos = [&](const std::string& id) { return std::find(ids.begin(), ids.end(), id) - ids.begin(); };
  EXPECT_LT(pos(b->id), pos(c->id));
}

// Publishes straight through the client, past the outbox, and then adds a queued row with the same
// id. That is the state left when a message was stored but its acknowledgement got lost.
TEST(Drain, ARepeatedSendAfterALostAcknowledgementIsDeduplicated) {
  LiveBus live;
  // The bus has the message, but its acknowledgement never reached the row.
  ASSERT_TRUE(live.client->publish("cmd.price.set", "{\"v\":1}", {}, "m-lost"));
  ASSERT_TRUE(outbox_insert(live.f.db(), "m-lost", "cmd.price.set", "{\"v\":1}", {{"Nats-Msg-Id", "stale"}},
                            kOutboxQueued, "warehouse.price.set", "c-1"));
  auto run = flush_outbox(live.f.state(), *live.client);
  ASSERT_TRUE(run) << run.error().message;
  // The server recognises the id and stores nothing new, yet acknowledges the send, so the drain
  // counts it and marks the row as sent.
  EXPECT_EQ(*run, 1u);
  EXPECT_EQ(live.f.row("m-lost")->state, "sent");
  auto stored = live.bus.read_stream();
  // The row's stored header says "stale". Had the drain sent that instead of the row's own id, the
  // server would have seen a new message and the stream would hold two.
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].headers.at("Nats-Msg-Id"), "m-lost");
}

}  // namespace
}  // namespace brovask
