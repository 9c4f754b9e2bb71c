// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <utility>

namespace rk {

// A value together with the mutex that guards it. A holder that leaves by an exception marks the
// value poisoned: whatever it was doing to the value may be half done, so every later holder is
// told and decides whether to go on. The mark is never cleared.
template <class T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}

  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  class Handle {
   public:
    Handle(Handle&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)),
          lock_(std::move(other.lock_)),
          exceptions_at_lock_(other.exceptions_at_lock_) {}
    Handle& operator=(Handle&&) = delete;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    ~Handle() {
      // Unwinding past a held lock is the only way a holder ends abnormally here.
      if (owner_ != nullptr && std::uncaught_exceptions() > exceptions_at_lock_) {
        owner_->poisoned_.store(true, std::memory_order_relaxed);
      }
    }

    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }

    // True when an earlier holder ended abnormally while it held the lock.
    bool poisoned() const { return owner_->poisoned_.load(std::memory_order_relaxed); }

    // Releases the lock before the handle goes away.
    void unlock() {
      if (owner_ != nullptr) {
        lock_.unlock();
        owner_ = nullptr;
      }
    }

   private:
    friend class Guarded;
    explicit Handle(Guarded& owner)
        : owner_(&owner), lock_(owner.mutex_), exceptions_at_lock_(std::uncaught_exceptions()) {}

    Guarded* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_at_lock_;
  };

  // Waits for the mutex; the handle holds it until it is destroyed or unlocked. A poisoned value
  // is still handed out, with `poisoned()` true.
  Handle lock() { return Handle(*this); }

  bool poisoned() const { return poisoned_.load(std::memory_order_relaxed); }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_;
};

}  // namespace rk
