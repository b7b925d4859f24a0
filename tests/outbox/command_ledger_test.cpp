/*
 * Tests the in-memory index that leads from an answer's correlation or causation id back to the
 * command it belongs to, and the events that tell the window about commands and the queue. The
 * index is filled either by recording a command or by rebuilding from the outbox rows. Each test
 * has its own fixture, whose state, database and recorded events the functions under test share.
 */
#include "outbox/command_ledger.h"

#include <gtest/gtest.h>

#include "outbox/outbox_store.h"
#include "outbox_fixture.h"

namespace brovask {
namespace {

using test::OutboxFixture;
using test::StoredRow;

// Only the id, the state and the correlation id matter to these tests; the rest is filler that
// makes a complete row. Without a correlation id the row can be found by its message id alone.
StoredRow row_in(std::string id, std::string state, std::optional<std::string> correlation) {
  StoredRow r;
  r.msg_id = std::move(id);
  r.subject = "cmd.price.set";
  r.payload = "{}";
  r.headers = "[]";
  r.created_at = "2026-01-01T00:00:00Z";
  r.state = std::move(state);
  r.topic = "warehouse.price.set";
  r.correlation_id = std::move(correlation);
  return r;
}

TEST(CommandLedger, FindsACommandByCorrelationThenByCausation) {
  OutboxFixture f;
  AppState& s = f.state();
  command_ledger_record(s, "m", std::string_view("c"));
  EXPECT_EQ(command_ledger_lookup(s, "c", std::nullopt), "m");
  // The message id is indexed too, so it is also found when it arrives as the correlation id.
  EXPECT_EQ(command_ledger_lookup(s, "m", std::nullopt), "m");
  EXPECT_EQ(command_ledger_lookup(s, std::nullopt, "m"), "m");
  // An unknown correlation id falls back to the causation id.
  EXPECT_EQ(command_ledger_lookup(s, "other", "m"), "m");
  EXPECT_EQ(command_ledger_lookup(s, "other", "nothing"), std::nullopt);
  EXPECT_EQ(command_ledger_lookup(s, std::nullopt, std::nullopt), std::nullopt);

  // Recorded again with another correlation id: both stay.
  command_ledger_record(s, "m", std::string_view("c2"));
  EXPECT_EQ(command_ledger_lookup(s, "c", std::nullopt), "m");
  EXPECT_EQ(command_ledger_lookup(s, "c2", std::nullopt), "m");

  command_ledger_record(s, "n", std::string_view("d"));
  // Forgetting removes the message id and both correlation ids recorded for it, and leaves the
  // other command alone.
  command_ledger_forget(s, "m");
  EXPECT_EQ(command_ledger_lookup(s, "c", "m"), std::nullopt);
  EXPECT_EQ(command_ledger_lookup(s, "c2", std::nullopt), std::nullopt);
  EXPECT_EQ(command_ledger_lookup(s, "d", std::nullopt), "n");
}

TEST(CommandLedger, RebuildIndexesEveryRowAnAnswerCanStillMove) {
  OutboxFixture f;
  f.put_row(row_in("m-queued", "queued", "c-queued"));
  f.put_row(row_in("m-sent", "sent", "c-sent"));
  f.put_row(row_in("m-applied", "applied", "c-applied"));
  f.put_row(row_in("m-failed", "failed", "c-failed"));
  f.put_row(row_in("m-rejected", "rejected", "c-rejected"));
  f.put_row(row_in("m-old", "queued", std::nullopt));
  ASSERT_TRUE(command_ledger_rebuild(f.state()));
  for (const char* id : {"queued", "sent", "applied", "failed"}) {
    EXPECT_EQ(command_ledger_lookup(f.state(), std::string("c-") + id, std::nullopt), std::string("m-") + id);
  }
  // A rejected row is left out altogether, so even its own message id finds nothing.
  EXPECT_EQ(command_ledger_lookup(f.state(), "c-rejected", "m-rejected"), std::nullopt);
  EXPECT_EQ(command_ledger_lookup(f.state(), std::nullopt, "m-old"), "m-old");
  // Queued, sent, applied and failed rows give two keys each, message id and correlation id, which
  // makes 8. The row without a correlation id adds one, hence 9.
  EXPECT_EQ(f.state().ledger_index.lock()->size(), 9u);
}

TEST(CommandLedger, RebuildReportsAFailedRead) {
  OutboxFixture f;
  f.exec("DROP TABLE outbox");
  auto r = command_ledger_rebuild(f.state());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().text().starts_with("cache error: "));
}

TEST(CommandEvents, CommandEventCarriesTheRowAsItNowStands) {
  OutboxFixture f;
  f.put_row(row_in("m-1", "queued", "c-1"));
  emit_command_event(f.state(), "m-1");
  // No such row, so no event: the single event counted below belongs to m-1.
  emit_command_event(f.state(), "m-gone");
  auto events = f.events("bus://command");
  ASSERT_EQ(events.size(), 1u);
  auto entry = outbox_entry_by_msg_id(f.db(), "m-1");
  EXPECT_EQ(events[0].payload, outbox_entry_json(**entry));
  EXPECT_EQ(events[0].payload["state"], "queued");
}

TEST(CommandEvents, QueueEventCountsPendingRowsAndFailuresNeverEscape) {
  OutboxFixture f;
  f.put_row(row_in("a", "queued", "c-a"));
  f.put_row(row_in("b", "queued", "c-b"));
  f.put_row(row_in("c", "failed", "c-c"));
  f.put_row(row_in("d", "sent", "c-d"));
  emit_queue_count(f.state());
  auto events = f.events("bus://queue");
  ASSERT_EQ(events.size(), 1u);
  // Two queued rows and one failed row count as pending; the sent one does not.
  EXPECT_EQ(events[0].payload, nlohmann::json(3));

  // A window that is gone and an unreadable outbox are logged, not raised.
  f.host().set_emit_fails(true);
  emit_queue_count(f.state());
  emit_command_event(f.state(), "a");
  f.host().set_emit_fails(false);
  f.exec("DROP TABLE outbox");
  emit_command_event(f.state(), "a");
  emit_queue_count(f.state());
  events = f.events("bus://queue");
  ASSERT_EQ(events.size(), 2u);
  // The failed emits left no event. With the table gone the count is still announced, as 0,
  // whereas a command event has no row to carry and is dropped.
  EXPECT_EQ(events[1].payload, nlohmann::json(0));
  EXPECT_EQ(f.events("bus://command").size(), 0u);
}

}  // namespace
}  // namespace brovask
