// basinpost-report: after a basinpost run, reads the report files of a model directory (the one
// it is started in, or the one it is given) and writes a report page with the hydrograph, plots of
// the basin's storages and fluxes, the water budget and the fit of the simulated discharge, and
// metrics.csv; with --ensemble it scores many run directories together.

#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "platform/build_version.hpp"
#include "report/command_line/command_outcome.hpp"
#include "report/command_line/provenance.hpp"
#include "report/command_line/report_options.hpp"
#include "report/ensemble/ensemble_command.hpp"
#include "report/single_run/report_command.hpp"
#include "textio/checked_writer.hpp"

namespace {

using basinpost::report::ReportOutcome;

// What the arguments ask for: the help, the version, the ensemble of run directories, or the
// report of the model directory (the current one unless the arguments name one).
ReportOutcome run_command(const std::vector<std::string>& args) {
  ReportOutcome outcome;
  basinpost::report::ReportOptions options;
  outcome.status = basinpost::report::parse_report_options(args, options);
  if (!outcome.status.ok()) return outcome;
  if (options.help) {
    outcome.out = basinpost::report::report_usage();
    return outcome;
  }
  if (options.version) {
    outcome.out = "basinpost-report " + std::string(basinpost::build_version()) + "\n";
    return outcome;
  }
  options.provenance.version = basinpost::build_version();
  options.provenance.command = basinpost::report::command_line_text(args);
  outcome.status = basinpost::report::page_date(std::getenv("SOURCE_DATE_EPOCH"),
                                                std::time(nullptr), options.provenance.date);
  if (!outcome.status.ok()) return outcome;
  if (options.ensemble) return basinpost::report::run_ensemble(options, ".");
  return basinpost::report::run_report(options,
                                       options.directory.empty() ? "." : options.directory);
}

// The command's one console: the warnings and a failure on standard error, one line each, then
// the report on standard output. Returns the exit status, 1 also when the report could not be
// written.
int show_outcome(const ReportOutcome& outcome) {
  std::string err;
  for (const basinpost::Warning& warning : outcome.warnings)
    err.append(warning.text).append("\n");
  if (!outcome.status.ok()) err.append(outcome.status.message()).append("\n");
  // When standard error cannot be written there is nowhere left to report to.
  basinpost::write_all(STDERR_FILENO, err);
  int status = outcome.exit_status();
  if (basinpost::write_all(STDOUT_FILENO, outcome.out) != 0 && status == 0) {
    basinpost::write_all(STDERR_FILENO, "basinpost-report: standard output: write error\n");
    status = 1;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  ReportOutcome outcome;
  try {
    outcome = run_command(args);
  } catch (const std::bad_alloc&) {
    // Whatever the command had begun to write is removed on the way out of it.
    outcome = ReportOutcome{};
    outcome.status = basinpost::Status::failure("basinpost-report: out of memory");
  }
  return show_outcome(outcome);
}
