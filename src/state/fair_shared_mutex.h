#pragma once
// FairSharedMutex: many readers or one writer, admitted strictly in the order
// in which they asked. A waiting writer therefore holds back every reader
// that asks after it (std::shared_mutex on glibc lets such readers pass and
// can starve the writer). Meets the SharedMutex requirements, so
// std::unique_lock and std::shared_lock work with it.
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace brovask {

class FairSharedMutex {
 public:
  FairSharedMutex() = default;
  FairSharedMutex(const FairSharedMutex&) = delete;
  FairSharedMutex& operator=(const FairSharedMutex&) = delete;

  void lock() {
    std::unique_lock guard(mutex_);
    const std::uint64_t ticket = next_ticket_++;
    turn_.wait(guard, [&] { return serving_ == ticket && !writer_ && readers_ == 0; });
    writer_ = true;
    ++serving_;
  }
  bool try_lock() {
    std::lock_guard guard(mutex_);
    if (serving_ != next_ticket_ || writer_ || readers_ != 0) return false;
    ++next_ticket_;
    ++serving_;
    writer_ = true;
    return true;
  }
  void unlock() {
    {
      std::lock_guard guard(mutex_);
      writer_ = false;
    }
    turn_.notify_all();
  }

  void lock_shared() {
    std::unique_lock guard(mutex_);
    const std::uint64_t ticket = next_ticket_++;
    turn_.wait(guard, [&] { return serving_ == ticket && !writer_; });
    ++readers_;
    ++serving_;
    guard.unlock();
    turn_.notify_all();  // the next in line may be a reader too
  }
  bool try_lock_shared() {
    std::lock_guard guard(mutex_);
    if (serving_ != next_ticket_ || writer_) return false;
    ++next_ticket_;
    ++serving_;
    ++readers_;
    return true;
  }
  void unlock_shared() {
    bool last;
    {
      std::lock_guard guard(mutex_);
      last = --readers_ == 0;
    }
    if (last) turn_.notify_all();
  }

  // How many callers are waiting for their turn (for diagnostics and tests).
  std::uint64_t waiting() {
    std::lock_guard guard(mutex_);
    return next_ticket_ - serving_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable turn_;
  std::uint64_t next_ticket_ = 0;  // ticket of the next to ask
  std::uint64_t serving_ = 0;      // ticket whose turn it is
  std::uint64_t readers_ = 0;
  bool writer_ = false;
};

}  // namespace brovask
