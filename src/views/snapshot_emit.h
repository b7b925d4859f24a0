#pragma once
// bus://snapshot: how the model reaches the page between two `snapshot`
// commands. A full snapshot carries all 24 collections whole; a delta only
// the collections whose revision moved since the last event, each either as
// the rows under its pending keys (rowDeltas) or, with no key pending, whole
// (collections). Every event takes the next emitId; the page applies a delta
// only on top of the event numbered one before it and reloads otherwise.
//
// Rows travel in their value form (member names in byte order at every
// depth). The emitters take "emit lock", "last emitted lock" and "projection
// lock" in that order, write every row's text straight from the model under
// all three, release the last two and finish and send the text under "emit
// lock" alone, so the events leave one at a time in increasing emitId order.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "base/json_writer.h"
#include "model/projection_store.h"

namespace brovask {

struct AppState;
class Host;

inline constexpr std::string_view kSnapshotEvent = "bus://snapshot";

// The change of one collection in a delta.
struct RowDelta {
  std::vector<nlohmann::json> upserts;  // rows in their delta form, pending order
  std::vector<std::string> deletes;     // pending delete keys, pending order
};

// One bus://snapshot event. Both arrays are indexed by collection; an
// empty slot is a collection the event does not carry.
struct SnapshotPayload {
  bool full = false;
  std::array<std::optional<nlohmann::json>, kViewCollectionCount> collections;
  std::array<std::optional<RowDelta>, kViewCollectionCount> row_deltas;
  Revisions revisions{};
  std::uint64_t highest_seq = 0;
  std::uint64_t applied_events = 0;
  std::uint64_t emit_id = 0;
};

// The collection indexes in byte order of their names: the member order of
// `collections` and `rowDeltas`.
extern const std::array<std::size_t, kViewCollectionCount> kCollectionsByName;

// The whole form of collection `index`: the rows' value forms in list order
// (products completed with their display names), reportStock as one object
// from stock key to quantity, priceConfig as its value or null. An index
// above 23 gives null. The caller holds "projection lock".
nlohmann::json collection_rows_json(const ProjectionStore& store, std::size_t index);

// The delta form of the row under each key that collection `index` holds, in
// the order of `keys`; other keys are skipped. reportStock entries become
// {"key","qty"}; priceConfig answers its value (or null) for every key. The
// caller holds "projection lock".
std::vector<nlohmann::json> delta_upsert_rows(const ProjectionStore& store, std::size_t index,
                                              std::span<const std::string> keys);

// Every key of both lists, once each, in ascending byte order.
std::vector<std::string> pending_keys_collect(const PendingKeys& keys);

// Empties all pending key lists; the revisions stay.
void pending_deltas_clear(ProjectionStore& store);

// Records in `products` (a copy of the products' pending keys) as an upsert
// every product that refers to a model, fabric variant (directly or through
// its fabric) or category whose key is pending in `pending`, so that its
// display names travel afresh.
void widen_product_keys(const ProjectionStore& store, const PendingChanges& pending, PendingKeys& products);

// Writes the member `revisions`: the 24 counters as an array, index order.
void revisions_json(JsonWriter& w, const Revisions& revisions);

// The event's compact JSON text: full, collections, rowDeltas, revisions,
// highestSeq, appliedEvents, emitId.
std::string snapshot_payload_text(const SnapshotPayload& payload);

// Writes the payload and hands it to the shell as bus://snapshot for every
// web view; the shell's error when it refuses (or there is no shell).
Result<void> emit_snapshot_event(Host* host, const SnapshotPayload& payload);

// Sends a full snapshot. Never fails towards the caller: a failed send is
// logged and sets last_emit_failed, which a later successful full snapshot
// clears. The caller holds none of the three guards.
void emit_full_snapshot(AppState& state);

// The bus session's tick: sends a delta of what changed since the last
// event, nothing when no revision moved, or a full snapshot instead while
// the last send has failed. Same failure handling and guard rule as above.
void emit_snapshot_delta(AppState& state);

// Installs emit_full_snapshot as the state's full-snapshot hook, through
// which hydration, the model reset and the tenant switch emit.
void install_snapshot_emitters(AppState& state);

}  // namespace brovask
