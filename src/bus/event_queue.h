#pragma once
// The one queue a bus session waits on. The NATS client's callbacks only
// push into it (messages of the consumers' inboxes); the session's thread
// takes one event at a time, with a deadline for its timers, or during a
// replay everything queued at once.
//
// The way back: feed items the session has dropped, and events whose
// messages it has taken, are freed by the next push, on the client's
// delivery thread that built them, so that their memory goes back where it
// came from while the session thread goes on with the next message.
#include <nats/nats.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "base/json_read.h"
#include "bus/fact_check.h"
#include "state/feed_item.h"

namespace brovask {

struct NatsMsgDeleter {
  void operator()(natsMsg* msg) const { natsMsg_Destroy(msg); }
};
using NatsMsgPtr = std::unique_ptr<natsMsg, NatsMsgDeleter>;

// The JetStream metadata of a delivered message.
struct DeliveryMeta {
  std::uint64_t consumer_seq = 0;
  std::uint64_t stream_seq = 0;
  std::int64_t delivered = 0;
  std::uint64_t pending = 0;
};

struct BusEvent {
  enum class Kind { Message, Resync, Stop };
  Kind kind = Kind::Message;
  // Message: the consumer instance whose inbox received it.
  std::uint64_t consumer = 0;
  NatsMsgPtr msg;
  // Message: the checks of its payload, when its consumer made them on
  // delivery.
  std::optional<CheckedFact> checked;
  // Message with a payload: its metadata, when its consumer read it on
  // delivery (none when unreadable).
  std::optional<DeliveryMeta> meta;
};

class EventQueue {
 public:
  // The most messages queued behind a sleeping taker before it is woken.
  static constexpr std::size_t kWakeBatch = 64;

  // Queues the event and wakes the taker. `more_coming`: the pusher will
  // push again at once (its source holds more messages), so the taker of a
  // message is woken only once kWakeBatch events are queued, or by the push
  // that has nothing behind it: one wake for a run of messages instead of
  // one each. A stop or resync always wakes.
  void push(BusEvent event, bool more_coming = false) {
    std::vector<FeedItem> spent;
    std::vector<std::vector<BusEvent>> taken;
    bool wake = true;
    {
      std::lock_guard g(mutex_);
      if (more_coming && event.kind == BusEvent::Kind::Message && queued() + 1 < kWakeBatch) wake = false;
      if (event.kind == BusEvent::Kind::Stop) {
        stopped_ = true;
        stop_seen_.store(true, std::memory_order_relaxed);
      }
      events_.push_back(std::move(event));
      spent.swap(spent_);
      if (!taken_.empty()) {
        taken_count_ += taken_.size();
        taken_runs_.push_back(std::move(taken_));
        taken_.clear();
      }
      if (taken_count_ >= kFreeBatch) {
        taken.swap(taken_runs_);
        taken_count_ = 0;
      }
    }
    if (wake) cv_.notify_one();
    // Their trees emptied from the leaves up cost the least to free.
    for (FeedItem& item : spent) clear_json_tree(item.envelope.data);
    for (auto& run : taken)
      for (BusEvent& e : run)
        if (e.checked && e.checked->envelope) clear_json_tree(e.checked->envelope->data);
  }

  // Take the items or events over (leaving the vector empty) for the next
  // push to free: spent feed items, events whose messages were taken.
  void recycle(std::vector<FeedItem>& items) { hand_back(spent_, items); }
  void recycle(std::vector<BusEvent>& events) { hand_back(taken_, events); }

  // The next event, or nothing when the deadline passed first. A stop is
  // answered before anything else still queued.
  std::optional<BusEvent> wait_until(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock g(mutex_);
    if (!cv_.wait_until(g, deadline, [&] { return queued() > 0; })) return std::nullopt;
    if (stopped_) return BusEvent{BusEvent::Kind::Stop, 0, nullptr};
    BusEvent e = std::move(events_[head_++]);
    if (head_ == events_.size()) {
      events_.clear();
      head_ = 0;
    } else if (head_ >= kWakeBatch && 2 * head_ >= events_.size()) {
      // A taker that never quite catches up: drop the taken front.
      events_.erase(events_.begin(), events_.begin() + static_cast<std::ptrdiff_t>(head_));
      head_ = 0;
    }
    return e;
  }

  // Appends every queued event to `out`, in order, once at least one is
  // there; false when the deadline passed first. A stop is answered alone,
  // before anything else still queued.
  bool wait_all(std::chrono::steady_clock::time_point deadline, std::vector<BusEvent>& out) {
    std::unique_lock g(mutex_);
    if (!cv_.wait_until(g, deadline, [&] { return queued() > 0; })) return false;
    if (stopped_) {
      out.push_back(BusEvent{BusEvent::Kind::Stop, 0, nullptr});
      return true;
    }
    out.insert(out.end(), std::make_move_iterator(events_.begin() + static_cast<std::ptrdiff_t>(head_)),
               std::make_move_iterator(events_.end()));
    events_.clear();
    head_ = 0;
    return true;
  }

  // True once a stop was pushed; cheap enough to ask between two messages.
  bool stopped() const { return stop_seen_.load(std::memory_order_relaxed); }

  // Takes one event without waiting.
  std::optional<BusEvent> try_take() { return wait_until(std::chrono::steady_clock::time_point::min()); }

 private:
  template <class T>
  void hand_back(std::vector<T>& into, std::vector<T>& from) {
    std::lock_guard g(mutex_);
    if (into.empty()) {
      into.swap(from);
      return;
    }
    into.insert(into.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
    from.clear();
  }

  std::size_t queued() const { return events_.size() - head_; }

  std::mutex mutex_;
  std::condition_variable cv_;
  // The queued events from head_ on; the vector keeps its room once
  // emptied, so a steady stream of messages allocates nothing here.
  std::vector<BusEvent> events_;
  std::size_t head_ = 0;
  std::vector<FeedItem> spent_;
  std::vector<BusEvent> taken_;
  // Taken events wait in the runs they came back in until kFreeBatch of
  // them go together: the client frees its messages on a collector thread
  // of its own, woken for each lot it is given.
  static constexpr std::size_t kFreeBatch = 512;
  std::vector<std::vector<BusEvent>> taken_runs_;
  std::size_t taken_count_ = 0;
  bool stopped_ = false;
  std::atomic<bool> stop_seen_{false};
};

}  // namespace brovask
