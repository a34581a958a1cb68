#pragma once

// The command line of basinpost-report, which its two commands share: the options, their help,
// and the scored window that they describe.

#include <cstddef>
#include <string>
#include <vector>

#include "model/calendar.hpp"
#include "report/plots/page_parts.hpp"
#include "report/scoring/fit_metrics.hpp"
#include "report/scoring/period_scores.hpp"
#include "textio/status.hpp"

namespace basinpost::report {

// --gauge SEGMENT=FILE: a gauge's observations at a river segment.
struct GaugeOption {
  std::size_t segment = 0;  // 1-based, as the river network file counts its segments
  std::string file;
};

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
  // --objective, as often as given: the metrics that judge the runs, the first of which ranks
  // them; empty: kge alone.
  std::vector<std::string> objectives;
  bool has_behavioural = false;
  double behavioural = 0.0;   // the objective's threshold of a behavioural run
  std::string project;        // --project: the project whose mesh is mapped; empty: the one *.mesh
  std::string gpkg;           // --gpkg: the GeoPackage to write; empty: none
  std::string crs;            // --crs: EPSG:N, WKT or a PROJ string; empty: undefined Cartesian
  bool version = false;       // --version
  std::string directory;      // DIR: the model directory of a single report; empty: the current one
  PageProvenance provenance;  // the pages' footer: set by the program's entry, not by an option
  std::string netcdf;         // --netcdf: the NetCDF file of the whole run to write; empty: none
  // Observations as gauges deliver them.
  std::string obs;         // --obs: a dated table of the chosen outlet's; empty: the obs file
  std::string obs_column;  // --obs-column: its heading or field number; empty: after the date
  std::string obs_unit;    // --obs-unit: the unit of every observation read; empty: m3/day
  bool has_missing = false;
  double missing = -9999.0;         // --missing: the value that means no reading in a table
  std::vector<GaugeOption> gauges;  // --gauge, in the order given
  ScorePeriod score_at = ScorePeriod::step;  // --score-at: scores over calendar periods
  std::string runs_file;       // --runs: a list of run directories, one a line, in its own folder
  std::string parameters;      // --parameters: a table of each run's parameters; empty: calib.txt
  double wait_seconds = 10.0;  // --wait: how long a run directory that a run rewrites is waited for
};

// Parses the command's arguments (without the program name). Fails with one line that names the
// option and what was wrong: an unknown option, a missing or malformed value, an option given
// twice (only --objective may be given more than once, each time another metric), a --from
// after --to, an --objective that is no metric, ensemble options without --ensemble, --ensemble
// without run directories or --runs, a --crs without --gpkg or --netcdf, --netcdf with
// --ensemble, a page (-o) whose name does not end in .html, more than one model directory. With
// --ensemble every argument that is not an option (and every argument after "--") is a run
// directory; without it, one such argument is the model directory.
Status parse_report_options(const std::vector<std::string>& args, ReportOptions& options);

// The text of --help, made from the table of options.
std::string report_usage();

// The scored window that the options describe, and the same in words.
ScoreWindow score_window(const ReportOptions& options);
std::string window_text(const ReportOptions& options);

}  // namespace basinpost::report
