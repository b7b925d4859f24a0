#pragma once
// Loading the active tenant's cache into the in-memory model, and emptying
// both for a full replay.
#include <cstdint>
#include <optional>
#include <string_view>

#include "caches/cache_reading.h"

namespace brovask {

struct AppState;

// The current cache schema version, stored as meta cache_schema. It rises
// whenever cached rows of the previous version lack something the model
// needs (such as a column added for what facts already carried): a file of
// an older version is reset and replayed in full instead of being loaded.
inline constexpr std::uint32_t kCacheSchemaVersion = 17;

// What a hydration did and what it met.
struct HydrationReport {
  // The tenant generation the hydration started with.
  std::uint64_t generation = 0;
  // A model assembled from the cache was installed.
  bool installed = false;
  // The cache held rows of an older schema and the projection was reset.
  bool reset = false;
  // A tenant switch came in between: nothing was installed or written.
  bool superseded = false;
  // The worst failure met by the core load or a later table: Passing wins
  // over Content (a passing failure may hide content that reads well).
  std::optional<CacheFault> failure;
};

// Loads the tenant cache (under "store lock", one step at a time) into a
// new model and installs it (under "projection lock"), then sets the
// hydrated flag. Nothing cached leaves the model as the caller installed it.
// Failures are logged and reported; see settle_failed_hydration.
HydrationReport hydrate_from_cache(AppState& state);

// What the callers of hydrate_from_cache do after it returns, before they
// emit their full snapshot. When the content could not be read back, the
// model and the cache no longer match the stored watermarks: the projection
// is reset so that the next bus session replays from the start. When the
// failure was passing nothing is reset, but a partly loaded model is
// replaced by an empty one, so that the next bus session finds the model
// out of step with the watermarks and hydrates again instead of replaying
// on top of it.
void settle_failed_hydration(AppState& state, const HydrationReport& report);

// Installs an empty model and deletes every cached row and meta value of
// the tenant file (in one savepoint), zeroes the last emitted revisions,
// clears the hydrated flag and emits a full snapshot. Returns false, and
// changes nothing, when the tenant generation is no longer `generation` or
// the deletes fail.
bool projection_reset(AppState& state, std::uint64_t generation);

// The batch that deletes every row of the projection tables and of meta (not
// the outbox): the reset's, and the set-up hook's after an old single-file
// cache was moved out of the shared file.
std::string_view cache_clearing_batch();

// The stored schema version: an optional "+" and decimal digits up to
// 2^32-1; a missing or unreadable value counts as 1.
std::uint32_t stored_schema_version(const std::optional<std::string>& value);

}  // namespace brovask
