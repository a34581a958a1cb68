#pragma once

// Locking rules that the compiler checks. Each piece of state shared between threads names what
// guards it: a mutex, or a role that one thread holds at a time (the calling thread of a reader,
// the task that assembles one file). Clang's thread-safety analysis (-Wthread-safety) then
// rejects every access made without holding it; other compilers ignore the annotations.

#if defined(__clang__)
#define BASINPOST_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define BASINPOST_THREAD_ANNOTATION(x)
#endif

// A type whose instances guard state: a mutex, or a role.
#define CAPABILITY(x) BASINPOST_THREAD_ANNOTATION(capability(x))
// An object that holds a capability from its construction to its destruction.
#define SCOPED_CAPABILITY BASINPOST_THREAD_ANNOTATION(scoped_lockable)

// The field may be read or written only while `x` is held.
#define GUARDED_BY(x) BASINPOST_THREAD_ANNOTATION(guarded_by(x))
// What the pointer field points to may be used only while `x` is held.
#define PT_GUARDED_BY(x) BASINPOST_THREAD_ANNOTATION(pt_guarded_by(x))

// The function must be called with the capabilities held, and returns with them still held.
#define REQUIRES(...) BASINPOST_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
// The function must be called without the capabilities (it takes them itself).
#define EXCLUDES(...) BASINPOST_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
// The function takes the capabilities and returns holding them.
#define ACQUIRE(...) BASINPOST_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
// The function lets the capabilities go.
#define RELEASE(...) BASINPOST_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
// The function takes the capabilities when it returns `result` (the first argument).
#define TRY_ACQUIRE(...) BASINPOST_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
// From the call on, the calling thread is known to hold the capability.
#define ASSERT_CAPABILITY(x) BASINPOST_THREAD_ANNOTATION(assert_capability(x))
// The function returns a reference to the capability `x`.
#define RETURN_CAPABILITY(x) BASINPOST_THREAD_ANNOTATION(lock_returned(x))
// The function is left out of the analysis; say why beside it.
#define NO_THREAD_SAFETY_ANALYSIS BASINPOST_THREAD_ANNOTATION(no_thread_safety_analysis)
