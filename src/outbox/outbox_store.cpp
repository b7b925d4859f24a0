/*
 * Keeps outbox rows in SQLite and moves them between states with single conditional statements. A
 * row enters through outbox_insert_at, is picked up by outbox_queued_batch, gets a payload kept in
 * a file from outbox_load_payload, and then is marked sent or has its failure counted and is
 * parked. Updates that change a state name the state they start from in their WHERE clause, so a
 * row that moved meanwhile is left alone and the changed row count tells the caller. Payload files
 * lie outside SQLite's transactions, so they are written before the row commits and removed after
 * it has left the pending states.
 */
#include "outbox/outbox_store.h"

#include "base/json_writer.h"
#include "base/time_text.h"
#include "base/unicode.h"
#include "outbox/payload_file.h"

namespace brovask {
namespace {

// A pending row's payload stands in the row when it is small (the row then
// fills one page of the file), else in outbox_payloads, which the schema's
// triggers clear when the row leaves the pending states or goes, or in a file
// of its own (payload_file.h). Every other row keeps an empty payload.
constexpr std::size_t kInRowPayloadMax = 2048;
// ?4 fills both created_at and updated_at, so a new row starts with equal times. On a known msg_id
// nothing is written and the changed row count is 0, which outbox_insert_at relies on.
constexpr std::string_view kInsert =
    "INSERT INTO outbox (msg_id, subject, payload, headers, created_at, state, topic, correlation_id, updated_at)\n"
    "             VALUES (?1, ?2, ?8, ?3, ?4, ?5, ?6, ?7, ?4)\n"
    "             ON CONFLICT (msg_id) DO NOTHING";
// Replaces a payload that still stands under this id, so the new row cannot be sent with old
// bytes.
constexpr std::string_view kInsertPayload =
    "INSERT INTO outbox_payloads (msg_id, payload) VALUES (?1, ?2)"
    " ON CONFLICT (msg_id) DO UPDATE SET payload = excluded.payload";
constexpr std::string_view kEntryById =
    "SELECT msg_id, correlation_id, topic, state, reason, created_at, updated_at, attempts FROM outbox"
    " WHERE msg_id = ?1";
// attempts returns to 0, so the next failed send counts as 1 again.
constexpr std::string_view kRequeueFailed =
    "UPDATE outbox SET state = 'queued', reason = NULL, attempts = 0, updated_at = ?2 WHERE msg_id = ?1 AND state = "
    "'failed'";
constexpr std::string_view kPendingCount = "SELECT COUNT(*) FROM outbox WHERE state IN ('queued', 'failed')";
constexpr std::string_view kList =
    "SELECT msg_id, correlation_id, topic, state, reason, created_at, updated_at, attempts FROM outbox"
    " ORDER BY created_at DESC, msg_id LIMIT ?1";
constexpr std::string_view kDiscard = "DELETE FROM outbox WHERE msg_id = ?1 AND state IN ('queued', 'failed')";
// A row in outbox_payloads wins over the in-row payload. A payload kept in a file shows up here as
// the row's own empty blob.
constexpr std::string_view kQueuedBatch =
    "SELECT o.msg_id AS msg_id, o.subject AS subject, COALESCE(p.payload, o.payload) AS payload, o.headers AS headers"
    " FROM outbox o"
    " LEFT JOIN outbox_payloads p ON p.msg_id = o.msg_id"
    " WHERE o.state = 'queued' ORDER BY o.created_at, o.msg_id LIMIT ?1";
constexpr std::string_view kMarkSent =
    "UPDATE outbox SET state = 'sent', payload = x'', updated_at = ?2 WHERE msg_id = ?1 AND state = 'queued'";
// Matches only a row that still reads as the caller's entry of it.
constexpr std::string_view kMarkSentIfUnchanged =
    "UPDATE outbox SET state = 'sent', payload = x'', updated_at = ?2 WHERE msg_id = ?1 AND state = 'queued'"
    " AND correlation_id IS ?3 AND topic = ?4 AND reason IS ?5 AND created_at = ?6 AND updated_at IS ?7"
    " AND attempts = ?8";
constexpr std::string_view kRowExists = "SELECT 1 FROM outbox WHERE msg_id = ?1";
// Leaves state and updated_at as they are; the raised count alone makes kMarkSentIfUnchanged miss
// an entry read earlier.
constexpr std::string_view kCountFailure = "UPDATE outbox SET attempts = attempts + 1 WHERE msg_id = ?1";
constexpr std::string_view kReadAttempts = "SELECT attempts FROM outbox WHERE msg_id = ?1";
constexpr std::string_view kPark =
    "UPDATE outbox SET state = 'failed', reason = ?2, updated_at = ?3 WHERE msg_id = ?1 AND state = 'queued'";
// Both statements for unacknowledged rows demand state 'sent', so a row that an answer has already
// moved to "applied" or "rejected" stays.
constexpr std::string_view kRemoveUnacknowledged = "DELETE FROM outbox WHERE msg_id = ?1 AND state = 'sent'";
constexpr std::string_view kFailUnacknowledged =
    "UPDATE outbox SET state = 'failed', reason = ?2, updated_at = ?3 WHERE msg_id = ?1 AND state = 'sent'";
// Leaves out 'rejected', the one stored state that is not loaded into the ledger.
constexpr std::string_view kLedgerRows =
    "SELECT msg_id, correlation_id FROM outbox WHERE state IN ('queued', 'sent', 'applied', 'failed')";

// Makes the payload bind as a blob instead of a text; outbox_queued_batch treats any other storage
// class as a defect. The span only borrows the bytes.
std::span<const std::byte> as_bytes(std::string_view s) {
  return {reinterpret_cast<const std::byte*>(s.data()), s.size()};
}

// Runs a statement that changes rows; the number of rows it changed. The
// arguments outlive the statement's run, so their texts are bound in place.
template <class... A>
CacheResult<std::int64_t> change(Database& db, std::string_view sql, const A&... args) {
  // In-place binding needs the arguments alive until run() returns. A temporary such as
  // outbox_now() in the call qualifies, as it lives to the end of the caller's full expression.
  auto st = db.prepare_cached(sql);
  if (!st) return cache_fail(st.error());
  if (auto b = st->bind_all_in_place(args...); !b) return cache_fail(b.error());
  if (auto r = st->run(); !r) return cache_fail(r.error());
  // Read right after the run, before another statement on this connection can replace the count.
  return db.changes();
}

// The payload file of a row that has just left the pending states. Inside a
// caller's transaction the change may still be rolled back: the sweep takes
// the file once no pending row stands for it.
void drop_payload_file(Database& db, std::string_view msg_id) {
  // Removing a file cannot be rolled back. Were it done inside the transaction, a rollback would
  // bring back a pending row whose payload is gone.
  if (db.in_transaction()) return;
  if (auto file = payload_file_for(db, msg_id)) payload_file_remove(*file);
}

CacheResult<bool> row_exists(Database& db, std::string_view msg_id) {
  auto st = db.prepare_cached(kRowExists);
  if (!st) return cache_fail(st.error());
  if (auto b = st->bind_all(msg_id); !b) return cache_fail(b.error());
  auto row = st->step();
  if (!row) return cache_fail(row.error());
  // step() answers true when it stands on a row, which here is the whole question.
  return *row;
}

// A large payload's file, written before its row commits and removed again
// unless the row took it.
class NewPayloadFile {
 public:
  explicit NewPayloadFile(std::optional<PayloadFile> file) : file_(std::move(file)) {}
  NewPayloadFile(const NewPayloadFile&) = delete;
  NewPayloadFile& operator=(const NewPayloadFile&) = delete;
  // Runs on each early return of outbox_insert_at after the write, and also when the insert met an
  // existing row; keep() empties file_ and so turns the removal off.
  ~NewPayloadFile() {
    if (file_) payload_file_remove(*file_);
  }
  bool written() const { return file_.has_value(); }
  void keep() { file_.reset(); }

