#pragma once
// An ordered pull consumer: reads one stream in order from a start sequence,
// without acknowledgements, on an ephemeral JetStream consumer of its own.
//
// Messages are pulled in batches of up to 500 (each pull expiring after 30 s,
// with a 15 s idle heartbeat) into an inbox whose callback only pushes them
// into the session's EventQueue; the session hands every queued event back
// to take(). Two pulls are kept open: when the reader has taken the last
// message of the older one, the next batch is already on its way, so a
// reader slower than the server never waits for a pull's round trip. The
// server answers the pulls in the order they were made. When the consumer
// sequence shows a gap, the server reports the consumer gone, or no message and no heartbeat came for two heartbeat
// periods, the consumer is made again from the stream sequence after the
// last one delivered, so the reader never sees a message twice or misses one.
//
// On the client's delivery thread the inbox callback also reads the
// metadata of each message with a payload and, given a FactCheck, runs it;
// the event carries both to the session.
//
// A stream read with several filter subjects (a server of this generation
// takes one filter per consumer) is read whole; messages outside the filters
// come out with `wanted` false, so the reader still moves its watermark.
#include <nats/nats.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "bus/event_queue.h"
#include "bus/fact_check.h"

namespace brovask {

// One delivered message, copied out of the client's message.
struct BusMessage {
  std::string subject;
  std::string payload;  // empty when the consumer checked it on delivery: the check stands for it
  std::uint64_t stream_seq = 0;  // 0 when the metadata cannot be read
  std::int64_t delivered = 0;
  std::uint64_t pending = 0;     // messages the consumer still had to deliver after it
  bool wanted = true;            // false: outside the filter subjects
};

// Copies subject, payload and the JetStream metadata (zeros when unreadable).
BusMessage bus_message_from(natsMsg* msg);

// True when `subject` matches the NATS subject pattern (tokens, "*", ">").
bool subject_matches(std::string_view pattern, std::string_view subject);

// The text of a failed NATS call: the client's last error text for this
// thread, else the status text.
std::string nats_error_text(natsStatus status);

class OrderedConsumer {
 public:
  static constexpr int kBatch = 500;
  static constexpr int kOpenPulls = 2;
  static constexpr std::chrono::seconds kPullExpiry{30};
  static constexpr std::chrono::seconds kHeartbeat{15};

  // Creates the consumer from the message after `watermark` (from the first
  // message when 0) and asks for the first batch.
  // "cannot open the ordered consumer: {}" on failure.
  static Result<std::unique_ptr<OrderedConsumer>> open(natsConnection* nc, jsCtx* js, std::string stream,
                                                       std::vector<std::string> filters, std::uint64_t watermark,
                                                       std::shared_ptr<EventQueue> queue, FactCheck check = nullptr);
  ~OrderedConsumer();
  OrderedConsumer(const OrderedConsumer&) = delete;
  OrderedConsumer& operator=(const OrderedConsumer&) = delete;

  // The messages this consumer has not handed over yet: pending on the server
  // plus those already delivered into the queue (a consumer-information
  // request; meant for a consumer nothing has been taken from).
  Result<std::uint64_t> num_pending();

  // True when the event came from this consumer's current inbox.
  bool owns(const BusEvent& event) const { return event.kind == BusEvent::Kind::Message && event.consumer == id_; }

  // Handles one event of this consumer: a message, or nothing for a status
  // (a heartbeat, an expired pull) or a stale message of an earlier
  // instance. An error when the consumer could not be made again. The
  // payload is copied only for an event without its check.
  Result<std::optional<BusMessage>> take(BusEvent& event);

  // When the next heartbeat check is due; call check_heartbeat() then.
  std::chrono::steady_clock::time_point heartbeat_deadline() const { return last_activity_ + 2 * kHeartbeat; }
  // Makes the consumer again when it has been silent for two heartbeats.
  Result<void> check_heartbeat();

  const std::string& stream() const { return stream_; }
  std::uint64_t last_stream_seq() const { return last_stream_seq_; }

 private:
  OrderedConsumer(natsConnection* nc, jsCtx* js, std::string stream, std::vector<std::string> filters,
                  std::shared_ptr<EventQueue> queue, FactCheck check);
  Result<void> create(std::uint64_t start_seq);
  void drop_current();
  Result<void> pull();
  // The oldest open pull is done (its last message taken, or it expired):
  // another takes its place.
  Result<void> replace_oldest_pull();
  Result<void> recreate();

  natsConnection* nc_;
  jsCtx* js_;
  std::string stream_;
  std::vector<std::string> filters_;
  bool filter_locally_;
  std::shared_ptr<EventQueue> queue_;
  FactCheck check_;
  std::uint64_t id_ = 0;
  std::string name_;
  std::string inbox_;
  natsSubscription* sub_ = nullptr;
  std::uint64_t next_consumer_seq_ = 1;
  std::uint64_t last_stream_seq_ = 0;
  int in_pull_ = 0;  // messages delivered by the oldest open pull
  std::chrono::steady_clock::time_point last_activity_;
};

}  // namespace brovask
