// basinpost: the post-processor of a distributed hydrological model run. Takes no arguments;
// asks for the project name on the console and works in the current directory.

#include <unistd.h>

#include "run/run_driver.hpp"

int main() {
  return basinpost::run_basinpost(STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO);
}
