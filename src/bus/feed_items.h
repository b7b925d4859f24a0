#pragma once
// The feed items of ingested messages: what joins RecentEvents and the
// pending feed, with every credential masked.
#include <cstddef>
#include <vector>

#include "bus/event_queue.h"
#include "bus/ordered_consumer.h"
#include "envelope/envelope.h"
#include "state/app_state.h"

namespace brovask {

// The envelope as the feed shows it: every member named "password" or
// "pin", at any depth of `data`, reads "***".
EventEnvelope redact_credentials(EventEnvelope envelope);

// The feed item of an ingested message; `credentials`: its data mentions
// them (mentions_credentials), which masks them.
FeedItem feed_item_of(EventEnvelope envelope, const BusMessage& message, bool applied, bool credentials);

// Adds the item to RecentEvents (the last 500) and to the pending feed;
// during a replay the pending feed keeps only the last 500 too.
void push_feed(AppState& state, FeedItem item, bool replay);

// push_feed with the envelope's feed item.
void push_feed_item(AppState& state, EventEnvelope envelope, const BusMessage& message, bool applied, bool replay);

// The feed items of one replay, each built once. An item joins RecentEvents
// at once; the pending feed, which nothing sends before the live loop, gets
// the replay's items at hand_over, bounded to the last 500 as a replay
// bounds it: the same pending feed as push_feed_item would leave. Items that
// fall out of RecentEvents go back to `recycle` in batches to be freed
// there (freed at once without it).
class ReplayFeed {
 public:
  explicit ReplayFeed(AppState& state, EventQueue* recycle = nullptr) : state_(state), recycle_(recycle) {}
  ReplayFeed(const ReplayFeed&) = delete;
  ReplayFeed& operator=(const ReplayFeed&) = delete;

  void push(FeedItem item);
  // Copies the items pushed since the last hand-over (at most the last 500)
  // to the pending feed. Call it when the replay ends, whatever the outcome.
  void hand_over();

 private:
  AppState& state_;
  EventQueue* recycle_;
  std::size_t pushed_ = 0;
  std::vector<FeedItem> dropped_;
};

}  // namespace brovask
