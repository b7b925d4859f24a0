#pragma once
// The JSON forms of the bus connection state and of feed items, as the
// `snapshot` answer, bus://status and bus://feed carry them.
#include <span>
#include <string>

#include "base/json_writer.h"
#include "state/bus_status.h"
#include "state/feed_item.h"

namespace brovask {

// {"state":"connecting"|"connected"|"reconnecting","detail":...}; `detail`
// is left out when there is none.
void bus_status_to_json(JsonWriter& w, const BusStatus& status);

// The next value in `w`: {"envelope":{...},"streamSequence":N,
// "deliveryCount":N,"applied":bool}, the envelope in its declared key order.
void feed_item_to_json(JsonWriter& w, const FeedItem& item);

// A deep copy of the item: envelope with its texts, tags and data, and the
// sequence, delivery count and applied flag.
FeedItem feed_item_clone(const FeedItem& item);

// The compact JSON array of `items`, in order: the payload of bus://feed.
std::string feed_items_text(std::span<const FeedItem> items);
std::string feed_items_text(const PendingFeed& items);

}  // namespace brovask
