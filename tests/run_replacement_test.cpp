// The outputs of a run replace the previous ones only when the run has succeeded: runs that are
// interrupted by a signal at different moments, killed outright, cut off from their console, or
// that cannot write a file leave every previous output byte for byte as it was and no temporary
// file behind; a second run in the same directory stops without touching anything; and whatever
// stands in an output's place (a symlink, a FIFO, a device) is replaced, never written through.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "model_fixtures.hpp"
#include "textio/checked_writer.hpp"
#include "textio/output_set.hpp"

namespace basinpost_test {
namespace {

namespace fs = std::filesystem;
using basinpost::kTemporaryPrefix;
using basinpost::kWriterBuffer;

// The base model's two steps repeated to `steps` steps (an even number).
Files long_model(int steps) {
  Files model = base_model();
  for (auto& [name, content] : model) {
    const bool series = name == "obs" || (name.rfind("sh.", 0) == 0 && name.ends_with(".txt"));
    if (!series) continue;
    std::string repeated;
    for (int i = 0; i < steps / 2; ++i)
      repeated += content;
    content = repeated;
  }
  return model;
}

std::string long_console(int steps) {
  std::string console = through_river();
  for (int n = 1; n <= steps; ++n)
    console += progress(n, 1440);
  return console;
}

// The number of steps whose console, after the prompt, is four and a half writer buffers long:
// four full buffers are handed to standard output during the steps and the rest only when the
// run closes its console, after the summaries and before the outputs are put in place.
int steps_for_a_long_console() {
  std::size_t length = through_river().size() - kPrompt.size();
  int steps = 0;
  while (length < 4 * kWriterBuffer + kWriterBuffer / 2 || steps % 2 != 0)
    length += progress(++steps, 1440).size();
  return steps;
}

// Writes one distinct earlier content into every output's place.
void plant_previous_outputs(const ModelDir& dir) {
  for (const auto& name : output_names())
    dir.write(name, "an earlier " + name + " of another run\n");
}

// Expects the regular files of `dir` to be `before`, byte for byte. (The files of the long model
// are too large for a diff in the failure message.)
void expect_unchanged(const ModelDir& dir, const Files& before) {
  const Files after = dir.files();
  for (const auto& [name, content] : before) {
    const auto found = after.find(name);
    if (found == after.end()) {
      ADD_FAILURE() << name << " is gone";
    } else if (found->second != content) {
      ADD_FAILURE() << name << " changed: " << found->second.size() << " bytes, were "
                    << content.size();
    }
  }
  for (const auto& [name, content] : after) {
    if (before.count(name) == 0) ADD_FAILURE() << name << " was created";
  }
}

// Every entry of the directory whose name marks a temporary output.
std::vector<std::string> temporaries(const ModelDir& dir) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(kTemporaryPrefix, 0) == 0) found.push_back(name);
  }
  return found;
}

std::string signal_name(int signal_number) {
  return strsignal(signal_number);
}

