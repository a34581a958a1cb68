#include "textio/interrupt_watch.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace basinpost {

namespace {

constexpr int kWatchedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

bool ignored_at_start(int signal_number) {
  struct sigaction current {};
  return ::sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

}  // namespace

InterruptWatch::InterruptWatch() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGXFSZ, &ignore, &file_size_action_);
  sigemptyset(&signals_);
  for (int signal_number : kWatchedSignals) {
    if (ignored_at_start(signal_number)) continue;
    sigaddset(&signals_, signal_number);
    if (wake_signal_ == 0) wake_signal_ = signal_number;
  }
  if (wake_signal_ == 0) return;
  ::pthread_sigmask(SIG_BLOCK, &signals_, &previous_);
  try {
    thread_ = std::thread([this] { watch(); });
  } catch (const std::system_error& error) {
    ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    std::string reason = "cannot start a thread: " + system_reason(error.code().value());
    if (error.code().value() == EAGAIN) {
      reason +=
          " (the limit of processes and threads is reached: ulimit -u, or a control "
          "group's pids.max)";
    }
    status_ = Status::failure(reason);
  }
}

InterruptWatch::~InterruptWatch() {
  ::sigaction(SIGXFSZ, &file_size_action_, nullptr);
  if (!thread_.joinable()) return;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  ::pthread_kill(thread_.native_handle(), wake_signal_);
  thread_.join();
  const timespec at_once{};
  while (::sigtimedwait(&signals_, nullptr, &at_once) > 0) {
  }
  ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

void InterruptWatch::add(int dir_fd, const std::string& name) {
  const std::lock_guard<std::mutex> lock(mutex_);
  temporaries_.push_back(Temporary{dir_fd, name});
}

void InterruptWatch::forget(int dir_fd, const std::string& name) {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto found =
      std::find_if(temporaries_.begin(), temporaries_.end(),
                   [&](const Temporary& t) { return t.dir_fd == dir_fd && t.name == name; });
  if (found != temporaries_.end()) temporaries_.erase(found);
}

void InterruptWatch::watch() {
  while (true) {
    const int signal_number = ::sigwaitinfo(&signals_, nullptr);
    if (signal_number < 0) continue;  // EINTR
    {
      // Once the watch stops, the run is over: a signal from outside that arrives with the
      // destructor's is left pending, with nothing left to remove.
      const std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) return;
    }
    end_by(signal_number);
  }
}

void InterruptWatch::end_by(int signal_number) {
  // The lock is never given back: the renames of a commit that holds it finish first, and no
  // temporary is created or renamed after the removals below.
  mutex_.lock();
  for (const Temporary& temporary : temporaries_)
    ::unlinkat(temporary.dir_fd, temporary.name.c_str(), 0);
  // The default action of each watched signal ends the process; it is delivered as soon as this
  // thread unblocks it.
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  ::sigaction(signal_number, &default_action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  ::raise(signal_number);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::_exit(128 + signal_number);
}

}  // namespace basinpost
