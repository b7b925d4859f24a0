/*
 * Checks the commands that list, retry and discard outbox rows, through their answers and their
 * side effects. Rows are put straight into the table by OutboxFixture, a command is run on the
 * fixture's state, and the test then compares the stored row, the events recorded by the headless
 * host, the wake signal and the command ledger. Retry and discard need a signed-in session, so
 * tests of their effects call sign_in first. A command that finds no suitable row still succeeds
 * with null and emits nothing.
 */
#include "outbox/outbox_commands.h"

#include <gtest/gtest.h>

#include "outbox/command_ledger.h"
#include "outbox/outbox_store.h"
#include "outbox_fixture.h"

namespace brovask {
namespace {

using test::OutboxFixture;
using test::StoredRow;

// Builds a row with 10 attempts, so a reset to 0 by a retry is visible. The correlation id follows
// from the message id, m-1 giving c-m-1, and only a failed row gets a reason.
StoredRow row_in(std::string id, std::string state, std::string created_at = "2026-01-01T00:00:00Z") {
  StoredRow r;
  r.msg_id = std::move(id);
  r.subject = "cmd.price.set";
  r.payload = "{}";
  r.headers = "[]";
  r.created_at = std::move(created_at);
  r.attempts = 10;
  r.state = std::move(state);
  r.topic = "warehouse.price.set";
  r.correlation_id = "c-" + r.msg_id;
  r.reason = r.state == "failed" ? std::optional<std::string>("gave up") : std::nullopt;
  r.updated_at = r.created_at;
  return r;
}

TEST(OutboxCommands, ListAnswersEntriesNewestFirst) {
  OutboxFixture f;
  EXPECT_EQ(to_json_text(*commands_list(f.state())), "[]");
  f.put_row(row_in("old", "sent", "2026-01-01T00:00:00Z"));
  f.put_row(row_in("new", "failed", "2026-01-02T00:00:00Z"));
  auto list = commands_list(f.state());
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  // The first star opens the Result and the second the optional row inside it, so a missing row
  // would not pass as a match.
  EXPECT_EQ((*list)[0], **outbox_entry_by_msg_id(f.db(), "new"));
  EXPECT_EQ((*list)[1].state, "sent");
  // The answer: each entry's text form, keys in their declared order.
  EXPECT_EQ(to_json_text(*list), "[" + outbox_entry_to_json((*list)[0]) + "," + outbox_entry_to_json((*list)[1]) + "]");

  // Without its table the next statement must fail, which forces the error path.
  f.exec("DROP TABLE outbox");
  auto failed = commands_list(f.state());
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().message.starts_with("cache error: "));
}

TEST(OutboxCommands, RetryAndDiscardNeedASignedInSession) {
  OutboxFixture f;
  // The row is one that both commands would accept, so the missing session is the sole ground for
  // their errors.
  f.put_row(row_in("m-1", "failed"));
  EXPECT_EQ(command_retry(f.state(), "m-1").error().message, "not signed in");
  EXPECT_EQ(command_discard(f.state(), "m-1").error().message, "not signed in");
  EXPECT_EQ(f.row("m-1")->state, "failed");
  EXPECT_TRUE(f.host().events().empty());
}

TEST(OutboxCommands, RetryQueuesAParkedCommandAgainAndWakesTheDrain) {
  OutboxFixture f;
  // An empty permission set is enough here: the commands ask for a session, not for a particular
  // permission.
  f.sign_in({});
  f.put_row(row_in("m-1", "failed"));
  f.put_row(row_in("m-2", "queued"));
  auto r = command_retry(f.state(), "m-1");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, nlohmann::json(nullptr));
  auto row = f.row("m-1");
  EXPECT_EQ(row->state, "queued");
  EXPECT_EQ(row->attempts, 0);
  EXPECT_EQ(row->reason, std::nullopt);
  EXPECT_EQ(row->payload, "{}");

