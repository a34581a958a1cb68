// basinpost-report: after a basinpost run, reads the report files of the model directory it is
// started in and writes a report page with the hydrograph, plots of the basin's storages and
// fluxes, the water budget and the fit of the simulated discharge, and metrics.csv.

#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "report/report_command.hpp"

namespace {

bool write_all(int fd, const std::string& text) {
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t done = ::write(fd, p, left);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    p += done;
    left -= static_cast<std::size_t>(done);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  std::string out, err;
  int status = basinpost::report::run_report(args, ".", out, err);
  write_all(STDERR_FILENO, err);
  if (!write_all(STDOUT_FILENO, out) && status == 0) {
    write_all(STDERR_FILENO, "basinpost-report: standard output: write error\n");
    status = 1;
  }
  return status;
}
