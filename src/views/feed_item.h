#pragma once
// One received message as the interface's live feed shows it.
#include <cstdint>
#include <vector>

#include "envelope/envelope.h"

namespace brovask {

struct FeedItem {
  EventEnvelope envelope;
  std::uint64_t stream_seq = 0;
  std::uint32_t delivered = 0;
  bool applied = false;
};

// The last feed items, oldest first, at most kRecentEventsMax.
using RecentEvents = std::vector<FeedItem>;
inline constexpr std::size_t kRecentEventsMax = 500;
// Feed items not yet sent to the interface.
using PendingFeed = std::vector<FeedItem>;

}  // namespace brovask
