#pragma once
// LiveClient: the publishing side of one connected bus client, a NATS
// connection and the JetStream context made from it.
//
// A publish has two stages: the hand-over to the client and the stream's
// acknowledgement. The result tells three outcomes apart:
//   - acknowledged: stream name, sequence, and whether JetStream took it as a
//     duplicate of an earlier Nats-Msg-Id;
//   - refused: this message will never be taken (headers and payload are
//     larger than the server's maximum payload or the stream's maximum
//     message size, or its subject is not a valid publish subject); sending
//     it again cannot help;
//   - not delivered: everything else (closed, disconnected or reconnecting
//     client, full reconnect buffer, no stream, missing or failed
//     acknowledgement); the message may be sent again later.
//
// Copies are shared through std::shared_ptr; publish() may be called from
// several threads at once and blocks the caller until the acknowledgement or
// the context's wait (5 s) runs out.
#include <chrono>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <nats/nats.h>

namespace brovask {

struct PublishAck {
  std::string stream;
  std::uint64_t sequence = 0;
  bool duplicate = false;
};

struct PublishFailure {
  // True when the client refused the hand-over for good (never succeeds).
  bool refused = false;
  // The client's text; an acknowledgement failure reads
  // "publish not acknowledged: <client text>".
  std::string text;
};

using PublishOutcome = std::expected<PublishAck, PublishFailure>;
using HeaderPair = std::pair<std::string, std::string>;

class LiveClient {
 public:
  static constexpr std::chrono::milliseconds kAckWait{5000};

  // Makes the JetStream context over a connected client. The caller keeps the
  // connection and destroys it when its session ends; the context holds its
  // own reference, so a copy still in use then fails with "Connection Closed"
  // instead of touching freed memory. Throws std::runtime_error when the
  // context cannot be made (out of memory, null connection).
  explicit LiveClient(natsConnection* connection, std::chrono::milliseconds ack_wait = kAckWait);
  ~LiveClient();
  LiveClient(const LiveClient&) = delete;
  LiveClient& operator=(const LiveClient&) = delete;

  natsConnection* connection() const { return connection_; }
  jsCtx* jetstream() const { return js_; }

  // Publishes the payload bytes to subject with the headers set in list order (a name
  // set again replaces its value), then Nats-Msg-Id = msg_id, which always
  // wins over a stored pair of that name.
  PublishOutcome publish(std::string_view subject, std::string_view payload,
                         std::span<const HeaderPair> headers, std::string_view msg_id) const;

 private:
  natsConnection* connection_;
  jsCtx* js_ = nullptr;
};

// True when subject can be published to: non-empty dot-separated tokens,
// none of them a wildcard ("*", ">"), no white space or control characters.
bool is_publish_subject(std::string_view subject);

}  // namespace brovask
