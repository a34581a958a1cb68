#include "run/console.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace basinpost {

namespace {

bool is_regular_file(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

Console::Console(int out_fd, int err_fd, ConsoleClock clock)
    : out_(out_fd, "standard output", false),
      err_fd_(err_fd),
      interactive_(::isatty(out_fd) == 1),
      timed_(is_regular_file(out_fd)),
      clock_(clock),
      last_line_(clock()),
      last_shown_(last_line_) {}

void Console::show() {
  out_.flush();
  last_shown_ = clock_();
}

void Console::line_ended() {
  // Only a console redirected to a file goes by the clock; elsewhere it is not read at each step.
  if (!timed_) {
    if (interactive_) out_.flush();
    return;
  }
  const auto now = clock_();
  const bool slow = now - last_line_ >= kSlowLine;
  last_line_ = now;
  if (slow || now - last_shown_ >= kShowEvery) {
    out_.flush();
    last_shown_ = now;
  }
}

void Console::progress(std::int64_t step, double mytime) {
  out_.put_int(step);
  out_.put('\t');
  out_.put_real(mytime);
  out_.put('\n');
  line_ended();
}

void Console::warn(const Warning& warning) {
  out_.flush();
  write_error_line(warning.text);
}

int Console::fail(const Status& status) {
  out_.flush();
  if (!status.already_shown()) write_error_line(status.message());
  return 1;
}

void Console::write_error_line(std::string_view line) {
  std::string text(line);
  text += '\n';
  // When standard error cannot be written there is nowhere left to report to.
  write_all(err_fd_, text);
}

}  // namespace basinpost
