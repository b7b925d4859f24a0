#pragma once
// The one queue a bus session waits on. The NATS client's callbacks only
// push into it (messages of the consumers' inboxes); the session's thread
// takes one event at a time, with a deadline for its timers.
#include <nats/nats.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace brovask {

struct NatsMsgDeleter {
  void operator()(natsMsg* msg) const { natsMsg_Destroy(msg); }
};
using NatsMsgPtr = std::unique_ptr<natsMsg, NatsMsgDeleter>;

struct BusEvent {
  enum class Kind { Message, Resync, Stop };
  Kind kind = Kind::Message;
  // Message: the consumer instance whose inbox received it.
  std::uint64_t consumer = 0;
  NatsMsgPtr msg;
};

class EventQueue {
 public:
  void push(BusEvent event) {
    {
      std::lock_guard g(mutex_);
      if (event.kind == BusEvent::Kind::Stop) stopped_ = true;
      events_.push_back(std::move(event));
    }
    cv_.notify_one();
  }

  // The next event, or nothing when the deadline passed first. A stop is
  // answered before anything else still queued.
  std::optional<BusEvent> wait_until(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock g(mutex_);
    if (!cv_.wait_until(g, deadline, [&] { return !events_.empty(); })) return std::nullopt;
    if (stopped_) return BusEvent{BusEvent::Kind::Stop, 0, nullptr};
    BusEvent e = std::move(events_.front());
    events_.pop_front();
    return e;
  }

  // Takes one event without waiting.
  std::optional<BusEvent> try_take() { return wait_until(std::chrono::steady_clock::time_point::min()); }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<BusEvent> events_;
  bool stopped_ = false;
};

}  // namespace brovask
