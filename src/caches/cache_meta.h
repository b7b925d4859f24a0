#pragma once
// The meta table of a cache file (text keys, text values) and the stream
// watermarks kept in it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/cache_error.h"
#include "base/sqlite.h"

namespace brovask {

struct AppState;

// The meta keys. Shared file: active tenant, cache layout and the bus's
// maximum payload. Tenant file: the others (highest_seq is an older name of core_highest_seq, only read).
namespace meta_key {
inline constexpr std::string_view kActiveTenant = "active_tenant";
inline constexpr std::string_view kCacheLayout = "cache_layout";
inline constexpr std::string_view kBusMaxPayload = "bus_max_payload";
inline constexpr std::string_view kCacheSchema = "cache_schema";
inline constexpr std::string_view kCoreHighestSeq = "core_highest_seq";
inline constexpr std::string_view kHighestSeq = "highest_seq";
inline constexpr std::string_view kTenantHighestSeq = "tenant_highest_seq";
inline constexpr std::string_view kAppliedEvents = "applied_events";
inline constexpr std::string_view kPriceConfig = "price_config";
inline constexpr std::string_view kLastReseedRun = "last_reseed_run";
}  // namespace meta_key

// The value stored under `key`. A missing key, a value that is not text and
// any SQLite failure all read as no value.
std::optional<std::string> cache_meta_get(Database& db, std::string_view key);

// Creates the key or replaces its value.
CacheResult<void> cache_meta_set(Database& db, std::string_view key, std::string_view value);

// A stored watermark or count: an optional "+" and decimal digits up to
// 2^64-1; anything else (and no value) reads as 0.
std::uint64_t parse_watermark(const std::optional<std::string>& value);

// The watermarks of the active tenant's cache file, read under "store lock".
// Every problem reads as 0.
std::uint64_t read_core_watermark(AppState& state);
std::uint64_t read_tenant_watermark(AppState& state);

}  // namespace brovask
