#pragma once
// The ingest of one delivered message: envelope, upcast and schema checks,
// the provisioned-tenant attach, the catalogue reseed marker, the
// projection with its cache write, the settlement of this program's own
// command in the outbox, and the feed item (bus/feed_items.h).
//
// A message that cannot be used is logged and skipped (only its watermark
// is written, outcome Invalid); a message that cannot be stored gives an
// error text, which ends the session so that the message comes again.
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "bus/fact_check.h"
#include "bus/feed_items.h"
#include "bus/ordered_consumer.h"
#include "envelope/envelope.h"
#include "projection/project_event.h"
#include "state/app_state.h"

namespace brovask {

enum class StreamKind : std::uint8_t { Core = 0, Tenant = 1 };

enum class IngestOutcome : std::uint8_t { Changed, Unchanged, Invalid };

inline constexpr std::string_view kReseedMarkerTopic = "warehouse.catalog.wiped";
inline constexpr std::string_view kTenantProvisionedTopic = "iam.tenant.provisioned";

// Handles one message (see above). `replay` only changes how a skipped
// message is logged and bounds the pending feed; `generation` is the
// tenant generation the session started with.
Result<IngestOutcome> ingest_message(AppState& state, const BusMessage& message, StreamKind stream, bool replay,
                                     std::uint64_t generation);
// The same with the message's checks already made (check_fact of its payload).
Result<IngestOutcome> ingest_message(AppState& state, const BusMessage& message, CheckedFact checked, StreamKind stream,
                                     bool replay, std::uint64_t generation);

// Moves the command that the fact answers (by correlation id, else
// causation id) to "applied", or "rejected" for a ".rejected" type, and
// emits bus://command when the row changed. Of this program's own facts only
// the sales facts that are themselves commands (an order created or
// cancelled, a deal created) settle anything: their own row, by message id,
// from "queued" or "sent" to "applied".
void settle_command_outcome(AppState& state, const EventEnvelope& envelope);

// Where a replay's ingest writes instead of the cache: each fact's cache
// writes are taken down for the replay's writer, and what a fact leaves for
// after them (its feed item, the settlement of the command it answers)
// waits until they are in the cache.
class ReplayWrites {
 public:
  // Where the facts' cache writes are taken down.
  virtual CapturedWrites& captured() = 0;
  // `item`, and when `settles` the settlement of the command its envelope
  // answers (settle_command_outcome), once every write taken down until
  // now is in the cache; neither if one of them fails.
  virtual void after_writes(FeedItem item, bool settles) = 0;
  // Waits until every write taken down is in the cache, for a fact that
  // uses the cache itself; fails with the text that ends the replay when
  // one of them failed.
  virtual Result<void> drain() = 0;

 protected:
  ~ReplayWrites() = default;
};

// A replayed message: ingest_message with replay true, its writes and
// feed item going to `writes`.
Result<IngestOutcome> ingest_replayed(AppState& state, const BusMessage& message, CheckedFact checked,
                                      StreamKind stream, std::uint64_t generation, ReplayWrites& writes);

// True when settle_command_outcome may change something for the fact.
bool settles_command(const EventEnvelope& envelope);

}  // namespace brovask
