#include <gtest/gtest.h>

#include "base/log.h"
#include "bus/session.h"
#include "outbox/command_ledger.h"
#include "bus_fixture.h"

namespace brovask {
namespace {

using test::BusWorld;

TEST(BusSession, ReplaysInBatchesOfFiveHundredThenGoesLive) {
  test::NatsServer server;
  test::Publisher pub(server);
  pub.add_stream("BROVASK_EVENTS", "brovask.events.>");
  for (int i = 1; i <= 1200; ++i) pub.publish("brovask.events.warehouse.category.created", test::category_created(i));
  BusWorld w;
  test::configure_bus(*w.state, server);
  // Attached before the supervisor starts, so that the first BEGIN of the replay is counted too.
  test::TransactionCounter tx;
  tx.attach(*w.tenant_db);
  {
    BusSupervisor supervisor(w.state);
    w.host->wait_for_events("bus://hydrated", 1);
    EXPECT_EQ(w.model([](ProjectionStore& s) { return s.categories.size(); }), 1200u);
    // 1200 facts make batches of 500, 500 and 200, so three transactions. The counts are read
    // before fact 1201 is published, which keeps live delivery out of them.
    EXPECT_EQ(tx.begins.load(), 3);
    EXPECT_EQ(tx.commits.load(), 3);
    pub.publish("brovask.events.warehouse.category.created", test::category_created(1201));
    // The watermark is stored in the cache, so reaching 1201 shows that the live fact was written.
    // The model is read after the block, when the supervisor is gone.
    test::wait_for([&] { return w.stored_core_seq() == 1201; });
  }
  EXPECT_EQ(w.model([](ProjectionStore& s) { return s.categories.size(); }), 1201u);
  auto status = w.host->events_named("bus://status");
  ASSERT_FALSE(status.empty());
  EXPECT_EQ(status.front().payload["state"], "connected");
}

TEST(BusSession, AServerRestartStartsAFreshSessionWithoutLosingOrRepeatingFacts) {
  test::NatsServer server;
  test::Publisher pub(server);
  pub.add_stream("BROVASK_EVENTS", "brovask.events.>");
  for (int i = 1; i <= 3; ++i) pub.publish("brovask.events.warehouse.category.created", test::category_created(i));
  BusWorld w;
  test::configure_bus(*w.state, server);
  BusSupervisor supervisor(w.state);
  w.host->wait_for_events("bus://hydrated", 1);
  server.restart();
  // The publisher's own connection was cut by the restart as well, and it must be back before
  // facts 4 to 6 are published.
  pub.wait_connected();
  for (int i = 4; i <= 6; ++i) pub.publish("brovask.events.warehouse.category.created", test::category_created(i));
  // The second hydration proves that a new session replayed, instead of the old one carrying on.
  w.host->wait_for_events("bus://hydrated", 2);
  test::wait_for([&] { return w.stored_core_seq() == 6; });
  EXPECT_EQ(w.model([](ProjectionStore& s) { return s.categories.size(); }), 6u);
  // Counts facts applied, not categories held: a fact taken again after the restart would make it
  // 7 even if the number of categories stayed 6.
  EXPECT_EQ(w.model([](ProjectionStore& s) { return s.applied_events; }), 6u);
  bool lost = false;
  // Other status events may follow or lack a detail, so the whole list is searched and a missing
  // detail reads as "".
  for (const auto& e : w.host->events_named("bus://status"))
    if (e.payload.value("detail", "") == "connection lost — retrying") lost = true;
  EXPECT_TRUE(lost);
}

TEST(BusSession, APoisonMessageIsSkippedAndItsSequenceStored) {
  test::NatsServer server;
  test::Publisher pub(server);
  pub.add_stream("BROVASK_EVENTS", "brovask.events.>");
  // Valid JSON but an array and not an event object, so it is skipped during the replay with a
  // warning. The later "not json" fails at parsing and comes in live, where it is logged as an
  // error.
  pub.publish("brovask.events.x", "[]");
  pub.publish("brovask.events.warehouse.category.created", test::category_created(1));
  BusWorld w;
  test::configure_bus(*w.state, server);
  log::Capture logs("warn");
  BusSupervisor supervisor(w.state);
  w.host->wait_for_events("bus://hydrated", 1);
  // Sequence 1 was the skipped message and 2 the category, so a bad message doesn't hold up the
  // facts behind it.
  EXPECT_EQ(w.stored_core_seq(), 2u);
  pub.publish("brovask.events.x", "not json");
  // Sequence 3 is stored although nothing came of it; otherwise the next session would start at
  // the same bad message again.
  test::wait_for([&] { return w.stored_core_seq() == 3; });
  bool replay_warn = false, live_error = false;
  for (const auto& line : logs.lines()) {
    if (line.find("WARN brovask_desk_lib::bus: invalid event skipped during replay") != std::string::npos) replay_warn = true;
    if (line.find("ERROR brovask_desk_lib::bus: poison message terminated: payload is not valid JSON") != std::string::npos) live_error = true;
  }
  EXPECT_TRUE(replay_warn);
  EXPECT_TRUE(live_error);
}

TEST(BusSession, APurgeResetsOnlyWhenUnseenMessagesWereLost) {
  test::NatsServer server;
  test::Publisher pub(server);
  pub.add_stream("BROVASK_EVENTS", "brovask.events.>");
  for (int i = 1; i <= 5; ++i) pub.publish("brovask.events.warehouse.category.created", test::category_created(i));
  BusWorld w;
  test::configure_bus(*w.state, server);
  // One complete session: it ends when the lambda returns, so the purges and publishes between the
  // calls happen while no session is running.
  auto run_once = [&](std::size_t hydrations) {
    BusSupervisor supervisor(w.state);
    w.host->wait_for_events("bus://hydrated", hydrations);
  };
  run_once(1);
  pub.purge("BROVASK_EVENTS");  // first = 6 = watermark + 1: nothing unseen is gone
  run_once(2);
  // The watermark is 5 and the stream now starts at 6, so the five categories are kept although
  // their messages are gone.
  EXPECT_EQ(w.model([](ProjectionStore& s) { return s.categories.size(); }), 5u);
  for (int i = 6; i <= 7; ++i) pub.publish("brovask.events.warehouse.category.created", test::category_created(i));
  pub.purge("BROVASK_EVENTS");  // first = 8 > 6: facts 6 and 7 were never seen
  run_once(3);
  // The reset empties the catalogue, and the purged stream has nothing to rebuild it from, hence 0
  // and not 5 or 7.
  EXPECT_EQ(w.model([](ProjectionStore& s) { return s.categories.size(); }), 0u);
}

TEST(BusSession, AnswersSettleThisProgramsCommands) {
  test::NatsServer server;
  test::Publisher pub(server);
  pub.add_stream("BROVASK_EVENTS", "brovask.events.>");
  BusWorld w;
  test::configure_bus(*w.state, server);
  // Both commands stand as sent in the outbox and are recorded with a correlation id, such as
  // corr-cmd-1 for cmd-1, before the supervisor starts, since their answers are settled during the
  // replay.
  for (const char* id : {"cmd-1", "cmd-2"}) {
    auto r = (*w.state->shared_db.lock())->exec(std::string(
        "INSERT INTO outbox (msg_id, subject, payload, headers, created_at, attempts, state, topic) VALUES ('") + id +
        "', 's', x'00', '[]', strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), 0, 'sent', 'warehouse.category.create')");
    ASSERT_TRUE(r.has_value()) << r.error().message;
    command_ledger_record(*w.state, id, std::string("corr-") + id);
  }
  // This answer names its command by the correlation id alone; the rejection after it names cmd-2
  // directly as its causation id. Both ways must find the outbox row.
  pub.publish("brovask.events.a", test::fact("warehouse.category.created", 1,
      R"({"categoryId":")" + test::uuid_n(1) + R"(","name":"A"})", test::uuid_n(91), R"(,"correlationId":"corr-cmd-1")"));
  pub.publish("brovask.events.b", test::fact("warehouse.thing.rejected", 1, R"({"reason":"no room"})", test::uuid_n(92),
      R"(,"causationId":"cmd-2")"));
  BusSupervisor supervisor(w.state);
  w.host->wait_for_events("bus://hydrated", 1);
  // Joins state and reason into one string. COALESCE is needed because NULL would turn the whole
  // concatenation into NULL; an applied command without a reason reads "applied/-".
  auto state_of = [&](const char* id) {
    auto st = (*w.state->shared_db.lock())->prepare(std::string("SELECT state || '/' || COALESCE(reason, '-') FROM outbox WHERE msg_id = '") + id + "'");
    EXPECT_TRUE(st->step().value());
    return std::string(st->column_text(0));
  };
  EXPECT_EQ(state_of("cmd-1"), "applied/-");
  EXPECT_EQ(state_of("cmd-2"), "rejected/no room");
}

}  // namespace
}  // namespace brovask
