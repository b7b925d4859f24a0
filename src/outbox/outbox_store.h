#pragma once
// The outbox: table `outbox` of the shared cache, one row per message id.
// Every command this program sends is written here; "queued" rows wait for
// the drain, "sent" rows were acknowledged, "applied" and "rejected" rows
// were answered by the domain, "failed" rows were parked after repeated
// failures. "queued" and "failed" together are the pending rows.
//
// Every function takes the shared cache connection from a caller that holds
// "outbox lock" and runs one statement; none of them logs.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/cache_error.h"
#include "base/sqlite.h"
#include "envelope/envelope.h"

namespace brovask {

// The stored states ("discarded" exists only in the event of a deleted row).
inline constexpr std::string_view kOutboxQueued = "queued";
inline constexpr std::string_view kOutboxSent = "sent";
inline constexpr std::string_view kOutboxApplied = "applied";
inline constexpr std::string_view kOutboxRejected = "rejected";
inline constexpr std::string_view kOutboxFailed = "failed";

// One row as the interface sees it.
struct OutboxEntry {
  std::string id;
  std::optional<std::string> correlation_id;
  std::string topic;
  std::string state;
  std::optional<std::string> reason;
  std::string created_at;
  std::optional<std::string> updated_at;
  std::int64_t attempts = 0;
  friend bool operator==(const OutboxEntry&, const OutboxEntry&) = default;
};

// A queued row as the drain sends it.
struct QueuedMessage {
  std::string msg_id;
  std::string subject;
  std::string payload;  // the envelope's bytes
  HeaderList headers;
  // Why the row cannot be sent as stored (a subject or payload of the wrong
  // type, headers that do not decode): the CacheError's text.
  std::optional<std::string> defect;
};

// The newest rows that the command list shows, and the drain's batch size.
inline constexpr std::int64_t kOutboxListLimit = 100;
inline constexpr std::int64_t kOutboxBatchSize = 100;

// Inserts a row; the payload is kept only for state "queued" and goes when
// the row leaves "queued" and "failed". A payload of up to 2 KiB stands in the
// row itself; a longer one in table `outbox_payloads` beside the row (row and
// payload in one commit), so that a state change never rewrites it; one of
// kPayloadFileMinBytes or more in a file of its own, written before the row
// commits (payload_file.h). A row with the same message id is left exactly as
// it is and the insert still succeeds.
CacheResult<void> outbox_insert(Database& db, std::string_view msg_id, std::string_view subject,
                                std::string_view payload, const HeaderList& headers, std::string_view state,
                                std::string_view topic, std::optional<std::string_view> correlation_id);

// outbox_insert with the time the row is written at (its created_at and
// updated_at), taken by the caller with outbox_now().
CacheResult<void> outbox_insert_at(Database& db, std::string_view msg_id, std::string_view subject,
                                   std::string_view payload, const HeaderList& headers, std::string_view state,
                                   std::string_view topic, std::optional<std::string_view> correlation_id,
                                   std::string_view now);

// The row of a message id; nothing when there is none.
CacheResult<std::optional<OutboxEntry>> outbox_entry_by_msg_id(Database& db, std::string_view msg_id);

// "failed" -> "queued" with reason NULL, attempts 0, updated_at now. True
// when a row changed; any other state or an unknown id changes nothing.
CacheResult<bool> outbox_requeue_failed(Database& db, std::string_view msg_id);

// The number of "queued" and "failed" rows.
CacheResult<std::uint64_t> outbox_pending_count(Database& db);

// The newest 100 rows of every state: greatest created_at first, ties in
// ascending msg_id.
CacheResult<std::vector<OutboxEntry>> outbox_list(Database& db);

// Deletes a "queued" or "failed" row (and its payload file); true when one went.
CacheResult<bool> outbox_discard(Database& db, std::string_view msg_id);

// The oldest 100 "queued" rows (created_at, then msg_id). A row whose
// subject is not a text, whose payload is not a blob or whose headers are not
// an array of [name, value] strings comes with its defect; only a failed
// statement or an unreadable msg_id fails the whole batch.
CacheResult<std::vector<QueuedMessage>> outbox_queued_batch(Database& db);

// A batch row comes with an empty payload when the payload stands in a file
// of its own (payload_file.h); this reads it into m.payload, just before the
// row is sent. False when the row has left "queued" meanwhile (its file may be
// gone with it); a file that cannot be read while the row is still queued
// becomes its defect, and a row with neither keeps its empty payload.
CacheResult<bool> outbox_load_payload(Database& db, QueuedMessage& m);

// "queued" -> "sent" after an acknowledgement: payload cleared (a payload
// file removed once the mark has committed), updated_at now. A row that an
// answer or a discard moved meanwhile is left alone.
CacheResult<void> outbox_mark_sent(Database& db, std::string_view msg_id);

// outbox_mark_sent of a row that the caller knows: the mark takes only a
// "queued" row whose every entry column still holds what `expected` says, and
// answers with the row as it left it (`expected` in state "sent" with the
// mark's updated_at), so that no read is needed. None, with nothing changed,
// for a row that is gone or reads otherwise (moved, counted, or holding a text
// that a read refuses); outbox_mark_sent then marks it as it stands.
CacheResult<std::optional<OutboxEntry>> outbox_mark_sent_if_unchanged(Database& db, const OutboxEntry& expected);

// Counts one failed send and reads the new count back; 0 when either
// statement failed or the row is gone.
std::int64_t outbox_count_failure(Database& db, std::string_view msg_id);

// "queued" -> "failed" with the reason; true when the row changed.
CacheResult<bool> outbox_park(Database& db, std::string_view msg_id, std::string_view reason);

// A command whose payload is never stored (it carries credentials) is kept
// as "sent" while its live publish is under way. These end that stay: the
// row is removed when the client refused the message, or parked as "failed"
// with the reason when no acknowledgement came. An answer that moved the row
// meanwhile is kept.
CacheResult<bool> outbox_remove_unacknowledged(Database& db, std::string_view msg_id);
CacheResult<bool> outbox_fail_unacknowledged(Database& db, std::string_view msg_id, std::string_view reason);

// Message id and correlation id of every row that an answer may still match
// ("queued", "sent", "applied" and "failed").
CacheResult<std::vector<std::pair<std::string, std::optional<std::string>>>> outbox_ledger_rows(Database& db);

// The stored header list form: [["name","value"],...], compact.
std::string encode_header_list(const HeaderList& headers);
CacheResult<HeaderList> decode_header_list(std::string_view text);

// The entry as JSON: id, correlationId, topic, state, reason, createdAt,
// updatedAt, attempts; absent values as null. The text keeps that order.
std::string outbox_entry_to_json(const OutboxEntry& entry);
nlohmann::json outbox_entry_json(const OutboxEntry& entry);
// A JSON array of the entries' text forms, in the order given.
std::string to_json_text(const std::vector<OutboxEntry>& entries);

// The time text of the outbox and the envelope: UTC, RFC 3339, "Z".
std::string outbox_now();

}  // namespace brovask