  auto events = f.host().events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "bus://command");
  // The row is read after the retry, so the event must carry the new state and attempts, not those
  // from before.
  EXPECT_EQ(events[0].payload, outbox_entry_json(**outbox_entry_by_msg_id(f.db(), "m-1")));
  EXPECT_EQ(events[1].name, "bus://queue");
  // The count covers both pending rows: m-1, now queued again, and m-2.
  EXPECT_EQ(events[1].payload, nlohmann::json(2));
  EXPECT_TRUE(f.state().outbox_wake.try_take());
  // The answer to the retried command still finds it.
  EXPECT_EQ(command_ledger_lookup(f.state(), "c-m-1", std::nullopt), "m-1");
}

TEST(OutboxCommands, RetryLeavesEveryOtherRowAlone) {
  OutboxFixture f;
  f.sign_in({});
  for (const char* state : {"queued", "sent", "applied", "rejected"}) f.put_row(row_in(state, state));
  f.put_row(row_in("m-1", "failed"));
  // The last two ids differ from m-1 by a single space. Ids are compared exactly, so neither may
  // touch the failed row.
  for (const char* id : {"queued", "sent", "applied", "rejected", "unknown", " m-1", "m-1 "}) {
    auto r = command_retry(f.state(), id);
    ASSERT_TRUE(r) << id;
    EXPECT_EQ(*r, nlohmann::json(nullptr));
  }
  EXPECT_EQ(f.row("queued")->attempts, 10);
  EXPECT_EQ(f.row("m-1")->state, "failed");
  EXPECT_TRUE(f.host().events().empty());
  EXPECT_FALSE(f.state().outbox_wake.try_take());
}

TEST(OutboxCommands, DiscardDeletesOnlyPendingRowsAndForgetsThem) {
  OutboxFixture f;
  f.sign_in({});
  for (const char* state : {"queued", "failed", "sent", "applied", "rejected"}) {
    f.put_row(row_in(state, state));
    // The ledger is filled by hand, since put_row does not touch it; the checks below need an
    // entry that can be forgotten or kept.
    command_ledger_record(f.state(), state, "c-" + std::string(state));
  }
  ASSERT_TRUE(command_discard(f.state(), "queued"));
  auto events = f.host().events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "bus://command");
  // The row is gone by now, so the event holds just the id and the state "discarded", which is no
  // stored state.
  EXPECT_EQ(events[0].payload, (nlohmann::json{{"id", "queued"}, {"state", "discarded"}}));
  EXPECT_EQ(events[1].name, "bus://queue");
  // The failed row still counts as pending; discarding it next brings the number to 0.
  EXPECT_EQ(events[1].payload, nlohmann::json(1));
  EXPECT_FALSE(f.row("queued"));
  EXPECT_EQ(command_ledger_lookup(f.state(), "c-queued", "queued"), std::nullopt);

  ASSERT_TRUE(command_discard(f.state(), "failed"));
  EXPECT_FALSE(f.row("failed"));
  EXPECT_EQ(f.host().events_named("bus://queue").back().payload, nlohmann::json(0));
  // Clearing the record here lets the check after the loop speak for the ineffective discards
  // alone.
  f.host().clear_events();

  for (const char* id : {"sent", "applied", "rejected", "unknown", " sent"}) {
    auto r = command_discard(f.state(), id);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, nlohmann::json(nullptr));
  }
  EXPECT_EQ(f.rows().size(), 3u);
  EXPECT_TRUE(f.host().events().empty());
  EXPECT_EQ(command_ledger_lookup(f.state(), "c-sent", std::nullopt), "sent");
}

TEST(OutboxCommands, FailuresAnswerTheCacheErrorText) {
  OutboxFixture f;
  f.sign_in({});
  f.exec("DROP TABLE outbox");
  // The session is in place, so the error comes from the missing table and not from the sign-in
  // check.
  EXPECT_TRUE(command_retry(f.state(), "m-1").error().message.starts_with("cache error: "));
  EXPECT_TRUE(command_discard(f.state(), "m-1").error().message.starts_with("cache error: "));
  EXPECT_TRUE(f.host().events().empty());
}

}  // namespace
}  // namespace brovask