// A run of basinpost in a directory whose standard output the test reads at its own pace. The
// run blocks whenever the pipe to the test is full, which holds it at a chosen point: the pipe is
// made `pipe_size` bytes large, and the test reads only as much as it wants to let through.
class PausedRun {
 public:
  PausedRun(const ModelDir& dir, int pipe_size, int ignored_signal = 0) {
    int in[2], out[2], err[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0) ADD_FAILURE() << "pipe";
    // Sized while it is empty: a pipe cannot shrink below what it holds.
    ::fcntl(out[0], F_SETPIPE_SZ, pipe_size);
    EXPECT_EQ(::fcntl(out[0], F_GETPIPE_SZ), pipe_size);
    const std::string where = dir.path().string();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::dup2(err[1], 2);
      for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
        ::close(fd);
      // The run starts with the dispositions a shell gives it, whatever the test process has.
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
        ::signal(s, s == ignored_signal ? SIG_IGN : SIG_DFL);
      ::setenv("BASINPOST_THREADS", "2", 1);
      if (::chdir(where.c_str()) != 0) ::_exit(126);
      ::execl(BASINPOST_BINARY, BASINPOST_BINARY, static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(err[1]);
    probe_ = out[1];
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
  }
  ~PausedRun() {
    if (!ended_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    for (int fd : {in_, out_, err_, probe_})
      if (fd >= 0) ::close(fd);
  }
  PausedRun(const PausedRun&) = delete;
  PausedRun& operator=(const PausedRun&) = delete;

  pid_t pid() const { return pid_; }
  const std::string& console() const { return console_; }

  // Types `text` on the run's console and ends its input.
  void type(const std::string& text) {
    EXPECT_EQ(::write(in_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(in_);
    in_ = -1;
  }

  // Reads `bytes` bytes of standard output, fewer when it ends or nothing comes for a while.
  void read(std::size_t bytes) {
    char buffer[65536];
    while (bytes > 0) {
      pollfd ready{out_, POLLIN, 0};
      if (::poll(&ready, 1, 20000) <= 0) {
        ADD_FAILURE() << "no output for 20 s";
        return;
      }
      const ssize_t got = ::read(out_, buffer, std::min(bytes, sizeof buffer));
      if (got <= 0) return;
      console_.append(buffer, static_cast<std::size_t>(got));
      bytes -= static_cast<std::size_t>(got);
    }
  }

  // Waits until standard output is full, so that the run is held in its next write there (or in
  // the one it is making). Returns false (and fails the test) when the run ends first or nothing
  // happens for 20 s.
  bool wait_until_held() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      // The test's own write end of the pipe tells whether a write would block.
      pollfd room{probe_, POLLOUT, 0};
      if (::poll(&room, 1, 0) == 0) return true;
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        ended_ = true;
        ADD_FAILURE() << "the run ended before it was held";
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ADD_FAILURE() << "the run was not held within 20 s";
    return false;
  }

  // Answers the prompt with the project name and waits until the run is held in its steps.
  bool start_held() {
    read(kPrompt.size());
    type("sh\n");
    return wait_until_held();
  }

  // Closes the test's end of standard output, as `| head -5` does after its lines.
  void close_output() {
    ::close(out_);
    out_ = -1;
  }

  void send(int signal_number) { ::kill(pid_, signal_number); }

  // Reads the rest of standard output and waits for the run's end. The exit status is the
  // program's, or 128 + the signal that ended it.
  RunResult finish() {
    ::close(probe_);
    probe_ = -1;
    if (out_ >= 0) read(std::string::npos);
    RunResult result;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    ended_ = true;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    char buffer[4096];
    for (ssize_t got; (got = ::read(err_, buffer, sizeof buffer)) > 0;)
      result.err.append(buffer, static_cast<std::size_t>(got));
    result.out = console_;
    return result;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  int probe_ = -1;  // a write end of standard output's pipe, never written
  bool ended_ = false;
  std::string console_;
};

// A long model in a directory with earlier outputs, and the outputs a complete run gives there.
struct LongModel {
  LongModel() : steps(steps_for_a_long_console()), model(long_model(steps)) {
    ModelDir reference;
    for (const auto& [name, content] : model)
      reference.write(name, content);
    const RunResult run = reference.run("sh\n", "4");
    EXPECT_EQ(run.status, 0) << run.err;
    for (const auto& name : output_names())
      outputs[name] = reference.read(name);
  }
  void write_into(const ModelDir& dir) const {
    for (const auto& [name, content] : model)
      dir.write(name, content);
    plant_previous_outputs(dir);
  }
  int steps;
  Files model;
  Files outputs;
};

const LongModel& long_run() {
  static const LongModel model;
  return model;
}

// Expects the outputs in `dir` to be those of a whole run of `run`.
void expect_outputs_of(const ModelDir& dir, const LongModel& run) {
  for (const auto& name : output_names())
    EXPECT_TRUE(dir.read(name) == run.outputs.at(name)) << name << " is not the run's";
}

// Signals at four moments of a run: at the prompt (nothing written yet), early and late in the
// steps (temporaries half written) and after the summaries (everything written, nothing put in
// place). Each removes the temporaries and ends the run as the signal does by default.
TEST(Replacement, SignalsLeaveThePreviousOutputs) {
  struct Moment {
    std::string what;
    int pipe_size;
    bool typed;  // the project name is typed
    // Bytes of standard output let through after each time the run is held; it is held again
    // after each.
    std::vector<std::size_t> passes;
  };
  // With a pipe of one page the run is held at each buffer of progress lines it hands over. With
  // one of four buffers, the four buffers of the steps fit: once a page of them is taken, the only
  // write left that can be held is the last one, after the summaries.
  const std::vector<Moment> moments = {
      {"at the prompt", 4096, false, {}},
      {"early in the steps", 4096, true, {}},
      {"late in the steps", 4096, true, {3 * kWriterBuffer}},
      {"after the summaries", static_cast<int>(4 * kWriterBuffer), true, {4096}},
  };
  const LongModel& run = long_run();
  const std::string console = long_console(run.steps);
  for (const Moment& moment : moments) {
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
      SCOPED_TRACE(moment.what + ", " + signal_name(signal_number));
      ModelDir dir;
      run.write_into(dir);
      const Files before = dir.files();
      PausedRun paused(dir, moment.pipe_size);
      paused.read(kPrompt.size());
      if (moment.typed) {
        paused.type("sh\n");
        if (!paused.wait_until_held()) continue;
        bool held = true;
        for (std::size_t bytes : moment.passes) {
          paused.read(bytes);
          held = held && paused.wait_until_held();
        }
        if (!held) continue;
        EXPECT_EQ(temporaries(dir).size(), output_names().size());
      }
      paused.send(signal_number);
      const RunResult result = paused.finish();
      EXPECT_EQ(result.status, 128 + signal_number) << result.err;
      EXPECT_EQ(result.err, "");
      EXPECT_EQ(console.compare(0, result.out.size(), result.out), 0) << "not the run's console";
      if (moment.what == "after the summaries") {
        EXPECT_GE(result.out.size(), kPrompt.size() + 4 * kWriterBuffer) << "held too early";
      }
      expect_unchanged(dir, before);
      EXPECT_EQ(temporaries(dir), std::vector<std::string>());
    }
  }
}

// A signal that was ignored when the run started (nohup) stays ignored: the run completes.
TEST(Replacement, IgnoredHangupLetsTheRunComplete) {
  const LongModel& run = long_run();
  ModelDir dir;
  run.write_into(dir);
  PausedRun paused(dir, 4096, SIGHUP);
  ASSERT_TRUE(paused.start_held());
  paused.send(SIGHUP);
  const RunResult result = paused.finish();
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(result.out == long_console(run.steps)) << "not the whole console";
  expect_outputs_of(dir, run);
}

// `echo sh | basinpost | head -5`: standard output closes early; the run fails on its next
// write there (exit 1, not killed by SIGPIPE) and puts nothing in place.
TEST(Replacement, ConsoleClosedEarlyLeavesThePreviousOutputs) {
  const LongModel& run = long_run();
  ModelDir dir;
  run.write_into(dir);
  const Files before = dir.files();
  PausedRun paused(dir, 4096);
  ASSERT_TRUE(paused.start_held());
  paused.read(5 * 20);  // about five lines, as head -5 takes them
  paused.close_output();
  const RunResult result = paused.finish();
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            std::string("standard output: write error: ") + std::strerror(EPIPE) + "\n");
  expect_unchanged(dir, before);
}

// SIGKILL cannot be caught: the previous outputs are intact and the temporaries stay, and the
// next run in the directory removes them.
TEST(Replacement, NextRunRemovesWhatAKilledRunLeft) {
  const LongModel& run = long_run();
  ModelDir dir;
  run.write_into(dir);
  dir.write(".basinpost-notes", "not a temporary\n");
  const Files before = dir.files();
  {
    PausedRun paused(dir, 4096);
    ASSERT_TRUE(paused.start_held());
    paused.send(SIGKILL);
    EXPECT_EQ(paused.finish().status, 128 + SIGKILL);
  }
  EXPECT_EQ(temporaries(dir).size(), output_names().size());
  for (const auto& [name, content] : before)
    EXPECT_TRUE(dir.read(name) == content) << name << " changed";

  const RunResult next = dir.run("sh\n", "1");
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(temporaries(dir), std::vector<std::string>());
  EXPECT_EQ(dir.read(".basinpost-notes"), "not a temporary\n");
  expect_outputs_of(dir, run);
}

// While one run writes its outputs, a second one in the same directory stops before it writes
// anything, naming the first; the first one's outputs come out whole.
TEST(Replacement, SecondRunInTheDirectoryStops) {
  const LongModel& run = long_run();
  ModelDir dir;
  run.write_into(dir);
  const Files before = dir.files();
  PausedRun first(dir, 4096);
  ASSERT_TRUE(first.start_held());
  const std::vector<std::string> held = temporaries(dir);

  const RunResult second = dir.run("sh\n", "4");
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(second.out, through_river());
  EXPECT_EQ(second.err, "this directory is in use by another run (process " +
                            std::to_string(first.pid()) +
                            ", basinpost); run again when it has ended\n");
  EXPECT_EQ(temporaries(dir), held) << "the second run touched the first one's files";
  for (const auto& [name, content] : before)
    EXPECT_TRUE(dir.read(name) == content) << name << " changed";

  const RunResult completed = first.finish();
  EXPECT_EQ(completed.status, 0) << completed.err;
  EXPECT_EQ(temporaries(dir), std::vector<std::string>());
  expect_outputs_of(dir, run);
}

// The outputs are renamed into place in the order the manual gives, budget.txt last: a new
// budget.txt then means that every other output is new too.
TEST(Replacement, OutputsArePutInPlaceInTheirOrderBudgetLast) {
  ModelDir dir;
  for (const auto& [name, content] : base_model())
    dir.write(name, content);
  plant_previous_outputs(dir);
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0) << std::strerror(errno);
  ASSERT_GE(::inotify_add_watch(watch, dir.path().c_str(), IN_MOVED_TO), 0) << std::strerror(errno);
  const RunResult result = dir.run("sh\n", "4");
  EXPECT_EQ(result.status, 0) << result.err;
  std::vector<std::string> renamed;
  alignas(inotify_event) char events[65536];
  for (ssize_t got; (got = ::read(watch, events, sizeof events)) > 0;) {
    for (char* p = events; p < events + got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(p);
      renamed.emplace_back(event->name);
      p += sizeof(inotify_event) + event->len;
    }
  }
  ::close(watch);
  EXPECT_EQ(renamed,
            std::vector<std::string>({"storage.txt", "et.txt", "recharge.txt", "discharge.txt",
                                      "GWunsat.txt", "tpluse.txt", "flowseparation.txt",
                                      "simuobs.txt", "jointable.txt", "calib.txt", "budget.txt"}));
}

// Symlinks (to a file elsewhere, to a directory, to nothing, to a device) and a FIFO in the
// outputs' places are replaced by the outputs; nothing they point to is opened or changed. A
// regular file's permissions carry over to its replacement.
TEST(Replacement, WhateverStandsInAnOutputsPlaceIsReplaced) {
  ModelDir outside;
  outside.write("precious", "a file the user can write\n");
  fs::create_directory(outside.path() / "folder");
  const fs::path dangling = outside.path() / "created-through-a-link";
  ModelDir dir;
  for (const auto& [name, content] : base_model())
    dir.write(name, content);
  fs::create_symlink(outside.path() / "precious", dir.path() / "budget.txt");
  fs::create_symlink(outside.path() / "folder", dir.path() / "et.txt");
  fs::create_symlink(dangling, dir.path() / "calib.txt");
  fs::create_symlink("/dev/full", dir.path() / "storage.txt");
  ASSERT_EQ(::mkfifo(dir.file("jointable.txt").c_str(), 0644), 0);
  // A reader on the FIFO, so that a run that opened it to write would not hang the test.
  const int fifo_reader = ::open(dir.file("jointable.txt").c_str(), O_RDONLY | O_NONBLOCK);
  dir.write("discharge.txt", "an earlier discharge.txt\n");
  fs::permissions(dir.path() / "discharge.txt", fs::perms(0640));

  const RunResult result = dir.run("sh\n", "4");
  ::close(fifo_reader);
  EXPECT_EQ(result.status, 0) << result.err;
  for (const auto& [name, content] : base_outputs()) {
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir.path() / name))) << name;
    EXPECT_EQ(dir.read(name), content) << name;
  }
  EXPECT_EQ(fs::status(dir.path() / "discharge.txt").permissions(), fs::perms(0640));
  EXPECT_EQ(outside.read("precious"), "a file the user can write\n");
  EXPECT_TRUE(fs::is_empty(outside.path() / "folder"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dangling)));
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

