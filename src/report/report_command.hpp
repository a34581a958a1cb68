#pragma once

// The basinpost-report command: its options, and one run of it in a model directory, from
// reading the report files to writing the page and metrics.csv and printing the figures.

#include <cstddef>
#include <string>
#include <vector>

#include "report/fit_metrics.hpp"
#include "textio/status.hpp"

namespace basinpost::report {

struct ReportOptions {
  std::size_t warmup = 0;  // steps left out of the scoring at the start
  bool has_from = false;
  bool has_to = false;
  CalendarTime from;  // first scored day
  CalendarTime to;    // last scored day
  std::string page = "report.html";
  bool help = false;
  std::string project;  // --project: the project whose mesh is mapped; empty: the one *.mesh
  std::string gpkg;     // --gpkg: the GeoPackage to write; empty: none
  int crs_epsg = 0;     // --crs EPSG:N; 0: the undefined Cartesian coordinate system
};

// Parses the command's arguments (without the program name). Fails with one line that names the
// option and what was wrong: an unknown option, a missing or malformed value, an option given
// twice, a --from after --to, a --crs without --gpkg.
Status parse_report_options(const std::vector<std::string>& args, ReportOptions& options);

// The text of --help, made from the table of options.
std::string report_usage();

// The scored window that the options describe, and the same in words.
ScoreWindow score_window(const ReportOptions& options);
std::string window_text(const ReportOptions& options);

// What one run of the command leaves for its console: the report for standard output, the
// warnings (each a line that begins with "warning: ") and, after a failure, its one line.
struct ReportOutcome {
  std::string out;
  std::vector<Warning> warnings;
  Status status;
  int exit_status() const { return status.ok() ? 0 : 1; }
};

// Runs the command with `args` in the model directory `dir`: reads the report files, scores the
// simulated discharge, writes the page and metrics.csv there and makes the console report. Ok
// only after both files were written and closed without error; after a failure `out` is empty.
ReportOutcome run_report(const std::vector<std::string>& args, const std::string& dir);

}  // namespace basinpost::report