 private:
  std::optional<PayloadFile> file_;
};

// Writes the payload's file when the payload is large and the row is new.
CacheResult<std::optional<PayloadFile>> write_payload_file(Database& db, std::string_view msg_id,
                                                           std::string_view payload) {
  // An empty result is no error. It says that no file was written, and outbox_insert_at then puts
  // the payload of a new row into outbox_payloads.
  if (payload.size() < kPayloadFileMinBytes) return std::optional<PayloadFile>{};
  auto file = payload_file_for(db, msg_id);
  if (!file) return std::optional<PayloadFile>{};
  // A row of that id stays as it is, file included.
  auto exists = row_exists(db, msg_id);
  if (!exists) return std::unexpected(exists.error());
  if (*exists) return std::optional<PayloadFile>{};
  if (auto written = payload_file_write(*file, payload); !written) return std::unexpected(written.error());
  return file;
}

// Reads columns by position, so kEntryById and kList must select the same eight columns in this
// order. An unreadable column fails the whole entry with that column's error.
CacheResult<OutboxEntry> read_entry(const Statement& st) {
  OutboxEntry e;
  auto id = st.text(0);
  if (!id) return cache_fail(id.error());
  auto correlation = st.optional_text(1);
  if (!correlation) return cache_fail(correlation.error());
  auto topic = st.text(2);
  if (!topic) return cache_fail(topic.error());
  auto state = st.text(3);
  if (!state) return cache_fail(state.error());
  auto reason = st.optional_text(4);
  if (!reason) return cache_fail(reason.error());
  auto created = st.text(5);
  if (!created) return cache_fail(created.error());
  auto updated = st.optional_text(6);
  if (!updated) return cache_fail(updated.error());
  auto attempts = st.integer(7);
  if (!attempts) return cache_fail(attempts.error());
  e.id = std::move(*id);
  e.correlation_id = std::move(*correlation);
  e.topic = std::move(*topic);
  e.state = std::move(*state);
  e.reason = std::move(*reason);
  e.created_at = std::move(*created);
  e.updated_at = std::move(*updated);
  e.attempts = *attempts;
  return e;
}

template <class T>
void optional_text(JsonWriter& w, const std::optional<T>& v) {
  if (v) w.string(*v);
  else w.null();
}

}  // namespace

std::string outbox_now() { return utc_now_text(); }

CacheResult<void> outbox_insert(Database& db, std::string_view msg_id, std::string_view subject,
                                std::string_view payload, const HeaderList& headers, std::string_view state,
                                std::string_view topic, std::optional<std::string_view> correlation_id) {
  return outbox_insert_at(db, msg_id, subject, payload, headers, state, topic, correlation_id, outbox_now());
}

CacheResult<void> outbox_insert_at(Database& db, std::string_view msg_id, std::string_view subject,
                                   std::string_view payload, const HeaderList& headers, std::string_view state,
                                   std::string_view topic, std::optional<std::string_view> correlation_id,
                                   std::string_view now) {
  const std::string header_text = encode_header_list(headers);
  // Only a queued row keeps its payload. For any other state the payload argument is dropped,
  // whatever its size, and the row is written with an empty one.
  const bool pending = state == kOutboxQueued;
  // A small payload commits with its row in one statement.
  if (pending && payload.size() <= kInRowPayloadMax) {
    auto r = change(db, kInsert, msg_id, subject, header_text, now, state, topic, correlation_id, as_bytes(payload));
    if (!r) return std::unexpected(r.error());
    return {};
  }
  // A large payload is on the disk, synced, before its row commits.
  CacheResult<std::optional<PayloadFile>> written;
  if (pending) written = write_payload_file(db, msg_id, payload);
  if (!written) return std::unexpected(written.error());
  // Declared before the savepoint and so destroyed after it: on an early return the savepoint ends
  // first, and the file goes last.
  NewPayloadFile file(std::move(*written));
  // Row and payload commit together.
  auto sp = Savepoint::begin(db, "outbox_insert");
  if (!sp) return cache_fail(sp.error());
  auto r = change(db, kInsert, msg_id, subject, header_text, now, state, topic, correlation_id,
                  std::span<const std::byte>{});
  if (!r) return std::unexpected(r.error());
  // For a new queued row without a file, such as one of 2049 bytes when that is below
  // kPayloadFileMinBytes. With *r at 0 the id was known already, and its stored payload must not
  // be touched.
  if (*r > 0 && pending && !file.written()) {
    if (auto p = change(db, kInsertPayload, msg_id, as_bytes(payload)); !p) return std::unexpected(p.error());
  }
  if (auto done = sp->release(); !done) return cache_fail(done.error());
  // Only after the release. A failed release returns above and lets the destructor remove the
  // file.
  if (*r > 0) file.keep();
  return {};
}

CacheResult<std::optional<OutboxEntry>> outbox_entry_by_msg_id(Database& db, std::string_view msg_id) {
  auto st = db.prepare_cached(kEntryById);
  if (!st) return cache_fail(st.error());
  if (auto b = st->bind_all(msg_id); !b) return cache_fail(b.error());
  auto row = st->step();
  if (!row) return cache_fail(row.error());
  // No row is a normal answer, kept apart from a failed read.
  if (!*row) return std::optional<OutboxEntry>{};
  auto entry = read_entry(*st);
  if (!entry) return std::unexpected(entry.error());
  return std::optional<OutboxEntry>(std::move(*entry));
}

CacheResult<bool> outbox_requeue_failed(Database& db, std::string_view msg_id) {
  auto n = change(db, kRequeueFailed, msg_id, outbox_now());
  if (!n) return std::unexpected(n.error());
  return *n > 0;
}

CacheResult<std::uint64_t> outbox_pending_count(Database& db) {
  auto st = db.prepare_cached(kPendingCount);
  if (!st) return cache_fail(st.error());
  auto row = st->step();
  if (!row) return cache_fail(row.error());
  if (!*row) return std::uint64_t{0};
  auto n = st->integer(0);
  if (!n) return cache_fail(n.error());
  // Guards the cast: a negative value would turn into a huge unsigned count.
  return *n < 0 ? std::uint64_t{0} : static_cast<std::uint64_t>(*n);
}

CacheResult<std::vector<OutboxEntry>> outbox_list(Database& db) {
  auto st = db.prepare_cached(kList);
  if (!st) return cache_fail(st.error());
  if (auto b = st->bind_all(kOutboxListLimit); !b) return cache_fail(b.error());
  std::vector<OutboxEntry> out;
  while (true) {
    auto row = st->step();
    if (!row) return cache_fail(row.error());
    if (!*row) break;
    auto entry = read_entry(*st);
    // One unreadable row fails the whole list, unlike outbox_queued_batch, which marks most bad
    // rows with a defect and goes on.
    if (!entry) return std::unexpected(entry.error());
    out.push_back(std::move(*entry));
  }
  return out;
}

CacheResult<bool> outbox_discard(Database& db, std::string_view msg_id) {
  auto n = change(db, kDiscard, msg_id);
  if (!n) return std::unexpected(n.error());
  // Only when this call deleted the row. With no row changed, the id may be in another state or
  // unknown, and its file is not this call's to remove.
  if (*n > 0) drop_payload_file(db, msg_id);
  return *n > 0;
}

CacheResult<std::vector<QueuedMessage>> outbox_queued_batch(Database& db) {
  auto st = db.prepare_cached(kQueuedBatch);
  if (!st) return cache_fail(st.error());
  if (auto b = st->bind_all(kOutboxBatchSize); !b) return cache_fail(b.error());
  std::vector<QueuedMessage> out;
  while (true) {
    auto row = st->step();
    if (!row) return cache_fail(row.error());
    if (!*row) break;
    auto id = st->text(0);
    // Without its id a row could be neither marked nor parked, so this error ends the batch
    // instead of becoming a defect.
    if (!id) return cache_fail(id.error());
    QueuedMessage m{std::move(*id), {}, {}, {}, std::nullopt};
    auto subject = st->text(1);
    auto header_text = st->text(3);
    // The payload is copied once, straight from SQLite's buffer.
    const bool blob = st->storage_class(2) == StorageClass::Blob;
    // The first problem found becomes the defect, and subject, payload and headers then all stay
    // empty. The row is still returned, so that the caller can deal with it by its msg_id.
    if (!subject) m.defect = CacheError::sqlite(subject.error()).text();
    else if (!blob) m.defect = CacheError::sqlite(st->blob(2).error()).text();
    else if (!header_text) m.defect = CacheError::sqlite(header_text.error()).text();
    else if (auto headers = decode_header_list(*header_text); !headers) m.defect = headers.error().text();
    else {
      // SQLite's pointer holds only until the next step, so the bytes are copied out within this
      // pass of the loop.
      const std::span<const std::byte> payload = st->column_blob(2);
      m.subject = std::move(*subject);
      m.payload.assign(reinterpret_cast<const char*>(payload.data()), payload.size());
      m.headers = std::move(*headers);
    }
    out.push_back(std::move(m));
  }
  return out;
}

CacheResult<bool> outbox_load_payload(Database& db, QueuedMessage& m) {
  // A payload already loaded from the row or the table needs no file, and a defective row is not
  // going to be sent. True means go on, so the caller still has to look at m.defect.
  if (!m.payload.empty() || m.defect) return true;
  auto file = payload_file_for(db, m.msg_id);
  if (!file) return true;
  auto bytes = payload_file_read(*file);
  if (bytes && *bytes) {
    m.payload = std::move(**bytes);
    return true;
  }
  // No file, or one that cannot be read: the row may have been sent meanwhile.
  auto entry = outbox_entry_by_msg_id(db, m.msg_id);
  if (!entry) return std::unexpected(entry.error());
  if (!*entry || (*entry)->state != kOutboxQueued) return false;
  // Set only when reading failed. A file that is merely absent leaves the payload empty without a
  // defect, since a queued row may have been stored with an empty payload.
  if (!bytes) m.defect = bytes.error().text();
  return true;
}

CacheResult<void> outbox_mark_sent(Database& db, std::string_view msg_id) {
  auto n = change(db, kMarkSent, msg_id, outbox_now());
  if (!n) return std::unexpected(n.error());
  // The outbox_payloads row needs no step here, as the schema's triggers clear it; the file does.
  if (*n > 0) drop_payload_file(db, msg_id);
  return {};
}

CacheResult<std::optional<OutboxEntry>> outbox_mark_sent_if_unchanged(Database& db, const OutboxEntry& expected) {
  // Texts that a read of the row would refuse are left to that read.
  const auto readable = [](const std::optional<std::string>& text) { return !text || is_valid_utf8(*text); };
  // Refused before any statement runs. The empty answer sends the caller to outbox_mark_sent, the
  // same as for a row that has changed.
  if (expected.state != kOutboxQueued || !is_valid_utf8(expected.id) || !readable(expected.correlation_id) ||
      !is_valid_utf8(expected.topic) || !readable(expected.reason) || !is_valid_utf8(expected.created_at) ||
      !readable(expected.updated_at)) {
    return std::optional<OutboxEntry>{};
  }
  // Kept in a variable because the same text goes into the row and into the returned entry; a
  // second call could give a later time.
  std::string now = outbox_now();
  auto n = change(db, kMarkSentIfUnchanged, expected.id, now, expected.correlation_id, expected.topic,
                  expected.reason, expected.created_at, expected.updated_at, expected.attempts);
  if (!n) return std::unexpected(n.error());
  if (*n == 0) return std::optional<OutboxEntry>{};
  drop_payload_file(db, expected.id);
  // The WHERE clause has just proved each entry column equal to `expected`, and the update changed
  // only state and updated_at among them, so this copy is the row as stored.
  OutboxEntry marked = expected;
  marked.state = kOutboxSent;
  marked.updated_at = std::move(now);
  return std::optional<OutboxEntry>(std::move(marked));
}

std::int64_t outbox_count_failure(Database& db, std::string_view msg_id) {
  // 0 stands for "unknown" and not for "no failures": after a successful count, a freshly requeued
  // row reads 1.
  if (!change(db, kCountFailure, msg_id)) return 0;
  auto st = db.prepare_cached(kReadAttempts);
  if (!st || !st->bind_all(msg_id)) return 0;
  auto row = st->step();
  if (!row || !*row) return 0;
  auto n = st->integer(0);
  return n ? *n : 0;
}

CacheResult<bool> outbox_park(Database& db, std::string_view msg_id, std::string_view reason) {
  // The payload stays where it is, file included, because "failed" is still a pending state and a
  // retry needs the bytes.
  auto n = change(db, kPark, msg_id, reason, outbox_now());
  if (!n) return std::unexpected(n.error());
  return *n > 0;
}

CacheResult<bool> outbox_remove_unacknowledged(Database& db, std::string_view msg_id) {
  auto n = change(db, kRemoveUnacknowledged, msg_id);
  if (!n) return std::unexpected(n.error());
  return *n > 0;
}

CacheResult<bool> outbox_fail_unacknowledged(Database& db, std::string_view msg_id, std::string_view reason) {
  auto n = change(db, kFailUnacknowledged, msg_id, reason, outbox_now());
  if (!n) return std::unexpected(n.error());
  return *n > 0;
}

CacheResult<std::vector<std::pair<std::string, std::optional<std::string>>>> outbox_ledger_rows(Database& db) {
  auto st = db.prepare(kLedgerRows);
  if (!st) return cache_fail(st.error());
  std::vector<std::pair<std::string, std::optional<std::string>>> out;
  while (true) {
    auto row = st->step();
    if (!row) return cache_fail(row.error());
    if (!*row) break;
    auto id = st->text(0);
    if (!id) return cache_fail(id.error());
    auto correlation = st->optional_text(1);
    if (!correlation) return cache_fail(correlation.error());
    out.emplace_back(std::move(*id), std::move(*correlation));
  }
  return out;
}

// Pairs in an array, not an object, so that order and repeated names survive: a=1 and a=2 become
// [["a","1"],["a","2"]]. An empty list gives "[]".
std::string encode_header_list(const HeaderList& headers) {
  std::string out = "[";
  for (std::size_t i = 0; i < headers.size(); ++i) {
    if (i > 0) out.push_back(',');
    out.push_back('[');
    append_json_string(out, headers[i].first);
    out.push_back(',');
    append_json_string(out, headers[i].second);
    out.push_back(']');
  }
  out.push_back(']');
  return out;
}

CacheResult<HeaderList> decode_header_list(std::string_view text) {
  nlohmann::json value;
  // Parse exceptions are turned into a CacheError here, so a damaged header text becomes a row's
  // defect and does not unwind the batch.
  try {
    value = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(CacheError::headers(e.what()));
  }
  if (!value.is_array()) return std::unexpected(CacheError::headers("expected an array of [name, value] pairs"));
  HeaderList out;
  out.reserve(value.size());
  for (const auto& pair : value) {
    // Checked in this order, so that pair[0] and pair[1] are touched only once the element is
    // known to be an array of two.
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
      return std::unexpected(CacheError::headers("expected a [name, value] pair of strings, found " + pair.dump()));
    }
    out.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
  }
  return out;
}