// Outputs that cannot be written: a full disk (here a file size limit), a directory in an
// output's place, standard output on a full device. The run stops with one line naming what
// failed and why, and the previous outputs stay as they were.
TEST(Replacement, WriteFailuresLeaveThePreviousOutputs) {
  struct Case {
    std::string what;
    std::string directory;  // an output replaced by a directory, or ""
    bool size_limit;        // no file may grow beyond 64 bytes
    bool full_console;      // standard output on /dev/full
    int reason;
  };
  const std::vector<Case> cases = {
      {"full disk", "", true, false, EFBIG},
      {"budget.txt a directory", "budget.txt", false, false, EISDIR},
      {"simuobs.txt a directory", "simuobs.txt", false, false, EISDIR},
      {"full console", "", false, true, ENOSPC},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ModelDir dir;
    for (const auto& [name, content] : base_model())
      dir.write(name, content);
    plant_previous_outputs(dir);
    if (!c.directory.empty()) {
      dir.remove(c.directory);
      fs::create_directory(dir.path() / c.directory);
    }
    const Files before = dir.files();
    const RunResult result = run_program(BASINPOST_BINARY, {}, dir.path(), "sh\n", [&c] {
      if (c.size_limit) {
        // Not ignored by the test: the run itself must keep SIGXFSZ from ending it.
        ::signal(SIGXFSZ, SIG_DFL);
        const rlimit limit{64, 64};
        ::setrlimit(RLIMIT_FSIZE, &limit);
      }
      if (c.full_console) {
        ::dup2(::open("/dev/full", O_WRONLY), 1);
      }
    });
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "not one line: " << result.err;
    const std::string reason = std::strerror(c.reason);
    EXPECT_NE(result.err.find(reason), std::string::npos)
        << "no \"" << reason << "\": " << result.err;
    bool named = result.err.rfind("standard output: ", 0) == 0;
    for (const auto& name : output_names())
      named = named || result.err.rfind(name + ": ", 0) == 0;
    EXPECT_TRUE(named) << result.err;
    if (!c.directory.empty()) {
      EXPECT_EQ(result.err.rfind(c.directory + ": ", 0), 0u);
    }
    expect_unchanged(dir, before);
    EXPECT_EQ(temporaries(dir), std::vector<std::string>());
  }
}

}  // namespace
}  // namespace basinpost_test
