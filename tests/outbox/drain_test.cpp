// The drain and the retry task against a real nats-server.
#include "outbox/drain.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "live_bus.h"
#include "outbox/outbox_commands.h"
#include "outbox/outbox_store.h"

namespace brovask {
namespace {

using test::LiveBus;
using test::StoredRow;

// The payload and the correlation id are built from the message id, so a message read back from
// the stream can be matched to its row.
StoredRow queued_row(std::string id, std::string created_at, std::string subject = "cmd.price.set") {
  StoredRow r;
  r.msg_id = std::move(id);
  r.subject = std::move(subject);
  r.payload = "{\"id\":\"" + r.msg_id + "\"}";
  r.headers = "[[\"X-Event-Type\",\"warehouse.price.set\"]]";
  r.created_at = std::move(created_at);
  r.state = "queued";
  r.topic = "warehouse.price.set";
  r.correlation_id = "c-" + r.msg_id;
  return r;
}

// Turns a number of seconds into a time on one fixed day: 250 gives 00:04:10. The fields are
// padded with zeros, so sorting the texts also sorts the times.
std::string at_second(int i) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "2026-01-01T%02d:%02d:%02dZ", i / 3600, i / 60 % 60, i % 60);
  return buf;
}

TEST(Drain, TheRetryTaskSendsEveryQueuedRowInOrderAndAnnouncesTheQueueOnce) {
  LiveBus live;
  // Ids go up while times go down: m-1000 is stamped at second 250 and m-1249 at second 1. Sending
  // in order of id or insertion would therefore fail the checks on the stream below.
  for (int i = 0; i < 250; ++i) live.f.put_row(queued_row("m-" + std::to_string(1000 + i), at_second(250 - i)));
  {
    // The inner block ends the task before the counts are taken, so the events are not read while
    // it still runs.
    OutboxRetryTask task(live.f.handle());
    live.f.state().outbox_wake.notify();
    live.f.host().wait_for_events("bus://queue", 1);
  }
  EXPECT_EQ(live.f.events("bus://queue").size(), 1u);
  EXPECT_EQ(live.f.events("bus://queue")[0].payload, nlohmann::json(0));
  EXPECT_EQ(live.f.events("bus://command").size(), 250u);
  for (const auto& row : live.f.rows()) {
    EXPECT_EQ(row.state, "sent");
    // A sent row gives up its payload; the row itself stays.
    EXPECT_EQ(row.payload, "");
  }
  // Oldest created_at first: the rows were made newest first.
  auto stored = live.bus.read_stream();
  ASSERT_EQ(stored.size(), 250u);
  EXPECT_EQ(stored.front().headers.at("Nats-Msg-Id"), "m-1249");
  EXPECT_EQ(stored.back().headers.at("Nats-Msg-Id"), "m-1000");
  EXPECT_EQ(stored.front().data, "{\"id\":\"m-1249\"}");

  // Nothing left: a run ends with 0 and emits nothing.
  live.f.host().clear_events();
  auto run = flush_outbox(live.f.state(), *live.client);
  ASSERT_TRUE(run);
  EXPECT_EQ(*run, 0u);
  EXPECT_TRUE(live.f.host().events().empty());
}

TEST(Drain, AFailedSendEndsTheRunAndTheTenthParksTheRow) {
  LiveBus live;
  // The subject belongs to no stream, so the publish gets no acknowledgement. The row is older
  // than b and is tried first.
  live.f.put_row(queued_row("a", at_second(1), "nostream.a"));
  live.f.put_row(queued_row("b", at_second(2)));

  auto run = flush_outbox(live.f.state(), *live.client);
  ASSERT_FALSE(run);
  EXPECT_TRUE(run.error().message.starts_with("publish not acknowledged: ")) << run.error().message;
  EXPECT_EQ(live.f.row("a")->attempts, 1);
  EXPECT_EQ(live.f.row("a")->state, "queued");
  // The failure ended the run before b had its turn, which keeps the order of sending.
  EXPECT_EQ(live.f.row("b")->state, "queued");
  EXPECT_TRUE(live.f.host().events().empty());

  // Eight more runs after the first bring the attempts to 1 + 8 = 9. The row stays queued up to
  // there, and no event is sent.
  for (int attempt = 2; attempt <= 9; ++attempt) ASSERT_FALSE(flush_outbox(live.f.state(), *live.client));
  EXPECT_EQ(live.f.row("a")->attempts, 9);
  EXPECT_TRUE(live.f.host().events().empty());

  // The tenth failure parks the row instead of ending the run, so the drain goes on to b. The run
  // succeeds with 1, as only b was sent.
  run = flush_outbox(live.f.state(), *live.client);
  ASSERT_TRUE(run) << run.error().message;
  EXPECT_EQ(*run, 1u);
  auto a = live.f.row("a");
  EXPECT_EQ(a->state, "failed");
  EXPECT_EQ(a->attempts, 10);
  EXPECT_TRUE(a->reason && a->reason->starts_with("publish not acknowledged: ")) << a->reason.value_or("");
  // Unlike a sent row, a parked one keeps its payload, which a later retry needs.
  EXPECT_FALSE(a->payload.empty());
  EXPECT_EQ(live.f.row("b")->state, "sent");

  auto events = live.f.host().events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].name, "bus://command");
  EXPECT_EQ(events[0].payload["state"], "failed");
  EXPECT_EQ(events[1].name, "bus://queue");
  EXPECT_EQ(events[1].payload, nlohmann::json(2));  // a parked, b not yet sent
  EXPECT_EQ(events[2].payload["id"], "b");

  // The drain never sends a parked row.
  live.f.host().clear_events();
  EXPECT_EQ(*flush_outbox(live.f.state(), *live.client), 0u);
  EXPECT_EQ(live.f.row("a")->attempts, 10);
}

