#pragma once

// What a command of basinpost-report leaves for its console.

#include <string>
#include <vector>

#include "textio/status.hpp"

namespace basinpost::report {

// What one run of the command leaves for its console: the report for standard output, the
// warnings (each a line that begins with "warning: ") and, after a failure, its one line.
struct ReportOutcome {
  std::string out;
  std::vector<Warning> warnings;
  Status status;
  int exit_status() const { return status.ok() ? 0 : 1; }
};

}  // namespace basinpost::report