std::string outbox_entry_to_json(const OutboxEntry& e) {
  JsonWriter w;
  w.begin_object();
  w.key("id");
  w.string(e.id);
  w.key("correlationId");
  optional_text(w, e.correlation_id);
  w.key("topic");
  w.string(e.topic);
  w.key("state");
  w.string(e.state);
  w.key("reason");
  optional_text(w, e.reason);
  w.key("createdAt");
  w.string(e.created_at);
  w.key("updatedAt");
  optional_text(w, e.updated_at);
  w.key("attempts");
  w.integer(e.attempts);
  w.end_object();
  return w.take();
}

std::string to_json_text(const std::vector<OutboxEntry>& entries) {
  std::string text = "[";
  for (const OutboxEntry& e : entries) {
    // The text is longer than the opening bracket only after the first entry, so no comma leads
    // the array and an empty list gives "[]".
    if (text.size() > 1) text += ',';
    text += outbox_entry_to_json(e);
  }
  return text + "]";
}

// The same fields and nulls as outbox_entry_to_json, which must be kept in step with it.
// nlohmann::json sorts object keys by default, so a dump of this value starts with "attempts" and
// not with "id".
nlohmann::json outbox_entry_json(const OutboxEntry& e) {
  auto opt = [](const std::optional<std::string>& v) { return v ? nlohmann::json(*v) : nlohmann::json(nullptr); };
  return nlohmann::json{{"id", e.id},
                        {"correlationId", opt(e.correlation_id)},
                        {"topic", e.topic},
                        {"state", e.state},
                        {"reason", opt(e.reason)},
                        {"createdAt", e.created_at},
                        {"updatedAt", opt(e.updated_at)},
                        {"attempts", e.attempts}};
}

}  // namespace brovask
