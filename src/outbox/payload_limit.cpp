/*
 * Works out a message's size on the wire and holds it against the largest size the bus accepts.
 * The limit lives in an atomic in AppState, which senders read without a lock, with a copy in the
 * shared cache's meta. Recalling fills the atomic from that copy at start, and remembering updates
 * both when a server announces a different value.
 */
#include "outbox/payload_limit.h"

#include <cstring>
#include <limits>

#include "base/log.h"
#include "caches/cache_meta.h"

namespace brovask {
namespace {

// The header block's first line, "NATS/1.0\r\n", and its closing "\r\n".
constexpr std::uint64_t kHeaderFrame = 10 + 2;
constexpr std::string_view kMsgIdHeader = "Nats-Msg-Id";

// A header name or value as the client sends it: up to its first NUL.
std::string_view sent_text(const std::string& text) { return {text.c_str(), std::strlen(text.c_str())}; }

// "<name>: <value>\r\n"
std::uint64_t header_line(std::string_view name, std::string_view value) { return name.size() + 2 + value.size() + 2; }

}  // namespace

// With no headers, the id "abc" and a 5 byte payload, this gives 12 + (11 + 2 + 3 + 2) + 5 = 35.
std::uint64_t message_size(std::string_view payload, std::span<const HeaderPair> headers, std::string_view msg_id) {
  std::uint64_t size = kHeaderFrame + header_line(kMsgIdHeader, msg_id.substr(0, msg_id.find('\0'))) + payload.size();
  for (std::size_t i = 0; i < headers.size(); ++i) {
    const std::string_view name = sent_text(headers[i].first);
    // The id's line is already in the starting sum, and msg_id replaces a value from the list.
    if (name == kMsgIdHeader) continue;
    bool replaced = false;
    // Only the last entry of a name counts: A=1 followed by A=22 adds 7 bytes, for "A: 22" and its
    // line end.
    for (std::size_t j = i + 1; j < headers.size() && !replaced; ++j) replaced = sent_text(headers[j].first) == name;
    if (!replaced) size += header_line(name, sent_text(headers[i].second));
  }
  return size;
}

std::string oversize_text(std::uint64_t size, std::int64_t max_payload) {
  return "message of " + std::to_string(size) + " bytes exceeds the bus's maximum payload of " +
         std::to_string(max_payload) + " bytes";
}

std::string stream_oversize_text(std::uint64_t size) {
  return "message of " + std::to_string(size) + " bytes exceeds the stream's maximum message size";
}

Result<void> check_message_size(std::uint64_t size, std::int64_t max_payload) {
  // The sign test comes first because a negative limit would turn into a huge number in the cast.
  // A size equal to the limit passes.
  if (max_payload > 0 && size > static_cast<std::uint64_t>(max_payload)) return fail(oversize_text(size, max_payload));
  return {};
}

std::int64_t known_max_payload(const AppState& state) { return state.bus_max_payload.load(); }

void remember_max_payload(AppState& state, std::int64_t max_payload) {
  // The exchange updates memory before the database is tried, so the limit holds for this run even
  // if storing fails. A repeated announcement stops here without taking the lock.
  if (max_payload < 1 || state.bus_max_payload.exchange(max_payload) == max_payload) return;
  CacheResult<void> stored;
  {
    auto db = state.shared_db.lock();
    if (!*db) return;
    stored = cache_meta_set(**db, meta_key::kBusMaxPayload, std::to_string(max_payload));
  }
  if (!stored) log::warn(log::kBus, "cannot store the bus's maximum payload: " + stored.error().text());
}

void recall_max_payload(AppState& state) {
  std::uint64_t stored = 0;
  {
    auto db = state.shared_db.lock();
    if (!*db) return;
    stored = parse_watermark(cache_meta_get(**db, meta_key::kBusMaxPayload));
  }
  // The upper bound keeps the cast from turning negative; a 0 leaves the value in memory
  // untouched.
  if (stored > 0 && stored <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    state.bus_max_payload = static_cast<std::int64_t>(stored);
  }
}

}  // namespace brovask
