#include "run/console.hpp"

#include <unistd.h>

#include <string>

namespace basinpost {

Console::Console(int out_fd, int err_fd)
    : out_(out_fd, "standard output", false),
      err_fd_(err_fd),
      interactive_(::isatty(out_fd) == 1) {}

void Console::progress(std::int64_t step, double mytime) {
  out_.put_int(step);
  out_.put('\t');
  out_.put_real(mytime);
  out_.put('\n');
  if (interactive_) out_.flush();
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
