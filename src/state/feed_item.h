#pragma once
// One received message as the interface's live feed shows it.
#include <cstdint>
#include <deque>

#include "envelope/envelope.h"

namespace brovask {

struct FeedItem {
  EventEnvelope envelope;
  std::uint64_t stream_seq = 0;
  std::uint32_t delivered = 0;
  bool applied = false;
};

// The last feed items, oldest first, at most kRecentEventsMax. A deque: every
// message past the bound drops the oldest item, which must not move the rest.
using RecentEvents = std::deque<FeedItem>;
inline constexpr std::size_t kRecentEventsMax = 500;
// Feed items not yet sent to the interface (bounded the same way during a replay).
using PendingFeed = std::deque<FeedItem>;

}  // namespace brovask
