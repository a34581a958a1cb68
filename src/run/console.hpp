#pragma once

// The run's one console. Standard output carries exactly the dialogue and the progress lines;
// warnings and errors go to standard error, one line each.

#include <cstdint>
#include <string_view>

#include "textio/checked_writer.hpp"
#include "textio/status.hpp"

namespace basinpost {

class Console {
 public:
  Console(int out_fd, int err_fd);

  // Dialogue text, as it stands.
  void say(std::string_view text) { out_.put(text); }
  void say_real(double value) { out_.put_real(value); }
  // Shows what has been said so far, before the console is read.
  void show() { out_.flush(); }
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

  CheckedWriter out_;
  int err_fd_;
  bool interactive_;
};

}  // namespace basinpost
