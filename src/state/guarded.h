#pragma once
// Guarded<T>: a value behind a named mutual-exclusion guard.
//
// A holder that leaves by an exception breaks the guard for good: every later
// lock() throws GuardBroken whose text starts with the guard's name, e.g.
// "outbox lock: poisoned by a failed holder". Guards held together are taken
// in the fixed orders of AppState (app_state.h).
#include <exception>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

namespace brovask {

class GuardBroken : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

template <class T>
class Guarded {
 public:
  class Lock {
   public:
    Lock(Lock&& other) noexcept
        : guard_(std::exchange(other.guard_, nullptr)), exceptions_(other.exceptions_) {}
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    Lock& operator=(Lock&&) = delete;
    ~Lock() { release(); }

    T& operator*() const { return guard_->value_; }
    T* operator->() const { return &guard_->value_; }

    // Releases early; a second call does nothing.
    void release() {
      if (!guard_) return;
      if (std::uncaught_exceptions() > exceptions_) guard_->broken_ = true;
      guard_->mutex_.unlock();
      guard_ = nullptr;
    }

   private:
    friend class Guarded;
    explicit Lock(Guarded* g) : guard_(g), exceptions_(std::uncaught_exceptions()) {}
    Guarded* guard_;
    int exceptions_;
  };

  template <class... Args>
  explicit Guarded(std::string name, Args&&... args)
      : name_(std::move(name)), value_(std::forward<Args>(args)...) {}

  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  // Takes the guard, blocking; throws GuardBroken when a holder failed.
  Lock lock() {
    mutex_.lock();
    if (broken_) {
      mutex_.unlock();
      throw GuardBroken(name_ + ": poisoned by a failed holder");
    }
    return Lock(this);
  }

  // Marks the guard broken, as a failed holder would.
  void break_guard() {
    std::lock_guard g(mutex_);
    broken_ = true;
  }

  bool broken() {
    std::lock_guard g(mutex_);
    return broken_;
  }

  const std::string& name() const { return name_; }

 private:
  std::string name_;
  std::mutex mutex_;
  bool broken_ = false;
  T value_;
};

// A guard that protects no data, only a section of work ("emit lock").
struct Unit {};

}  // namespace brovask
