/*
 * Reads and writes the meta table's text values by key, and turns stored watermarks into numbers.
 * Both watermark readers go through read_watermark, which holds the tenant database lock for the
 * whole lookup, and then through the lenient parser. Reading folds every failure into no value,
 * whereas writing reports it to the caller.
 */
#include "caches/cache_meta.h"

#include <charconv>

#include "state/app_state.h"

namespace brovask {

namespace {

constexpr std::string_view kMetaGet = "SELECT value FROM meta WHERE key = ?1";
constexpr std::string_view kMetaSet =
    "INSERT INTO meta (key, value) VALUES (?1, ?2)\n"
    "  ON CONFLICT(key) DO UPDATE SET value = excluded.value";

std::uint64_t read_watermark(AppState& state, std::string_view key) {
  auto db = state.tenant_db.lock();
  if (!*db) return 0;
  return parse_watermark(cache_meta_get(**db, key));
}

}  // namespace

std::optional<std::string> cache_meta_get(Database& db, std::string_view key) {
  auto st = db.prepare_cached(kMetaGet);
  if (!st || !st->bind_text(1, key)) return std::nullopt;
  auto row = st->step();
  // The first test catches a failed step, the second a key that has no row.
  if (!row || !*row) return std::nullopt;
  auto value = st->text(0);
  if (!value) return std::nullopt;
  return std::move(*value);
}

CacheResult<void> cache_meta_set(Database& db, std::string_view key, std::string_view value) {
  auto st = db.prepare_cached(kMetaSet);
  if (!st) return cache_fail(st.error());
  if (auto r = st->bind_all(key, value); !r) return cache_fail(r.error());
  if (auto r = st->run(); !r) return cache_fail(r.error());
  return {};
}

std::uint64_t parse_watermark(const std::optional<std::string>& value) {
  if (!value) return 0;
  std::string_view digits = *value;
  // from_chars does not accept a leading plus. +42 reads as 42, while ++42 fails the digit check
  // below.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return 0;
  for (char c : digits)
    if (c < '0' || c > '9') return 0;
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // Twenty digits can exceed 2^64-1; from_chars then reports out of range and the value counts as
  // 0.
  if (ec != std::errc() || end != digits.data() + digits.size()) return 0;
  return n;
}

std::uint64_t read_core_watermark(AppState& state) {
  return read_watermark(state, meta_key::kCoreHighestSeq);
}

std::uint64_t read_tenant_watermark(AppState& state) {
  return read_watermark(state, meta_key::kTenantHighestSeq);
}

}  // namespace brovask
