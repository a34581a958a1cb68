// basinpost: the post-processor of a distributed hydrological model run. Asks for the project
// name on the console and works in the current directory; of its arguments, only --help and
// --version, each alone, are taken (see program_arguments.hpp).

#include <unistd.h>

#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "platform/build_version.hpp"
#include "run/program_arguments.hpp"
#include "run/run_driver.hpp"
#include "textio/file_system.hpp"

namespace {

// Prints the help or the version; 1 when standard output cannot take it.
int print(const std::string& text) {
  if (basinpost::write_all(STDOUT_FILENO, text) == 0) return 0;
  basinpost::write_all(STDERR_FILENO, "basinpost: standard output: write error\n");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  switch (basinpost::program_request(args)) {
    case basinpost::ProgramRequest::help:
      return print(basinpost::basinpost_usage());
    case basinpost::ProgramRequest::version:
      return print(basinpost::basinpost_version_line(basinpost::build_version()));
    case basinpost::ProgramRequest::run:
      break;
  }
  try {
    return basinpost::run_basinpost(STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO);
  } catch (const std::bad_alloc&) {
    // The tables are sized by what the files hold; a machine without that much memory ends here.
    const char message[] = "basinpost: out of memory\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, message, std::strlen(message));
    return 1;
  }
}
