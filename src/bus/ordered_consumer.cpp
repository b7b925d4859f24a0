/*
 * Turns NATS pull requests into a gapless, ordered run of messages for one reader. The client's
 * delivery thread wraps each inbox message in an event and pushes it to a shared queue; the
 * session thread feeds those events back one at a time, where status replies are absorbed,
 * sequence numbers are verified and used-up pulls are replaced. Any break in the sequence leads to
 * the same recovery: drop the consumer and inbox, then build new ones from the last accepted
 * stream position. A fresh instance id per inbox is what makes events still queued from the old
 * one harmless.
 */
#include "bus/ordered_consumer.h"

#include <atomic>
#include <charconv>

namespace brovask {
namespace {

// Starts at 1 so that the id 0 of a consumer not yet created matches no event.
std::atomic<std::uint64_t> next_instance{1};

// What the inbox callback needs; freed by the subscription's completion
// callback, after the last message callback has returned.
struct InboxClosure {
  // Shared ownership keeps the queue alive for a callback that runs while the consumer is being
  // torn down.
  std::shared_ptr<EventQueue> queue;
  std::uint64_t id;
  FactCheck check;
};

// Gives nullopt for a message without JetStream metadata, as a status reply is. The values are
// copied out before the metadata is destroyed.
std::optional<DeliveryMeta> delivery_meta(natsMsg* msg) {
  jsMsgMetaData* meta = nullptr;
  if (natsMsg_GetMetaData(&meta, msg) != NATS_OK || meta == nullptr) return std::nullopt;
  DeliveryMeta out{meta->Sequence.Consumer, meta->Sequence.Stream, static_cast<std::int64_t>(meta->NumDelivered),
                   meta->NumPending};
  jsMsgMetaData_Destroy(meta);
  return out;
}

BusMessage bus_message_of(natsMsg* msg, const std::optional<DeliveryMeta>& meta, bool with_payload) {
  BusMessage out;
  out.subject = natsMsg_GetSubject(msg);
  if (with_payload) out.payload.assign(natsMsg_GetData(msg), static_cast<std::size_t>(natsMsg_GetDataLength(msg)));
  if (meta) {
    out.stream_seq = meta->stream_seq;
    out.delivered = meta->delivered;
    out.pending = meta->pending;
  }
  return out;
}

// Reads what the session thread would otherwise read itself: the metadata,
// and with a check its outcome. While more messages wait behind this one in
// the subscription, the queue may leave its taker asleep: the next call
// comes at once.
void on_inbox_message(natsConnection*, natsSubscription* sub, natsMsg* msg, void* closure) {
  auto* c = static_cast<InboxClosure*>(closure);
  // The event owns the message from here on; the raw pointer stays usable only until the event is
  // moved into the queue.
  BusEvent event{BusEvent::Kind::Message, c->id, NatsMsgPtr(msg)};
  // Status replies have no payload, so they skip this work. A real message with an empty payload
  // skips it too, and take() reads its metadata later.
  if (natsMsg_GetDataLength(msg) > 0) {
    event.meta = delivery_meta(msg);
    if (c->check)
      event.checked =
          c->check(std::string_view(natsMsg_GetData(msg), static_cast<std::size_t>(natsMsg_GetDataLength(msg))));
  }
  int waiting = 0;
  // If the count cannot be read, `more` is false and the taker is woken, so a failed query cannot
  // leave it asleep.
  const bool more = natsSubscription_GetPending(sub, &waiting, nullptr) == NATS_OK && waiting > 0;
  c->queue->push(std::move(event), more);
}

void on_inbox_complete(void* closure) { delete static_cast<InboxClosure*>(closure); }

std::string decimal(std::uint64_t v) {
  char buf[24];
  return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

// An empty result means an ordinary message. The view points into the message's own headers and is
// valid only as long as the message.
std::string_view status_of(natsMsg* msg) {
  if (natsMsg_GetDataLength(msg) != 0) return {};
  const char* value = nullptr;
  if (natsMsgHeader_Get(msg, "Status", &value) != NATS_OK || value == nullptr) return {};
  return value;
}

}  // namespace

std::string nats_error_text(natsStatus status) {
  natsStatus last = NATS_OK;
  const char* text = nats_GetLastError(&last);
  if (text != nullptr && *text != '\0') return text;
  return natsStatus_GetText(status);
}

// Compares one token per round. "a.*" against "a.b.c" matches "a", then "*" takes "b", but the
// pattern has ended while the subject has not, so the result is false.
bool subject_matches(std::string_view pattern, std::string_view subject) {
  while (true) {
    auto pd = pattern.find('.');
    auto sd = subject.find('.');
    std::string_view pt = pattern.substr(0, pd);
    std::string_view st = subject.substr(0, sd);
    // ">" needs at least one token left: "a.>" matches "a.b" but not "a", which already fails at
    // the length test below.
    if (pt == ">") return !subject.empty();
    if (pt != "*" && pt != st) return false;
    if (pd == std::string_view::npos || sd == std::string_view::npos) return pd == sd;
    pattern.remove_prefix(pd + 1);
    subject.remove_prefix(sd + 1);
  }
}

BusMessage bus_message_from(natsMsg* msg) { return bus_message_of(msg, delivery_meta(msg), true); }

OrderedConsumer::OrderedConsumer(natsConnection* nc, jsCtx* js, std::string stream, std::vector<std::string> filters,
                                 std::shared_ptr<EventQueue> queue, FactCheck check)
    : nc_(nc), js_(js), stream_(std::move(stream)), filters_(std::move(filters)),
      filter_locally_(filters_.size() > 1), queue_(std::move(queue)), check_(check) {}

Result<std::unique_ptr<OrderedConsumer>> OrderedConsumer::open(natsConnection* nc, jsCtx* js, std::string stream,
                                                               std::vector<std::string> filters,
                                                               std::uint64_t watermark,
                                                               std::shared_ptr<EventQueue> queue, FactCheck check) {
  std::unique_ptr<OrderedConsumer> c(
      new OrderedConsumer(nc, js, std::move(stream), std::move(filters), std::move(queue), check));
  // Set before create(), so that a recreate before the first message still resumes after the
  // watermark: 41 gives start sequence 42.
  c->last_stream_seq_ = watermark;
  if (auto r = c->create(watermark + 1); !r) return fail("cannot open the ordered consumer: " + r.error().message);
  return c;
}

OrderedConsumer::~OrderedConsumer() { drop_current(); }

Result<void> OrderedConsumer::create(std::uint64_t start_seq) {
  jsConsumerConfig cfg;
  jsConsumerConfig_Init(&cfg);
  cfg.AckPolicy = js_AckNone;
  if (start_seq <= 1) {
    cfg.DeliverPolicy = js_DeliverAll;
  } else {
    cfg.DeliverPolicy = js_DeliverByStartSequence;
    cfg.OptStartSeq = start_seq;
  }
  // With several filters none is set here; take() then marks each message by matching it locally.
  if (filters_.size() == 1) cfg.FilterSubject = filters_[0].c_str();
  cfg.InactiveThreshold = std::chrono::nanoseconds(std::chrono::minutes(5)).count();
  cfg.MemoryStorage = true;
  cfg.Replicas = 1;
  jsConsumerInfo* ci = nullptr;
  jsErrCode jerr = static_cast<jsErrCode>(0);
  natsStatus s = js_AddConsumer(&ci, js_, stream_.c_str(), &cfg, nullptr, &jerr);
  if (s != NATS_OK) return fail(nats_error_text(s));
  // Stored at once, so that drop_current() can delete the server's consumer if a later step fails.
  name_ = ci->Name;
  jsConsumerInfo_Destroy(ci);

  natsInbox* inbox = nullptr;
  if (s = natsInbox_Create(&inbox); s != NATS_OK) return fail(nats_error_text(s));
  inbox_ = inbox;
  natsInbox_Destroy(inbox);
  // Must precede the subscription, because the closure carries the id into every event.
  id_ = next_instance.fetch_add(1);
  auto* closure = new InboxClosure{queue_, id_, check_};
  s = natsConnection_Subscribe(&sub_, nc_, inbox_.c_str(), on_inbox_message, closure);
  if (s != NATS_OK) {
    // The completion callback is not registered yet, so nothing else would free the closure.
    delete closure;
    sub_ = nullptr;
    return fail(nats_error_text(s));
  }
  // Lifts the client's pending limits; otherwise a slow reader would make it drop messages, each
  // drop showing up as a gap and forcing a recreate.
  natsSubscription_SetPendingLimits(sub_, -1, -1);
  natsSubscription_SetOnCompleteCB(sub_, on_inbox_complete, closure);
  next_consumer_seq_ = 1;
  in_pull_ = 0;
  last_activity_ = std::chrono::steady_clock::now();
  // Pulls go out last, since their replies need the inbox subscription to be in place.
  for (int i = 0; i < kOpenPulls; ++i)
    if (auto r = pull(); !r) return r;
  return {};
}

// Can be called again or after a partly failed create(): each half runs only if its handle or name
// is set, and clears it.
void OrderedConsumer::drop_current() {
  if (sub_ != nullptr) {
    natsSubscription_Unsubscribe(sub_);
    natsSubscription_Destroy(sub_);
    sub_ = nullptr;
  }
  if (!name_.empty()) {
    // Best effort: an unreachable server forgets the consumer by itself.
    if (natsConnection_Status(nc_) == NATS_CONN_STATUS_CONNECTED) {
      jsOptions o;
      jsOptions_Init(&o);
      // Bounds the delete request to one second, so that teardown does not hang on a slow server.
      o.Wait = 1000;
      js_DeleteConsumer(js_, stream_.c_str(), name_.c_str(), &o, nullptr);
    }
    name_.clear();
  }
}

// Only publishes the request; the messages, or a status refusing it, arrive later in the inbox.
// Durations are sent in nanoseconds, so 30 s becomes 30000000000.
Result<void> OrderedConsumer::pull() {
  std::string subject = "$JS.API.CONSUMER.MSG.NEXT." + stream_ + "." + name_;
  std::string body = "{\"batch\":" + decimal(kBatch) +
                     ",\"expires\":" + decimal(std::chrono::nanoseconds(kPullExpiry).count()) +
                     ",\"idle_heartbeat\":" + decimal(std::chrono::nanoseconds(kHeartbeat).count()) + "}";
  natsStatus s = natsConnection_PublishRequestString(nc_, subject.c_str(), inbox_.c_str(), body.c_str());
  if (s != NATS_OK) return fail(nats_error_text(s));
  return {};
}

Result<void> OrderedConsumer::replace_oldest_pull() {
  // Counting restarts for the other open pull, which is now the oldest.
  in_pull_ = 0;
  return pull();
}

Result<void> OrderedConsumer::recreate() {
  drop_current();
  if (auto r = create(last_stream_seq_ + 1); !r) return fail("cannot open the ordered consumer: " + r.error().message);
  return {};
}

// With 1200 messages to read and 1000 already sent for two pulls, the server reports 200 pending
// and 1000 delivered, giving 1200 however far delivery has got.
Result<std::uint64_t> OrderedConsumer::num_pending() {
  jsConsumerInfo* ci = nullptr;
  jsErrCode jerr = static_cast<jsErrCode>(0);
  natsStatus s = js_GetConsumerInfo(&ci, js_, stream_.c_str(), name_.c_str(), nullptr, &jerr);
  if (s != NATS_OK) return fail(nats_error_text(s));
  // The first pull goes out with the consumer, so messages it already
  // delivered no longer count as pending on the server: add them back.
  std::uint64_t pending = ci->NumPending + ci->Delivered.Consumer;
  jsConsumerInfo_Destroy(ci);
  return pending;
}

Result<void> OrderedConsumer::check_heartbeat() {
  if (std::chrono::steady_clock::now() < heartbeat_deadline()) return {};
  return recreate();
}

Result<std::optional<BusMessage>> OrderedConsumer::take(BusEvent& event) {
  if (!owns(event) || !event.msg) return std::optional<BusMessage>{};
  natsMsg* msg = event.msg.get();
  // Any owned event counts as a sign of life, heartbeats included.
  last_activity_ = std::chrono::steady_clock::now();
  std::string_view status = status_of(msg);
  if (!status.empty()) {
    if (status == "100") return std::optional<BusMessage>{};  // idle heartbeat
    if (status == "408" || status == "404") {                // the oldest pull expired or found nothing
      if (auto r = replace_oldest_pull(); !r) return std::unexpected(r.error());
      return std::optional<BusMessage>{};
    }
    // Consumer deleted, leadership change, or anything else: start again.
    if (auto r = recreate(); !r) return std::unexpected(r.error());
    return std::optional<BusMessage>{};
  }
  if (!event.meta) event.meta = delivery_meta(msg);
  // Unreadable metadata becomes 0, which never equals the expected number (at least 1), so it is
  // handled as a gap.
  const std::uint64_t consumer_seq = event.meta ? event.meta->consumer_seq : 0;
  // If 7 is expected and 9 arrives after stream sequence 120, this message is discarded and the
  // new consumer starts at 121, delivering the lost ones and this one again in order.
  if (consumer_seq != next_consumer_seq_) {
    if (auto r = recreate(); !r) return std::unexpected(r.error());
    return std::optional<BusMessage>{};
  }
  ++next_consumer_seq_;
  BusMessage out = bus_message_of(msg, event.meta, !event.checked);
  // Advances for unwanted messages too, so a recreate does not read them again.
  last_stream_seq_ = out.stream_seq;
  if (filter_locally_) {
    out.wanted = false;
    for (const auto& f : filters_)
      if (subject_matches(f, out.subject)) {
        out.wanted = true;
        break;
      }
  }
  // Unwanted messages count as well, because the server charged them to the pull; the 500th
  // triggers the next request.
  if (++in_pull_ >= kBatch) {
    if (auto r = replace_oldest_pull(); !r) return std::unexpected(r.error());
  }
  return std::optional<BusMessage>(std::move(out));
}

}  // namespace brovask
