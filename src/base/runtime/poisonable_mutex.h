// A mutex that remembers when a holder failed while holding it. Once poisoned, lock()
// still succeeds but reports the poisoning, and callers answer their "lock poisoned" texts.
#pragma once

#include <atomic>
#include <exception>
#include <mutex>

namespace tavro::runtime {

class PoisonableMutex {
 public:
  class Guard {
   public:
    explicit Guard(PoisonableMutex& m) : m_(m), lock_(m.mutex_), uncaught_(std::uncaught_exceptions()) {}
    ~Guard() {
      if (std::uncaught_exceptions() > uncaught_) m_.poisoned_.store(true);
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    bool poisoned() const { return m_.poisoned_.load(); }

   private:
    PoisonableMutex& m_;
    std::unique_lock<std::mutex> lock_;
    int uncaught_;
  };

  Guard lock() { return Guard(*this); }
  bool is_poisoned() const { return poisoned_.load(); }
  // Marks the lock as unusable, as a holder that failed would.
  void poison() { poisoned_.store(true); }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
};

// A value guarded by a PoisonableMutex.
template <typename T>
class Poisonable {
 public:
  explicit Poisonable(T value = T{}) : value_(std::move(value)) {}
  PoisonableMutex& mutex() { return mutex_; }
  T& unsafe_value() { return value_; }

 private:
  PoisonableMutex mutex_;
  T value_;
};

}  // namespace tavro::runtime