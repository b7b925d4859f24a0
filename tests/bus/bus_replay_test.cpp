// Replay against a real server: the transactions of a replay, the ordered
// consumer made again after a lost message, a deleted consumer or a missed
// heartbeat, and the subject filter applied on this side.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>

#include "base/log.h"
#include "bus/ordered_consumer.h"
#include "bus/session.h"
#include "bus_fixture.h"

namespace brovask {
namespace {

using test::BusWorld;

constexpr const char* kCategorySubject = "brovask.events.warehouse.category.created";

std::int64_t count_rows_in_file(const std::filesystem::path& file, const char* table) {
  sqlite3* db = nullptr;
  std::int64_t n = -1;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    std::string sql = std::string("SELECT COUNT(*) FROM ") + table;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
      n = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return n;
}

TEST(BusReplay, CommitsEveryFiveHundredMessagesAndLeavesNoTransactionOpen) {
  struct Case {
    const char* name;
    int facts;
    bool change_the_model;
    int transactions;  // BEGIN and COMMIT each
    const char* drained;
  };
  const Case cases[] = {
      // COMMIT and BEGIN after the 500th, then the final COMMIT of an empty transaction.
      {"exactly five hundred", 500, true, 2, "replay drained: 500 projected events"},
      {"nothing that changes the model", 3, false, 1, "replay drained: 0 projected events"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::NatsServer server;
    test::Publisher pub(server);
    pub.add_stream("BROVASK_EVENTS", "brovask.events.>");
    for (int i = 1; i <= c.facts; ++i)
      pub.publish(kCategorySubject, c.change_the_model
                                        ? test::category_created(i)
                                        : test::fact("warehouse.thing.happened", 1, "{}", test::uuid_n(i)));
    BusWorld w;
    test::configure_bus(*w.state, server);
    test::TransactionCounter tx;
    tx.attach(*w.tenant_db);
    log::Capture logs("info");
    {
      BusSupervisor supervisor(w.state);
      w.host->wait_for_events("bus://hydrated", 1);
    }
    EXPECT_EQ(tx.begins.load(), c.transactions);
    EXPECT_EQ(tx.commits.load(), c.transactions);
    EXPECT_EQ(test::count_lines(logs.lines(), c.drained), 1u);
    EXPECT_FALSE(w.tenant_db->in_transaction());
    EXPECT_EQ(w.stored_core_seq(), static_cast<std::uint64_t>(c.facts));
    auto file = tenant_cache_path(w.dir_ / "desk-cache.sqlite3", "tenant-alpha");
    EXPECT_EQ(count_rows_in_file(file, "categories"), c.change_the_model ? c.facts : 0);
    if (!c.change_the_model) {
      EXPECT_TRUE(w.host->events_named("bus://snapshot").empty());
    }

    // Nothing after the watermark: no transaction, no drain line.
    {
      BusSupervisor supervisor(w.state);
      w.host->wait_for_events("bus://hydrated", 2);
    }
    EXPECT_EQ(tx.begins.load(), c.transactions);
    EXPECT_EQ(tx.commits.load(), c.transactions);
    EXPECT_EQ(test::count_lines(logs.lines(), "replay drained:"), 1u);
  }
}

// Refuses the n-th COMMIT on the connection (SQLite then rolls it back).
struct CommitRefuser {
  int refuse_at;
  std::atomic<int> commits{0};
  static int hook(void* self) {
    auto* r = static_cast<CommitRefuser*>(self);
    return ++r->commits == r->refuse_at ? 1 : 0;
  }
};

// The 1200 categories of the failed-replay tests, all in the cache and the model.
void expect_every_category_in(BusWorld& w) {
  EXPECT_EQ(w.stored_core_seq(), 1200u);
  auto file = tenant_cache_path(w.dir_ / "desk-cache.sqlite3", "tenant-alpha");
  EXPECT_EQ(count_rows_in_file(file, "categories"), 1200);
  w.model([](ProjectionStore& s) {
    EXPECT_EQ(s.categories.size(), 1200u);
    EXPECT_EQ(s.applied_events, 1200u);
    return 0;
  });
}

// Runs the bus on the server's facts with the second COMMIT of the tenant
// cache refused, until the model is declared hydrated; the log lines.
std::vector<std::string> replay_with_second_commit_refused(const test::NatsServer& server, BusWorld& w) {
  test::configure_bus(*w.state, server);
  CommitRefuser refuser{2};
  sqlite3_commit_hook(w.tenant_db->handle(), &CommitRefuser::hook, &refuser);
  log::Capture logs("info");
  {
    BusSupervisor supervisor(w.state);
    w.host->wait_for_events("bus://hydrated", 1);
  }
  sqlite3_commit_hook(w.tenant_db->handle(), nullptr, nullptr);
  return logs.lines();
}

TEST(BusReplay, AFailedCommitEndsTheSessionAndTheNextResumesFromWhatWasCommitted) {
  test::NatsServer server;
  test::Publisher pub(server);
  pub.add_stream("BROVASK_EVENTS", "brovask.events.>");
  for (int i = 1; i <= 1200; ++i) pub.publish(kCategorySubject, test::category_created(i));
  BusWorld w;
  auto lines = replay_with_second_commit_refused(server, w);
  EXPECT_TRUE(test::has_line(lines, "bus session ended: cache batch failed: cache error:"));
  // The model had run ahead of the cache; it is reloaded before the replay.
  EXPECT_TRUE(test::has_line(lines, "in-memory projection (1000, 0) disagrees with the cache"));
  EXPECT_FALSE(w.tenant_db->in_transaction());
  expect_every_category_in(w);
}

// A batch with a fact that uses the cache itself (here the catalogue reseed
// marker) cannot be projected again into the model alone: the session waits
// for its COMMIT, and the model stands at its commit point when it fails.
TEST(BusReplay, AFailedCommitOfABatchWithAReseedLeavesTheModelAtItsCommitPoint) {
  test::NatsServer server;
  test::Publisher pub(server);
  pub.add_stream("BROVASK_EVENTS", "brovask.events.>");
  for (int i = 1; i <= 1200; ++i) {
    if (i == 600)
      pub.publish("brovask.events.warehouse.catalog.wiped",
                  test::fact("warehouse.catalog.wiped", 1, R"({"runId":"reseed-0001"})", test::uuid_n(70)));
    else
      pub.publish(kCategorySubject, test::category_created(i));
  }
  BusWorld w;
  auto lines = replay_with_second_commit_refused(server, w);
  EXPECT_TRUE(test::has_line(lines, "bus session ended: cache batch failed: cache error:"));
  EXPECT_TRUE(test::has_line(lines, "in-memory projection (1000, 0) disagrees with the cache"));
  EXPECT_EQ(w.stored_core_seq(), 1200u);
  w.model([](ProjectionStore& s) {
    EXPECT_EQ(s.categories.size(), 600u);  // 601..1200: the reseed emptied the catalogue
    return 0;
  });
}

TEST(BusReplay, AFailedWriteEndsTheSessionWithTheModelBackToTheCacheAndNoFeedItemPastIt) {
  test::NatsServer server;
  test::Publisher pub(server);
  pub.add_stream("BROVASK_EVENTS", "brovask.events.>");
  for (int i = 1; i <= 1200; ++i) pub.publish(kCategorySubject, test::category_created(i));
  BusWorld w;
  test::configure_bus(*w.state, server);
  // The 1000th category is refused until a session has ended on it.
  ASSERT_TRUE(w.tenant_db->exec("CREATE TEMP TRIGGER refuse BEFORE INSERT ON main.categories WHEN "
                                 "NEW.category_id = '" + test::uuid_n(1000) + "' BEGIN SELECT RAISE(ABORT, 'refused'); END"));
  log::Capture logs("info");
  {
    BusSupervisor supervisor(w.state);
    test::wait_for([&] {
      return test::has_line(logs.lines(),
                            "bus session ended: cache write failed, redelivering after reconnect: cache error: refused");
    });
    {
      auto db = w.state->tenant_db.lock();
      ASSERT_TRUE((*db)->exec("DROP TRIGGER temp.refuse"));
    }
    w.host->wait_for_events("bus://hydrated", 1);
  }
  auto lines = logs.lines();
  // The model was brought back to the cache when the write failed: the next
  // session found the two in step.
  EXPECT_FALSE(test::has_line(lines, "disagrees with the cache"));
  expect_every_category_in(w);
  // The facts after the refused one had no feed item before they were read
  // again: the last 500 are 701..1200, once each.
  std::vector<std::uint64_t> seen;
  for (const FeedItem& item : *w.state->recent_events.lock()) seen.push_back(item.stream_seq);
  std::vector<std::uint64_t> expected;
  for (std::uint64_t i = 701; i <= 1200; ++i) expected.push_back(i);
  EXPECT_EQ(seen, expected);
}

bool carries_data(const BusEvent& event) { return event.msg && natsMsg_GetDataLength(event.msg.get()) > 0; }

// Hands the consumer its events until it gave out the message with stream
// sequence `last`; returns the sequences given out, in order. `before(n,
// event)` sees the n-th data message of the consumer's inbox first and may
// throw it away (true), as if it was lost on the way.
std::vector<std::uint64_t> read_through(OrderedConsumer& consumer, EventQueue& queue, std::uint64_t last,
                                        const std::function<bool(int)>& lose = {}) {
  std::vector<std::uint64_t> seen;
  int n = 0;
  while (seen.empty() || seen.back() < last) {
    auto event = queue.wait_until(std::chrono::steady_clock::now() + std::chrono::seconds(60));
    if (!event) {
      ADD_FAILURE() << "no event within a minute";
      break;
    }
    if (!consumer.owns(*event)) continue;
    if (carries_data(*event) && lose && lose(++n)) continue;
    auto taken = consumer.take(*event);
    if (!taken) {
      ADD_FAILURE() << taken.error().message;
      break;
    }
    if (*taken) seen.push_back((*taken)->stream_seq);
  }
  return seen;
}

std::vector<std::uint64_t> up_to(std::uint64_t last) {
  std::vector<std::uint64_t> v;
  for (std::uint64_t i = 1; i <= last; ++i) v.push_back(i);
  return v;
}

TEST(OrderedConsumerTest, IsMadeAgainFromTheNextSequenceAndGivesEachMessageOnce) {
  struct Case {
    const char* name;
    // Runs after messages 1 and 2 were read; returns what is read from then on.
    std::function<std::vector<std::uint64_t>(test::Publisher&, OrderedConsumer&, EventQueue&)> then;
  };
  const Case cases[] = {
      {"a message lost on the way",
       [](test::Publisher&, OrderedConsumer& c, EventQueue& q) {
         return read_through(c, q, 5, [](int n) { return n == 1; });  // message 3 never arrives
       }},
      {"the consumer deleted on the server",
       [](test::Publisher& pub, OrderedConsumer& c, EventQueue& q) {
         auto rest = read_through(c, q, 5);
         EXPECT_EQ(pub.delete_consumers("BROVASK_EVENTS"), 1);
         for (int i = 6; i <= 7; ++i) pub.publish(kCategorySubject, test::category_created(i));
         auto more = read_through(c, q, 7);
         rest.insert(rest.end(), more.begin(), more.end());
         return rest;
       }},
      {"two heartbeat periods without a word",
       [](test::Publisher&, OrderedConsumer& c, EventQueue& q) {
         // The reader is deaf: nothing it is sent reaches it until the
         // heartbeat deadline has passed.
         auto deadline = c.heartbeat_deadline();
         while (std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(100));
         std::deque<BusEvent> lost;
         while (auto e = q.try_take()) lost.push_back(std::move(*e));
         EXPECT_FALSE(lost.empty());
         auto r = c.check_heartbeat();
         EXPECT_TRUE(r.has_value());
         return read_through(c, q, 5);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::NatsServer server;
    test::Publisher pub(server);
    pub.add_stream("BROVASK_EVENTS", "brovask.events.>");
    for (int i = 1; i <= 5; ++i) pub.publish(kCategorySubject, test::category_created(i));
    auto queue = std::make_shared<EventQueue>();
    auto consumer = OrderedConsumer::open(pub.connection(), pub.jetstream(), "BROVASK_EVENTS",
                                          {"brovask.events.>"}, 0, queue);
    ASSERT_TRUE(consumer.has_value()) << consumer.error().message;
    auto seen = read_through(**consumer, *queue, 2);
    auto rest = c.then(pub, **consumer, *queue);
    seen.insert(seen.end(), rest.begin(), rest.end());
    EXPECT_EQ(seen, up_to(seen.empty() ? 0 : seen.back()));
    EXPECT_GE(seen.size(), 5u);
  }
}

TEST(OrderedConsumerTest, StartsAfterTheWatermarkAndFiltersSeveralSubjectsOnThisSide) {
  test::NatsServer server;
  test::Publisher pub(server);
  pub.add_stream("BROVASK_EVENTS", "brovask.events.>");
  for (const char* s : {"brovask.events.a.x", "brovask.events.c.x", "brovask.events.b.x", "brovask.events.c.y",
                        "brovask.events.a.y"})
    pub.publish(s, test::category_created(1));
  auto queue = std::make_shared<EventQueue>();
  auto consumer = OrderedConsumer::open(pub.connection(), pub.jetstream(), "BROVASK_EVENTS",
                                        {"brovask.events.a.>", "brovask.events.b.>"}, 1, queue);
  ASSERT_TRUE(consumer.has_value()) << consumer.error().message;
  auto pending = (*consumer)->num_pending();
  ASSERT_TRUE(pending.has_value());
  EXPECT_EQ(*pending, 4u);
  std::vector<std::pair<std::uint64_t, bool>> seen;
  while (seen.size() < 4) {
    auto event = queue->wait_until(std::chrono::steady_clock::now() + std::chrono::seconds(60));
    ASSERT_TRUE(event.has_value());
    auto taken = (*consumer)->take(*event);
    ASSERT_TRUE(taken.has_value());
    if (*taken) seen.emplace_back((*taken)->stream_seq, (*taken)->wanted);
  }
  EXPECT_EQ(seen, (std::vector<std::pair<std::uint64_t, bool>>{{2, false}, {3, true}, {4, false}, {5, true}}));

  // A message outside the filters still moves its stream's watermark.
  BusWorld w;
  SessionLink link{w.state, nullptr, nullptr, 0, queue};
  BusMessage outside;
  outside.subject = "brovask.events.c.y";
  outside.payload = test::category_created(1);
  outside.stream_seq = 4;
  outside.wanted = false;
  auto r = ingest_delivered(link, outside, StreamKind::Core, true);
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_EQ(*r, IngestOutcome::Unchanged);
  EXPECT_EQ(w.stored_core_seq(), 4u);
  EXPECT_TRUE(w.model([](ProjectionStore& s) { return s.categories.empty(); }));
}

}  // namespace
}  // namespace brovask
