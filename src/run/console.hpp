#pragma once

// The run's one console. Standard output carries exactly the dialogue and the progress lines;
// warnings and errors go to standard error, one line each.
//
// On a terminal every progress line is shown at once. Redirected to a file or a pipe the console
// is buffered, so that a run of many thousand steps does not make a write for each. Redirected to
// a file, what it has said reaches the file while the run goes on (for `tail -f`): a line is
// handed on at once when the one before it came a while ago (a slow step), and otherwise the
// buffer at least every second. Into a pipe it is handed on a full buffer at a time, as the
// program reading it takes it, so that where the run waits for its reader never depends on time.

#include <chrono>
#include <cstdint>
#include <string_view>

#include "textio/checked_writer.hpp"
#include "textio/status.hpp"

namespace basinpost {

// The clock that the console times its lines by; a test gives one of its own.
using ConsoleClock = std::chrono::steady_clock::time_point (*)();

// A line that comes this long after the one before it is shown at once.
inline constexpr std::chrono::milliseconds kSlowLine{100};
// Redirected, what the console has said is shown at least this often while lines come.
inline constexpr std::chrono::milliseconds kShowEvery{1000};

class Console {
 public:
  Console(int out_fd, int err_fd, ConsoleClock clock = std::chrono::steady_clock::now);

  // Dialogue text, as it stands; a text that ends a line is timed as a line.
  void say(std::string_view text) {
    out_.put(text);
    if (!text.empty() && text.back() == '\n') line_ended();
  }
  void say_real(double value) { out_.put_real(value); }
  // Shows what has been said so far, before the console is read.
  void show();
  // The progress line "%d\t%f\n" of a step; shown at once on a terminal.
  void progress(std::int64_t step, double mytime);
  void warn(const Warning& warning);
  // Reports a failure (unless the console has shown it already) and gives the exit status of a
  // failed run.
  int fail(const Status& status);
  // Flushes and checks standard output; ok only when every write to it succeeded.
  Status close() { return out_.close(); }
  Status status() const { return out_.status(); }

 private:
  void write_error_line(std::string_view line);
  // Shows the buffer when a terminal, a slow line or the time since it was last shown asks for it.
  void line_ended();

  CheckedWriter out_;
  int err_fd_;
  bool interactive_;
  bool timed_;  // a regular file: shown by the clock
  ConsoleClock clock_;
  std::chrono::steady_clock::time_point last_line_;   // when the last line ended
  std::chrono::steady_clock::time_point last_shown_;  // when the buffer was last handed on
};

}  // namespace basinpost
