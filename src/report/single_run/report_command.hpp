#pragma once

// The basinpost-report command: its options, and one run of it in a model directory, from
// reading the report files to writing the page, metrics.csv and water-years.csv and printing the
// figures.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "report/scoring/fit_metrics.hpp"
#include "textio/status.hpp"

namespace basinpost::report {

struct ReportOptions {
  std::size_t warmup = 0;  // steps left out of the scoring at the start
  bool has_from = false;
  bool has_to = false;
  CalendarTime from;  // first scored day
  CalendarTime to;    // last scored day
  std::string page = "report.html";
  int water_year_start = 1;  // the month in which water years begin (1 to 12)
  bool page_given = false;   // -o was given
  bool help = false;
  // --ensemble: score the run directories `runs` together.
  bool ensemble = false;
  std::vector<std::string> runs;  // as given
  std::string objective = "kge";  // the metric that ranks the runs
  bool has_behavioural = false;
  double behavioural = 0.0;  // the objective's threshold of a behavioural run
  std::string project;       // --project: the project whose mesh is mapped; empty: the one *.mesh
  std::string gpkg;          // --gpkg: the GeoPackage to write; empty: none
  int crs_epsg = 0;          // --crs EPSG:N; 0: the undefined Cartesian coordinate system
};

// Parses the command's arguments (without the program name). Fails with one line that names the
// option and what was wrong: an unknown option, a missing or malformed value, an option given
// twice, a --from after --to, an --objective that is no metric, ensemble options or run
// directories without --ensemble, --ensemble without run directories, a --crs without --gpkg.
// With --ensemble every argument that is not an option (and every argument after "--") is a run
// directory.
Status parse_report_options(const std::vector<std::string>& args, ReportOptions& options);

// The text of --help, made from the table of options.
std::string report_usage();

// The scored window that the options describe, and the same in words.
ScoreWindow score_window(const ReportOptions& options);
std::string window_text(const ReportOptions& options);

// The length of one output step in days, from the first and the last date stamp; NaN for a run
// of fewer than two steps.
double output_interval_days(const std::vector<StepRecord>& steps);

// The warning for a word in the obs file where a number belongs; none when it holds none.
std::optional<Warning> obs_word_warning(const Observations& obs);
// The warning for an obs file that no longer matches the observed column of discharge.txt (it
// was replaced after basinpost ran); none when they match or there is no obs file.
std::optional<Warning> obs_mismatch_warning(const std::vector<StepRecord>& steps,
                                            const Observations& obs);

// What one run of the command leaves for its console: the report for standard output, the
// warnings (each a line that begins with "warning: ") and, after a failure, its one line.
struct ReportOutcome {
  std::string out;
  std::vector<Warning> warnings;
  Status status;
  int exit_status() const { return status.ok() ? 0 : 1; }
};

// Runs the command with `args` in the model directory `dir`: reads the report files, scores the
// simulated discharge, writes the page, metrics.csv and water-years.csv there and makes the
// console report. Ok only after every file was written and closed without error; after a failure
// `out` is empty. With --ensemble it scores the run directories instead (see run_ensemble),
// relative to `dir`.
ReportOutcome run_report(const std::vector<std::string>& args, const std::string& dir);

}  // namespace basinpost::report
