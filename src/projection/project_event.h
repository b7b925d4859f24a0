#pragma once
// One received fact into the model and the tenant cache.
//
// project_event tests the message's sequence against the watermark of its
// stream, finds the fact's route by its type and runs the route's arm. The
// arm changes the model, hands its change set(s) to record_projection_change
// (which writes them through the cache sink) and says whether the fact had
// an effect. All change sets of one fact go into one savepoint, committed
// with the counters at the end of the fact.
//
// When a fact's cache write fails, the cache keeps what it held before the
// fact and the model, which the arms may already have edited, is reloaded
// from the cache at once (every revision raised, pending keys dropped, so the
// next delta sends every collection whole). The caller gets the error text
// and ends its bus session; the next session finds the watermarks in step and
// replays the fact.
//
// Runs under "projection lock" and "store lock", both held by the caller.
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "envelope/envelope.h"
#include "envelope/topic.h"
#include "model/projection_store.h"
#include "projection/cache_write.h"
#include "projection/change_set.h"

namespace brovask {

enum class ProjectionOutcome : std::uint8_t {
  Applied,    // the model changed; the change set was written and committed to the views
  Skipped,    // no effect; the watermarks were written, nothing committed to the views
  Duplicate,  // the sequence was already applied from that stream; nothing done
};

std::string_view projection_outcome_name(ProjectionOutcome outcome);

// Where a topic's facts go.
enum class FactRoute : std::uint8_t {
  Users,       // users arm
  Tenants,     // tenants arm
  Deal,        // deal arm
  Document,    // document arm
  OrderTouch,  // the order facts and the commands without an arm of their own
  Decode,      // decode_event_payload: warehouse, inventory and reporting facts
};

// The arm group of a topic of decode_event_payload (the part of the
// warehouse it belongs to); NoArm for the facts and commands without effect.
enum class DecodeGroup : std::uint8_t {
  NoArm,
  Catalogue,     // categories, products, compositions, fabrics, fabric variants
  ModelsFirms,   // models, model fabrics, firms, pricing profiles, price config, company catalogues, prices
  PriceLists,    // the price-list facts and our prices
  Stock,         // stock, transfers, assortment, discount codes, inventory and report facts
  Imports,       // fabric-group and price-list template imports
};

FactRoute fact_route(Topic topic);
// NoArm for every topic whose route is not Decode.
DecodeGroup decode_group(Topic topic);

// Everything an arm gets for one fact.
struct FactContext {
  ProjectionStore& store;
  Topic topic;
  const nlohmann::json& data;  // always an object
  std::string_view occurred_at;
  std::string_view event_id;
  std::uint64_t sequence;
  ChangeRecording& recording;

  // record_projection_change with the store's watermarks and `applied`
  // (by default the store's count as it stands).
  Result<void> record(const ProjectionChange& change) { return record(change, store.applied_events); }
  Result<void> record(const ProjectionChange& change, std::uint64_t applied);

  // Hands the empty change set on; Skipped, or the write's error.
  Result<ProjectionOutcome> skip();
  // Raises the count by one at once, then skip().
  Result<ProjectionOutcome> skip_with_count();
};

Result<ProjectionOutcome> project_event(ProjectionStore& store, const EventEnvelope& envelope,
                                        std::uint8_t stream_index, std::uint64_t sequence, CacheSink& sink);

// The warehouse, inventory and reporting facts: raises the count by one for
// every topic, then runs the topic's arm (a topic without an arm hands the
// empty change set and is Skipped).
Result<ProjectionOutcome> decode_event_payload(FactContext& fact);

// Replaces `store` by the model the cache connection holds, keeping the
// store's revisions raised by one each (so that every collection is sent
// whole at the next emission). Fails, leaving `store` as it was, when the
// cache cannot be read.
Result<void> restore_model_from_cache(Database& db, ProjectionStore& store);
// restore_model_from_cache, after a failed write; a failure to read the
// cache is logged (and the model left as it was).
void bring_model_back_to_cache(Database& db, ProjectionStore& store);

}  // namespace brovask
