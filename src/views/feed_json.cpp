#include "views/feed_json.h"

#include "envelope/envelope.h"

namespace brovask {

namespace {

// A text as a JSON string whose bytes that are not UTF-8 became U+FFFD.
std::string lossy_json(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The envelope for the one case that envelope_to_json refuses (a text that
// is not UTF-8): the same members in the same order, each broken byte
// replaced, so that the answer stays one valid JSON text.
void envelope_fallback_json(JsonWriter& w, const EventEnvelope& e) {
  w.begin_object();
  w.key("id");
  w.raw(lossy_json(e.id));
  w.key("type");
  w.raw(lossy_json(e.type));
  w.key("version");
  w.unsigned_integer(e.version);
  w.key("occurredAt");
  w.raw(lossy_json(e.occurred_at));
  w.key("source");
  w.raw(lossy_json(e.source));
  if (e.correlation_id) {
    w.key("correlationId");
    w.raw(lossy_json(*e.correlation_id));
  }
  if (e.causation_id) {
    w.key("causationId");
    w.raw(lossy_json(*e.causation_id));
  }
  w.key("tags");
  w.begin_array();
  for (const auto& tag : e.tags) w.raw(lossy_json(tag));
  w.end_array();
  w.key("data");
  w.raw(lossy_json(e.data));
  w.end_object();
}

}  // namespace

void bus_status_to_json(JsonWriter& w, const BusStatus& status) {
  w.begin_object();
  w.key("state");
  w.string(bus_state_text(status.state));
  if (status.detail) {
    w.key("detail");
    w.string(*status.detail);
  }
  w.end_object();
}

void feed_item_to_json(JsonWriter& w, const FeedItem& item) {
  w.begin_object();
  w.key("envelope");
  std::string envelope;
  if (envelope_to_json(item.envelope, envelope)) {
    w.raw(envelope);
  } else {
    envelope_fallback_json(w, item.envelope);
  }
  w.key("streamSequence");
  w.unsigned_integer(item.stream_seq);
  w.key("deliveryCount");
  w.unsigned_integer(item.delivered);
  w.key("applied");
  w.boolean(item.applied);
  w.end_object();
}

FeedItem feed_item_clone(const FeedItem& item) { return item; }

namespace {
template <class Items>
std::string items_text(const Items& items) {
  JsonWriter w;
  w.begin_array();
  for (const FeedItem& item : items) feed_item_to_json(w, item);
  w.end_array();
  return w.take();
}
}  // namespace

std::string feed_items_text(std::span<const FeedItem> items) { return items_text(items); }
std::string feed_items_text(const PendingFeed& items) { return items_text(items); }

}  // namespace brovask
