#pragma once

// A mutex, a condition variable and a role, annotated for the thread-safety analysis. The
// standard library's own types carry no annotations, so state guarded by a std::mutex would go
// unchecked.

#include <condition_variable>
#include <mutex>

#include "platform/thread_annotations.hpp"

namespace basinpost {

class CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() ACQUIRE() { mutex_.lock(); }
  void unlock() RELEASE() { mutex_.unlock(); }

 private:
  friend class CondVar;
  std::mutex mutex_;
};

// Holds the mutex for its scope; unlock() and lock() let it go and take it again within it.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
  ~MutexLock() RELEASE() {
    if (held_) mutex_.unlock();
  }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  void unlock() RELEASE() {
    mutex_.unlock();
    held_ = false;
  }
  void lock() ACQUIRE() {
    mutex_.lock();
    held_ = true;
  }

 private:
  Mutex& mutex_;
  bool held_ = true;
};

class CondVar {
 public:
  // Lets `mutex` go while it waits, and holds it again when it returns (also on a spurious
  // wake-up: callers test their condition in a loop).
  void wait(Mutex& mutex) REQUIRES(mutex) {
    std::unique_lock<std::mutex> lock(mutex.mutex_, std::adopt_lock);
    condition_.wait(lock);
    lock.release();
  }
  void notify_one() { condition_.notify_one(); }
  void notify_all() { condition_.notify_all(); }

 private:
  std::condition_variable condition_;
};

// A role that one thread holds at a time, such as "the calling thread" or "the task assembling
// this file". It does nothing when the program runs: it names who owns a piece of state, and the
// functions that take it on and give it up say when that changes, so that the compiler can check
// every access. What makes the role exclusive is stated where it is taken.
class CAPABILITY("role") Role {
 public:
  // The calling thread takes the role on, and gives it up: for the functions that make it
  // exclusive (a flag set and cleared under a mutex, say).
  void take() const ACQUIRE() {}
  void give_up() const RELEASE() {}
};

// The calling thread holds `role` from here on (for a role held by the caller by contract, such
// as the thread that owns an object).
inline void hold_role(const Role& role) ASSERT_CAPABILITY(role) {
  static_cast<void>(role);
}

// Holds `role` for its scope, for state that the protocol around it has handed to the calling
// thread (a claimed chunk, a batch handed over); the comment beside it says what handed it over.
class SCOPED_CAPABILITY RoleScope {
 public:
  explicit RoleScope(const Role& role) ACQUIRE(role) { static_cast<void>(role); }
  ~RoleScope() RELEASE() {}
  RoleScope(const RoleScope&) = delete;
  RoleScope& operator=(const RoleScope&) = delete;
};

}  // namespace basinpost
