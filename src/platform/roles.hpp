#pragma once

// Roles for the thread-safety analysis: a role is held by one thread at a time, such as "the
// calling thread" or "the task assembling this file". It does nothing when the program runs:
// it names who owns a piece of state, and the functions that take it on and give it up say
// when that changes, so that the compiler can check every access. What makes a role exclusive
// (a flag won by an atomic exchange, say) is stated where it is taken.

#include "platform/thread_annotations.hpp"

namespace basinpost {

class CAPABILITY("role") Role {
 public:
  // The calling thread takes the role on, and gives it up: for the functions that make it
  // exclusive.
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
