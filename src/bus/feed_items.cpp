/*
 * Builds masked feed items and puts them into the recent events and the pending feed. Live items
 * enter both lists at once; ReplayFeed fills the recent events as it goes and copies their tail to
 * the pending feed at the end. The two locks are taken one after the other, never nested.
 */
#include "bus/feed_items.h"

#include <algorithm>
#include <iterator>

#include "bus/fact_check.h"
#include "views/feed_json.h"

namespace brovask {
namespace {

void redact_in_place(nlohmann::json& value) {
  if (value.is_object()) {
    for (auto& [key, member] : value.items()) {
      // The whole value is replaced, whatever its type: {"pin": {"a": 1}} becomes {"pin": "***"}.
      if (key == "password" || key == "pin") member = "***";
      else redact_in_place(member);
    }
  } else if (value.is_array()) {
    for (auto& item : value) redact_in_place(item);
  }
}

template <class Items>
void keep_last(Items& items, std::size_t count) {
  // Drops from the front, where the oldest are: 503 items with a count of 500 lose the first 3.
  if (items.size() > count) items.erase(items.begin(), items.end() - static_cast<std::ptrdiff_t>(count));
}

}  // namespace

EventEnvelope redact_credentials(EventEnvelope envelope) {
  if (mentions_credentials(envelope.data)) redact_in_place(envelope.data);
  return envelope;
}

FeedItem feed_item_of(EventEnvelope envelope, const BusMessage& message, bool applied, bool credentials) {
  if (credentials) redact_in_place(envelope.data);
  return {std::move(envelope), message.stream_seq,
          message.delivered > 0 ? static_cast<std::uint32_t>(message.delivered) : 0u, applied};
}

void push_feed(AppState& state, FeedItem item, bool replay) {
  {
    auto recent = state.recent_events.lock();
    recent->push_back(feed_item_clone(item));
    keep_last(*recent, kRecentEventsMax);
  }
  auto pending = state.pending_feed.lock();
  pending->push_back(std::move(item));
  // Outside a replay the pending feed is not trimmed here.
  if (replay) keep_last(*pending, kRecentEventsMax);
}

void push_feed_item(AppState& state, EventEnvelope envelope, const BusMessage& message, bool applied, bool replay) {
  const bool credentials = mentions_credentials(envelope.data);
  push_feed(state, feed_item_of(std::move(envelope), message, applied, credentials), replay);
}

void ReplayFeed::push(FeedItem item) {
  constexpr std::size_t kRecycleBatch = 64;
  {
    auto recent = state_.recent_events.lock();
    recent->push_back(std::move(item));
    while (recent->size() > kRecentEventsMax) {
      dropped_.push_back(std::move(recent->front()));
      recent->pop_front();
    }
  }
  ++pushed_;
  if (dropped_.size() >= kRecycleBatch) {
    // recycle leaves dropped_ empty, so the clear below frees items only when there is no queue to
    // take them.
    if (recycle_) recycle_->recycle(dropped_);
    dropped_.clear();
  }
}

void ReplayFeed::hand_over() {
  if (pushed_ == 0) return;
  std::vector<FeedItem> items;
  {
    auto recent = state_.recent_events.lock();
    // The newest items sit at the back: after 20 pushes the last 20 are copied, after 1200 only
    // the 500 still kept.
    const std::size_t n = std::min(pushed_, recent->size());
    items.reserve(n);
    for (auto it = recent->end() - static_cast<std::ptrdiff_t>(n); it != recent->end(); ++it)
      items.push_back(feed_item_clone(*it));
  }
  // Starting the count again makes a second hand-over without new pushes do nothing.
  pushed_ = 0;
  if (recycle_) recycle_->recycle(dropped_);
  dropped_.clear();
  auto pending = state_.pending_feed.lock();
  pending->insert(pending->end(), std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
  keep_last(*pending, kRecentEventsMax);
}

}  // namespace brovask
