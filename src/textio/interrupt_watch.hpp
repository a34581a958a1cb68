#pragma once

// The signals that end a run from outside (SIGINT, SIGTERM, SIGHUP, SIGPIPE), taken by one thread
// of their own so that a run that is interrupted removes the temporary files it has written and
// leaves every previous output as it was.
//
// The watch blocks these signals in the thread that creates it; every thread started afterwards
// inherits the mask, so none of them is ever interrupted by one, and the watch's thread receives
// them with sigwaitinfo. A write to a closed pipe then fails with EPIPE instead of ending the
// process, and the run reports it like any other failed write. A signal that was ignored when the
// program started (nohup, a background job) stays ignored.
//
// SIGXFSZ is ignored while the watch lasts: a write beyond the file-size limit (ulimit -f) then
// fails with EFBIG instead of ending the process, and is reported like a full disk.

#include <signal.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "textio/status.hpp"

namespace basinpost {

class InterruptWatch {
 public:
  // Blocks the signals and starts the watching thread; create it before any other thread. When
  // no thread can be started (a limit of processes and threads is reached), the signals are
  // left as they were and status() says why: a run must then stop before it writes anything.
  InterruptWatch();
  // Stops the watching thread, in the thread that created the watch, and gives that thread its
  // signal mask back. A watched signal that is pending by then is discarded: the run is over, and
  // a write to a closed pipe has been reported already.
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

  // Ok once the watching thread runs (or when every watched signal is ignored, so that there is
  // nothing to watch); else "cannot start a thread: REASON".
  const Status& status() const { return status_; }

  // Registers the temporary file `name` in the directory open as `dir_fd`: a signal removes it
  // (when it exists) before the process ends. Register a name before creating the file, and
  // forget it only after it was renamed or removed, so that no moment leaves it unregistered.
  // `dir_fd` must stay open until the name is forgotten.
  void add(int dir_fd, const std::string& name);
  void forget(int dir_fd, const std::string& name);

  // Runs `work` (the renames that put a set of outputs in place) without a removal in between:
  // a signal that arrives meanwhile takes effect when `work` has returned.
  template <class Work>
  void hold_off(Work&& work) {
    const std::lock_guard<std::mutex> lock(mutex_);
    work();
  }

 private:
  struct Temporary {
    int dir_fd;
    std::string name;
  };

  void watch();
  // Removes every registered temporary and ends the process by `signal_number`.
  [[noreturn]] void end_by(int signal_number);

  sigset_t signals_{};                    // the signals watched (those not ignored at the start)
  sigset_t previous_{};                   // the mask of the creating thread before the watch
  struct sigaction file_size_action_ {};  // SIGXFSZ's action before the watch
  int wake_signal_ = 0;                   // the one the destructor sends to the watching thread
  std::mutex mutex_;                      // guards temporaries_ and stopping_
  std::vector<Temporary> temporaries_;
  bool stopping_ = false;
  Status status_;
  std::thread thread_;
};

}  // namespace basinpost