TEST(Drain, RowsThatCanNeverBeSentAreParkedAtOnceAndTheDrainGoesOn) {
  test::NatsServerOptions options;
  options.max_payload = test::NatsServerOptions::kServerDefaultPayload;
  LiveBus live(options);
  // The four bad rows are all older than the good one, so e-good can only be sent if the drain
  // gets past each of them within a single run.
  StoredRow bad_headers = queued_row("a-headers", at_second(1));
  bad_headers.headers = "{\"not\":\"a list\"}";
  StoredRow too_big = queued_row("b-big", at_second(2));
  // 2 << 20 is 2097152 bytes. The 12 + 35 + 20 = 67 bytes of headers bring the message to the
  // 2097219 named in the expected reason, above the limit of 1048576.
  too_big.payload = std::string(2 << 20, 'x');
  StoredRow bad_subject = queued_row("c-subject", at_second(3), "cmd.a b");
  live.f.put_row(bad_headers);
  live.f.put_row(too_big);
  live.f.put_row(bad_subject);
  // Written with plain SQL so that the payload is stored as text. The row cannot be read as it
  // should be, and that parks it alone instead of stopping the run.
  live.f.exec("INSERT INTO outbox (msg_id, subject, payload, headers, created_at, state) "
              "VALUES ('d-text', 'cmd.price.set', 'not a blob', '[]', '" + at_second(4) + "', 'queued')");
  live.f.put_row(queued_row("e-good", at_second(5)));

  auto run = flush_outbox(live.f.state(), *live.client);
  ASSERT_TRUE(run) << run.error().message;
  EXPECT_EQ(*run, 1u);
  // 2 MiB of payload; a header block of 12 bytes of frame,
  // "X-Event-Type: warehouse.price.set" (35) and "Nats-Msg-Id: b-big" (20).
  const char* kTooBig = "message of 2097219 bytes exceeds the bus's maximum payload of 1048576 bytes";
  struct Expect {
    const char* id;
    const char* reason_start;
  };
  for (const Expect& e : {Expect{"a-headers", "cannot encode/decode outbox headers: "},
                          Expect{"b-big", kTooBig}, Expect{"c-subject", "Invalid Subject"},
                          Expect{"d-text", "cache error: "}}) {
    auto row = live.f.row(e.id);
    EXPECT_EQ(row->state, "failed") << e.id;
    EXPECT_TRUE(row->reason && row->reason->starts_with(e.reason_start)) << e.id << ": " << row->reason.value_or("");
  }
  EXPECT_EQ(live.f.row("e-good")->state, "sent");
  auto stored = live.bus.read_stream();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].headers.at("Nats-Msg-Id"), "e-good");
}

TEST(Drain, ALargePayloadIsSentWholeFromItsFileAndTheRunSweepsTheFilesOfDoneRows) {
  LiveBus live;
  const std::string big(2 << 20, 'x');
  for (const char* id : {"a-big", "b-answered"}) {
    // Goes through outbox_insert because the test needs the payloads in files of their own, as the
    // count of two in the folder confirms.
    ASSERT_TRUE(outbox_insert(live.f.db(), id, "cmd.price.set", big, {}, kOutboxQueued, "warehouse.price.set", id));
  }
  // Answered while queued: done, though its file is still there.
  live.f.exec("UPDATE outbox SET state = 'applied' WHERE msg_id = 'b-answered'");
  const auto folder = live.f.dir() / "desk-cache.sqlite3-payloads";
  ASSERT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 2);

  auto run = flush_outbox(live.f.state(), *live.client);
  ASSERT_TRUE(run) << run.error().message;
  EXPECT_EQ(*run, 1u);
  auto stored = live.bus.read_stream();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].headers.at("Nats-Msg-Id"), "a-big");
  EXPECT_EQ(stored[0].data, big);
  EXPECT_EQ(live.f.row("a-big")->state, "sent");
  // Both files are gone: that of the row just sent and that of the row answered earlier, which
  // this run did not send.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 0);
}

TEST(Drain, RetryWakesTheTaskAndTheTaskEndsWithoutAClient) {
  LiveBus live;
  live.f.sign_in({});
  StoredRow parked = queued_row("m-1", at_second(1));
  // The state in which ten failed sends leave a row; a drain would pass it over until it is
  // retried.
  parked.state = "failed";
  parked.attempts = 10;
  parked.reason = "gave up";
  live.f.put_row(parked);

  // Runs the bare loop on a thread of its own, not the task class, so that the join at the end can
  // show the loop returning by itself.
  std::jthread task(outbox_retry_loop, live.f.handle());
  ASSERT_TRUE(command_retry(live.f.state(), "m-1"));
  // The retry announces the queue, then the drain that it woke.
  live.f.host().wait_for_events("bus://queue", 2);
  EXPECT_EQ(live.f.row("m-1")->state, "sent");
  EXPECT_EQ(live.bus.read_stream().size(), 1u);

  // The session ended and cleared its client: the next wake-up ends the task.
  live.remove();
  // The client has to be gone before the wake-up, because the loop finds out only when it wakes.
  // The join would wait forever if the loop went back to sleep.
  live.f.state().outbox_wake.notify();
  task.join();
}

TEST(Drain, StoppingTheTaskEndsItsWait) {
  LiveBus live;
  OutboxRetryTask task(live.f.handle());
  // Nothing has woken the task, so it can only be waiting here. The stop has to end that wait
  // without starting a drain, which would show as an event.
  task.stop();
  EXPECT_TRUE(live.f.host().events().empty());
}

}  // namespace
}  // namespace brovask
