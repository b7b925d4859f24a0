#pragma once
// A wake-up signal with one waiter. A notify() given while nobody waits is
// kept and consumed by the next wait; several before a wait count as one.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace brovask {

class WakeSignal {
 public:
  void notify() {
    {
      std::lock_guard g(mutex_);
      permit_ = true;
    }
    cv_.notify_one();
  }

  void wait() {
    std::unique_lock g(mutex_);
    cv_.wait(g, [&] { return permit_; });
    permit_ = false;
  }

  // True when woken (the permit is consumed), false when the deadline passed.
  template <class Clock, class Duration>
  bool wait_until(std::chrono::time_point<Clock, Duration> deadline) {
    std::unique_lock g(mutex_);
    if (!cv_.wait_until(g, deadline, [&] { return permit_; })) return false;
    permit_ = false;
    return true;
  }

  template <class Rep, class Period>
  bool wait_for(std::chrono::duration<Rep, Period> d) {
    return wait_until(std::chrono::steady_clock::now() + d);
  }

  // Consumes a kept permit without waiting; true when there was one.
  bool try_take() {
    std::lock_guard g(mutex_);
    bool had = permit_;
    permit_ = false;
    return had;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool permit_ = false;
};

}  // namespace brovask
