/*
 * Tests the outbox table's functions directly: inserting, moving a row between states, listing,
 * batching for sending, and the text forms of entries and times. Rows come either from
 * outbox_insert or, where a given state or a damaged value is needed, from the fixture's put_row
 * and exec. States run from queued to sent and on to applied or rejected, with failed as the
 * parked state that can be queued again. Queued and failed count as pending, and these two alone
 * keep a payload. Many functions answer a Result around a bool or an optional, where an empty or
 * false inside means no matching row, not an error.
 */
#include "outbox/outbox_store.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "caches/cache_file.h"
#include "outbox_fixture.h"

namespace brovask {
namespace {

using test::OutboxFixture;
using test::StoredRow;

// The order counts: the insert test compares the stored JSON text, which lists the pairs in this
// order.
const HeaderList kHeaders = {{"X-Event-Type", "warehouse.price.set"},
                             {"X-Event-Version", "1"},
                             {"X-Event-Source", "desktop-app"},
                             {"X-Event-Tags", "desktop"},
                             {"X-Correlation-Id", "c-1"}};

// Builds a row in a valid shape for its state, with attempts left at 0 and both times equal.
StoredRow stored(std::string id, std::string state, std::string created_at = "2026-01-01T00:00:00Z") {
  StoredRow r;
  r.msg_id = std::move(id);
  r.subject = "cmd.price.set";
  // Only pending rows get a payload, as the store would leave them. This reads state before it is
  // moved from three lines below.
  r.payload = state == "queued" || state == "failed" ? "{\"id\":1}" : "";
  r.headers = "[]";
  r.created_at = created_at;
  r.state = std::move(state);
  r.topic = "warehouse.price.set";
  r.correlation_id = "c-" + r.msg_id;
  r.updated_at = created_at;
  return r;
}

TEST(OutboxStore, InsertKeepsThePayloadOnlyForQueuedRows) {
  OutboxFixture f;
  ASSERT_TRUE(outbox_insert(f.db(), "m-q", "cmd.price.set", "{\"a\":1}", kHeaders, kOutboxQueued,
                            "warehouse.price.set", "c-1"));
  ASSERT_TRUE(outbox_insert(f.db(), "m-s", "cmd.price.set", "{\"a\":1}", kHeaders, kOutboxSent,
                            "warehouse.price.set", std::nullopt));
  auto q = f.row("m-q");
  auto s = f.row("m-s");
  ASSERT_TRUE(q && s);
  EXPECT_EQ(q->payload, "{\"a\":1}");
  EXPECT_EQ(s->payload, "");
  EXPECT_EQ(q->state, "queued");
  EXPECT_EQ(s->state, "sent");
  // A new row carries one time in both columns, so the two can be compared for equality without
  // knowing the clock.
  EXPECT_EQ(q->created_at, q->updated_at.value_or(""));
  EXPECT_EQ(q->attempts, 0);
  EXPECT_EQ(q->correlation_id, "c-1");
  EXPECT_EQ(s->correlation_id, std::nullopt);
  EXPECT_EQ(q->headers,
            "[[\"X-Event-Type\",\"warehouse.price.set\"],[\"X-Event-Version\",\"1\"],[\"X-Event-Source\","
            "\"desktop-app\"],[\"X-Event-Tags\",\"desktop\"],[\"X-Correlation-Id\",\"c-1\"]]");
}

TEST(OutboxStore, APendingPayloadIsStillThereAfterTheCacheIsOpenedAgain) {
  OutboxFixture f;
  // One short and one longer payload, so that the result does not hang on how a single size is
  // stored.
  for (std::size_t size : {std::size_t{40}, std::size_t{4000}}) {
    const std::string id = "m-" + std::to_string(size);
    ASSERT_TRUE(outbox_insert(f.db(), id, "cmd.a", std::string(size, 'p'), {}, kOutboxQueued, "t", std::nullopt));
  }
  // The second open reads the file through a new handle while the fixture's own is still open, so
  // the payloads must have been committed.
  auto again = cache_open_migrate(f.dir() / "desk-cache.sqlite3");
  ASSERT_TRUE(again) << again.error().text();
  auto batch = outbox_queued_batch(**again);
  ASSERT_TRUE(batch && batch->size() == 2u);
  for (const QueuedMessage& m : *batch) {
    EXPECT_EQ(m.payload, std::string(m.msg_id == "m-40" ? 40 : 4000, 'p')) << m.msg_id;
  }
}

// What a sent command carried is not left readable in the cache file's free
// space, wherever its payload stood.
TEST(OutboxStore, ASentPayloadLeavesNoTraceInTheCacheFile) {
  for (std::size_t size : {std::size_t{300}, std::size_t{6000}, std::size_t{300'000}}) {
    OutboxFixture f;
    const std::string marker = "secret-price-list-";
    std::string payload;
    while (payload.size() < size) payload += marker + std::to_string(payload.size());
    ASSERT_TRUE(outbox_insert(f.db(), "m-1", "cmd.a", payload, {}, kOutboxQueued, "t", std::nullopt));
    // The checkpoint moves the payload from the write-ahead log into the main file. Without it the
    // text might never have reached the main file, and the search below would prove less.
    ASSERT_TRUE(f.db().exec("PRAGMA wal_checkpoint(TRUNCATE)"));
    ASSERT_TRUE(outbox_mark_sent(f.db(), "m-1"));
    // This second checkpoint brings the effect of the mark into the main file and cuts the log to
    // zero length, so older pages are not left there.
    ASSERT_TRUE(f.db().exec("PRAGMA wal_checkpoint(TRUNCATE)"));
    std::string bytes;
    for (const char* name : {"desk-cache.sqlite3", "desk-cache.sqlite3-wal"}) {
      // A log file that does not exist simply adds no bytes, because a stream that failed to open
      // reads as empty.
      std::ifstream in(f.dir() / name, std::ios::binary);
      bytes += std::string(std::istreambuf_iterator<char>(in), {});
    }
    EXPECT_EQ(bytes.find(marker), std::string::npos) << size;
  }
}

TEST(OutboxStore, InsertOfAKnownMessageIdChangesNothingAndSucceeds) {
  OutboxFixture f;
  ASSERT_TRUE(outbox_insert(f.db(), "m-1", "cmd.a", "one", {}, kOutboxSent, "t.one", "c-1"));
  const auto before = f.row("m-1");
  // Every argument but the id differs from the first call. Were the row replaced, a command
  // already sent would be queued and sent again.
  ASSERT_TRUE(outbox_insert(f.db(), "m-1", "cmd.b", "two", kHeaders, kOutboxQueued, "t.two", "c-2"));
  const auto after = f.row("m-1");
  ASSERT_TRUE(before && after);
  EXPECT_EQ(after->state, "sent");
  EXPECT_EQ(after->payload, "");
  EXPECT_EQ(after->subject, "cmd.a");
  EXPECT_EQ(after->created_at, before->created_at);
  EXPECT_EQ(f.rows().size(), 1u);
}

// The mark of a known row takes it only while every entry column still holds
// what the caller says, and then answers with the row exactly as a read of
// it would; any difference leaves the row as it was.
TEST(OutboxStore, MarkSentIfUnchangedTakesOnlyTheRowAsTheCallerKnowsIt) {
  // Each case alters one field of the entry through a plain function pointer, which works because
  // the lambdas capture nothing.
  struct Case {
    const char* what;
    void (*differ)(OutboxEntry&);
  };
  const Case cases[] = {
      {"exact", [](OutboxEntry&) {}},
      {"correlation id", [](OutboxEntry& e) { e.correlation_id = "c-other"; }},
      {"no correlation id", [](OutboxEntry& e) { e.correlation_id.reset(); }},
      {"topic", [](OutboxEntry& e) { e.topic = "warehouse.price.other"; }},
      {"reason", [](OutboxEntry& e) { e.reason = "why"; }},
      {"created at", [](OutboxEntry& e) { e.created_at = "2026-01-01T00:00:01Z"; }},
      {"updated at", [](OutboxEntry& e) { e.updated_at.reset(); }},
      {"attempts", [](OutboxEntry& e) { e.attempts = 1; }},
      {"state", [](OutboxEntry& e) { e.state = "failed"; }},
      {"message id", [](OutboxEntry& e) { e.id += "-other"; }},
      {"unreadable text", [](OutboxEntry& e) { e.topic = "\xff"; }},
  };
  // The cases share one database, and the counter gives each its own row, m-0, m-1 and so on, so
  // an earlier mark cannot affect a later case.
  OutboxFixture f;
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string id = "m-" + std::to_string(n++);
    f.put_row(stored(id, "queued"));
    auto expected = outbox_entry_by_msg_id(f.db(), id);
    ASSERT_TRUE(expected && *expected);
    // Only the caller's copy is altered; the stored row stays as expected describes it. So a
    // mismatch comes from what the caller claims, not from a change in the table.
    OutboxEntry known = **expected;
    c.differ(known);
    auto marked = outbox_mark_sent_if_unchanged(f.db(), known);
    // A mismatch is still a successful call, with an empty optional inside. That holds for the
    // topic that is not valid UTF-8 as well, which must not turn into an error.
    ASSERT_TRUE(marked) << marked.error().text();
    auto after = outbox_entry_by_msg_id(f.db(), id);
    ASSERT_TRUE(after && *after);
    if (std::string_view(c.what) == "exact") {
      ASSERT_TRUE(*marked);
      // The returned entry equals a fresh read, updated time included, so a caller can use it
      // without reading the row again.
      EXPECT_EQ(**marked, **after);
      EXPECT_EQ((*after)->state, "sent");
      EXPECT_EQ(f.row(id)->payload, "");
    } else {
      EXPECT_FALSE(*marked);
      EXPECT_EQ(**after, **expected);
    }
  }
  // A row that an answer moved is left alone.
  f.put_row(stored("m-applied", "applied"));
  OutboxEntry applied = **outbox_entry_by_msg_id(f.db(), "m-applied");
  // The claim is queued while the row is applied, and every other field agrees, so the state
  // comparison alone must stop the mark. Otherwise an answered command would fall back to sent.
  applied.state = "queued";
  auto marked = outbox_mark_sent_if_unchanged(f.db(), applied);
  ASSERT_TRUE(marked);
  EXPECT_FALSE(*marked);
  EXPECT_EQ(f.row("m-applied")->state, "applied");
}

// Every store transition, from every stored state.
TEST(OutboxStore, TransitionTable) {
  // The names stand for the store functions called in the switch below. Their order shows up in
  // the trace text as a number, so "2 from queued" is MarkSent.
  enum class Op { Requeue, Discard, MarkSent, Park, RemoveUnacknowledged, FailUnacknowledged };
  struct Case {
    Op op;
    const char* from;
    bool changed;
    const char* to;  // nullptr: the row is gone
  };
  // Sent rows are moved by an answer that never came, pending ones by the user or the sender.
  // Applied and rejected are final: no operation listed here changes them.
  const Case cases[] = {
      {Op::Requeue, "failed", true, "queued"},      {Op::Requeue, "queued", false, "queued"},
      {Op::Requeue, "sent", false, "sent"},         {Op::Requeue, "applied", false, "applied"},
      {Op::Requeue, "rejected", false, "rejected"}, {Op::Discard, "queued", true, nullptr},
      {Op::Discard, "failed", true, nullptr},       {Op::Discard, "sent", false, "sent"},
      {Op::Discard, "applied", false, "applied"},   {Op::Discard, "rejected", false, "rejected"},
      {Op::MarkSent, "queued", true, "sent"},       {Op::MarkSent, "applied", false, "applied"},
      {Op::MarkSent, "rejected", false, "rejected"}, {Op::MarkSent, "failed", false, "failed"},
      {Op::Park, "queued", true, "failed"},         {Op::Park, "sent", false, "sent"},
      {Op::Park, "applied", false, "applied"},      {Op::RemoveUnacknowledged, "sent", true, nullptr},
      {Op::RemoveUnacknowledged, "applied", false, "applied"},
      {Op::FailUnacknowledged, "sent", true, "failed"},
      {Op::FailUnacknowledged, "rejected", false, "rejected"},
  };
  OutboxFixture f;
  int n = 0;
  for (const auto& c : cases) {
    const std::string id = "m-" + std::to_string(n++);
    StoredRow r = stored(id, c.from);
    // A count other than 0 makes the reset by Requeue visible.
    r.attempts = 4;
    r.reason = std::string(c.from) == "failed" || std::string(c.from) == "rejected"
                   ? std::optional<std::string>("why")
                   : std::nullopt;
    f.put_row(r);
    bool changed = false;
    switch (c.op) {
      case Op::Requeue: changed = *outbox_requeue_failed(f.db(), id); break;
      case Op::Discard: changed = *outbox_discard(f.db(), id); break;
      // This function reports no flag, so the change is worked out from the stored state. That
      // would miss a mark of a row already sent, and the table has no such case.
      case Op::MarkSent: ASSERT_TRUE(outbox_mark_sent(f.db(), id)); changed = f.row(id)->state != c.from; break;
      case Op::Park: changed = *outbox_park(f.db(), id, "send failed"); break;
      case Op::RemoveUnacknowledged: changed = *outbox_remove_unacknowledged(f.db(), id); break;
      case Op::FailUnacknowledged: changed = *outbox_fail_unacknowledged(f.db(), id, "no answer"); break;
    }
    SCOPED_TRACE(std::to_string(static_cast<int>(c.op)) + " from " + c.from);
    EXPECT_EQ(changed, c.changed);
    auto after = f.row(id);
    // A stored payload stays only beside a pending row.
    const bool pending = after && (after->state == "queued" || after->state == "failed");
    // A row that ends as failed need not have a payload: FailUnacknowledged starts from sent,
    // whose payload is already gone, so 0 is expected there. Parking a queued row keeps its
    // payload and gives 1.
    EXPECT_EQ(f.payload_rows(id), pending && !r.payload.empty() ? 1 : 0);
    if (c.to == nullptr) {
      EXPECT_FALSE(after);
      continue;
    }
    ASSERT_TRUE(after);
    EXPECT_EQ(after->state, c.to);
    if (!c.changed) {
      // An operation that does not apply must not even touch the update time, or the row would
      // look recently changed.
      EXPECT_EQ(after->updated_at, r.updated_at);
      EXPECT_EQ(after->payload, r.payload);
      continue;
    }
    // The row started with a fixed time, so any change made now has to give a different one.
    EXPECT_NE(after->updated_at, r.updated_at);
    if (c.op == Op::Requeue) {
      EXPECT_EQ(after->attempts, 0);
      EXPECT_EQ(after->reason, std::nullopt);
      // Requeue must keep the payload, because it is what will be sent on the next attempt.
      EXPECT_EQ(after->payload, r.payload);
    }
    if (c.op == Op::MarkSent) EXPECT_EQ(after->payload, "");
    if (c.op == Op::Park) {
      EXPECT_EQ(after->reason, "send failed");
      EXPECT_EQ(after->payload, r.payload);
    }
    if (c.op == Op::FailUnacknowledged) EXPECT_EQ(after->reason, "no answer");
  }
}

TEST(OutboxStore, UnknownIdsChangeNothing) {
  OutboxFixture f;
  f.put_row(stored("m-1", "failed"));
  EXPECT_FALSE(*outbox_requeue_failed(f.db(), "m-2"));
  // The ids with a stray space show that no trimming takes place in either function.
  EXPECT_FALSE(*outbox_requeue_failed(f.db(), " m-1"));
  EXPECT_FALSE(*outbox_discard(f.db(), "m-1 "));
  // An unknown id is a successful read with nothing in it, so callers can tell it from a failed
  // statement.
  EXPECT_EQ(*outbox_entry_by_msg_id(f.db(), "m-2"), std::nullopt);
  EXPECT_EQ(f.row("m-1")->state, "failed");
}

TEST(OutboxStore, PendingCountCountsQueuedAndFailedRows) {
  OutboxFixture f;
  EXPECT_EQ(*outbox_pending_count(f.db()), 0u);
  const char* states[] = {"queued", "queued", "failed", "sent", "applied", "rejected"};
  int i = 0;
  for (const char* s : states) f.put_row(stored("m-" + std::to_string(i++), s));
  // Two queued rows and one failed row make 3; the other three are no longer waiting for anything
  // to be sent.
  EXPECT_EQ(*outbox_pending_count(f.db()), 3u);
}

TEST(OutboxStore, EntryJsonKeepsItsKeyOrderAndWritesAbsentValuesAsNull) {
  OutboxEntry e{"m-1", std::nullopt, "warehouse.price.set", "queued", std::nullopt, "2026-01-01T00:00:00Z",
                std::nullopt, 3};
  // The text is compared as a whole because nlohmann::json sorts object keys by default, and a
  // comparison of parsed values would not notice a changed order.
  EXPECT_EQ(outbox_entry_to_json(e),
            "{\"id\":\"m-1\",\"correlationId\":null,\"topic\":\"warehouse.price.set\",\"state\":\"queued\","
            "\"reason\":null,\"createdAt\":\"2026-01-01T00:00:00Z\",\"updatedAt\":null,\"attempts\":3}");
  e.correlation_id = "c-1";
  e.reason = "why";
  e.updated_at = "2026-01-01T00:00:01.25Z";
  const auto value = outbox_entry_json(e);
  // Ties the two forms together: the JSON value and the parsed text must agree in every key and
  // value.
  EXPECT_EQ(value, nlohmann::json::parse(outbox_entry_to_json(e)));
  EXPECT_EQ(value.size(), 8u);
}

TEST(OutboxStore, EntryReadFailsOnAStoredValueOfTheWrongType) {
  OutboxFixture f;
  // SQLite keeps text that is not a number as text, so 'many' is stored as it stands and the fault
  // appears when the row is read.
  f.exec("INSERT INTO outbox (msg_id, subject, payload, headers, created_at, attempts, state, topic) "
         "VALUES ('m-1', 's', x'', '[]', '2026-01-01T00:00:00Z', 'many', 'queued', 't')");
  auto entry = outbox_entry_by_msg_id(f.db(), "m-1");
  ASSERT_FALSE(entry);
  EXPECT_TRUE(entry.error().is_sqlite());
  EXPECT_TRUE(entry.error().text().starts_with("cache error: ")) << entry.error().text();
}

TEST(OutboxStore, ListGivesTheNewestHundredWithTiesInMessageIdOrder) {
  OutboxFixture f;
  const char* states[] = {"queued", "sent", "applied", "rejected", "failed"};
  for (int i = 0; i < 150; ++i) {
    char created[32];
    // The counter becomes minutes and seconds, so 149 gives 00:02:29. The fixed width makes the
    // order of the texts the order of the times.
    std::snprintf(created, sizeof created, "2026-01-01T00:%02d:%02dZ", i / 60, i % 60);
    f.put_row(stored("m-" + std::to_string(1000 + i), states[i % 5], created));
  }
  // Two rows at the newest time: ascending message id.
  f.put_row(stored("z-2", "sent", "2026-01-01T01:00:00Z"));
  // z-2 went in first, so finding z-1 in front shows that ties follow the message id and not the
  // order of insertion.
  f.put_row(stored("z-1", "sent", "2026-01-01T01:00:00Z"));
  auto list = outbox_list(f.db());
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 100u);
  EXPECT_EQ((*list)[0].id, "z-1");
  EXPECT_EQ((*list)[1].id, "z-2");
  EXPECT_EQ((*list)[2].id, "m-1149");
  // The two z rows take the first places, which leaves 98 for the others: m-1149 down to m-1052.
  // Their states do not matter, since the list takes all five.
  EXPECT_EQ((*list)[99].id, "m-1052");
  // m-1149 was made with i = 149, and 149 % 5 = 4 picks "failed".
  EXPECT_EQ((*list)[2].state, "failed");
}

TEST(OutboxStore, QueuedBatchIsOldestFirstAndCarriesTheDefectsOfUnreadableRows) {
  OutboxFixture f;
  // By id alone a-late would stand between a and b; its later time must put it after both.
  StoredRow later = stored("a-late", "queued", "2026-01-01T00:00:02Z");
  StoredRow tie_b = stored("b", "queued", "2026-01-01T00:00:01Z");
  StoredRow tie_a = stored("a", "queued", "2026-01-01T00:00:01Z");
  tie_a.headers = "[[\"X-Event-Type\",\"warehouse.price.set\"]]";
  StoredRow bad_headers = stored("c-bad", "queued", "2026-01-01T00:00:03Z");
  // This is valid JSON of the wrong shape, a pair with one element, while the next row is not JSON
  // at all. Both must give the same kind of defect.
  bad_headers.headers = "[[\"X-Event-Type\"]]";
  StoredRow not_json = stored("d-bad", "queued", "2026-01-01T00:00:04Z");
  not_json.headers = "{oops";
  f.put_row(later);
  f.put_row(tie_b);
  f.put_row(tie_a);
  f.put_row(bad_headers);
  f.put_row(not_json);
  // The oldest row of all, but already sent, so the batch has to leave it out.
  f.put_row(stored("sent", "sent", "2026-01-01T00:00:00Z"));
  // The payload is text where a blob is expected, which put_row could not write. It is the defect
  // that comes from reading a column, not from decoding headers.
  f.exec("INSERT INTO outbox (msg_id, subject, payload, headers, created_at, state) "
         "VALUES ('e-text', 's', 'not a blob', '[]', '2026-01-01T00:00:05Z', 'queued')");

  auto batch = outbox_queued_batch(f.db());
  ASSERT_TRUE(batch);
  // Seven rows were stored and one is sent, leaving 6. Unreadable rows stay in the batch with a
  // defect instead of making the whole read fail, so one bad row cannot block the good ones.
  ASSERT_EQ(batch->size(), 6u);
  EXPECT_EQ((*batch)[0].msg_id, "a");
  EXPECT_EQ((*batch)[1].msg_id, "b");
  EXPECT_EQ((*batch)[2].msg_id, "a-late");
  EXPECT_EQ((*batch)[0].headers, (HeaderList{{"X-Event-Type", "warehouse.price.set"}}));
  EXPECT_EQ((*batch)[0].payload, "{\"id\":1}");
  EXPECT_FALSE((*batch)[0].defect);
  ASSERT_TRUE((*batch)[3].defect);
  EXPECT_TRUE((*batch)[3].defect->starts_with("cannot encode/decode outbox headers: ")) << *(*batch)[3].defect;
  ASSERT_TRUE((*batch)[4].defect);
  EXPECT_TRUE((*batch)[4].defect->starts_with("cannot encode/decode outbox headers: ")) << *(*batch)[4].defect;
  ASSERT_TRUE((*batch)[5].defect);
  EXPECT_TRUE((*batch)[5].defect->starts_with("cache error: ")) << *(*batch)[5].defect;
}

TEST(OutboxStore, AFailedStatementIsTheSqliteVariant) {
  OutboxFixture f;
  f.exec("DROP TABLE outbox");
  auto count = outbox_pending_count(f.db());
  ASSERT_FALSE(count);
  EXPECT_TRUE(count.error().text().starts_with("cache error: ")) << count.error().text();
  // The error text must still name the table, which shows that SQLite's own message is kept behind
  // the prefix.
  EXPECT_NE(count.error().text().find("outbox"), std::string::npos);
}

TEST(OutboxStore, TimeTextIsUtcWithTrimmedFraction) {
  const std::string t = outbox_now();
  // A time without a fraction, such as 2026-01-01T00:00:00Z, has 20 characters, which is the
  // shortest form allowed.
  ASSERT_GE(t.size(), 20u) << t;
  EXPECT_EQ(t[4], '-');
  EXPECT_EQ(t[10], 'T');
  EXPECT_EQ(t.back(), 'Z');
  if (t.size() > 20) {
    EXPECT_EQ(t[19], '.');
    // The character before Z is the last digit of the fraction, so it may not be 0: a quarter
    // second is written .25 and not .250.
    EXPECT_NE(t[t.size() - 2], '0') << t;
    // With a point and at most nine digits the length is 20 + 1 + 9 = 30.
    EXPECT_LE(t.size(), 30u);
  }
}

}  // namespace
}  // namespace brovask
