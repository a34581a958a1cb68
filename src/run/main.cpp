// basinpost: the post-processor of a distributed hydrological model run. Takes no arguments;
// asks for the project name on the console and works in the current directory.

#include <unistd.h>

#include <cstring>
#include <new>

#include "run/run_driver.hpp"

int main() {
  try {
    return basinpost::run_basinpost(STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO);
  } catch (const std::bad_alloc&) {
    // The tables are sized by what the files hold; a machine without that much memory ends here.
    const char message[] = "basinpost: out of memory\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, message, std::strlen(message));
    return 1;
  }
}
