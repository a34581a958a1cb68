// The report of one model run: whole runs of the program in a model directory with the metrics it
// writes, its warnings and its failures.

#include "report/single_run/report_command.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "report/plots/svg_plot.hpp"
#include "report_fixture.hpp"

namespace basinpost::report {
namespace {

using report_test::fixed;
using report_test::ProgramResult;
using report_test::run_report_command;
using report_test::TempDir;
using report_test::write_report_files;

std::vector<double> one_to(int n, double offset = 0.0) {
  std::vector<double> v;
  for (int i = 1; i <= n; ++i)
    v.push_back(i + offset);
  return v;
}

std::string obs_text(const std::vector<double>& values) {
  std::string text;
  for (double v : values)
    text += fixed(v) + "\n";
  return text;
}

// The metrics.csv line of one metric.
std::string csv_line(const std::string& csv, const std::string& metric) {
  const std::size_t at = csv.find("\n" + metric + ",");
  if (at == std::string::npos) return "";
  return csv.substr(at + 1, csv.find('\n', at + 1) - at - 1);
}

// metric name -> value text, from metrics.csv and from the console's table.
std::map<std::string, std::string> csv_figures(const std::string& csv) {
  std::map<std::string, std::string> figures;
  std::istringstream lines(csv);
  std::string line;
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    const std::size_t comma = line.find(',');
    figures[line.substr(0, comma)] = line.substr(comma + 1, line.find(',', comma + 1) - comma - 1);
  }
  return figures;
}

std::map<std::string, std::string> console_figures(const std::string& out) {
  std::map<std::string, std::string> figures;
  std::istringstream lines(out.substr(out.find("\nmetric ") + 1));
  std::string line;
  std::getline(lines, line);
  while (std::getline(lines, line) && line.rfind("report page: ", 0) != 0) {
    std::istringstream words(line);
    std::string name, value, unit, more;
    if (!(words >> name >> value >> unit) || (words >> more)) break;
    figures[name] = value;
  }
  return figures;
}

TEST(ReportCommand, ScoresTheFitAndWritesPageAndMetrics) {
  TempDir dir;
  write_report_files(dir, one_to(10, 1.0), one_to(10));
  dir.write("obs", obs_text(one_to(10)));
  const ProgramResult run = run_report_command(dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");

  const std::string csv = dir.read("metrics.csv");
  EXPECT_EQ(csv.rfind("metric,value,unit,n_pairs,n_missing\n", 0), 0u);
  EXPECT_EQ(csv_line(csv, "nse"), "nse,0.878788,-,10,0");
  EXPECT_EQ(csv_line(csv, "kge"), "kge,0.818182,-,10,0");
  EXPECT_EQ(csv_line(csv, "pbias"), "pbias,18.181818,%,10,0");
  // Daily steps: one unit too much on each of ten days.
  EXPECT_EQ(csv_line(csv, "volume_error"), "volume_error,10.000000,m3,10,0");
  EXPECT_EQ(csv_line(csv, "window_first"), "window_first,20040101.000000,yyyymmdd.hhmm,10,0");
  EXPECT_EQ(csv_line(csv, "window_last"), "window_last,20040110.000000,yyyymmdd.hhmm,10,0");

  // The console shows the same figures, written the same way.
  EXPECT_NE(run.out.find("scored window: steps 1 to 10 (2004/01/01 to 2004/01/10), 10 pairs, 0 "
                         "missing observations\n"),
            std::string::npos)
      << run.out;
  std::map<std::string, std::string> metric_rows = csv_figures(csv);
  metric_rows.erase("window_first");
  metric_rows.erase("window_last");
  metric_rows.erase("obs_unit_factor");
  EXPECT_EQ(console_figures(run.out), metric_rows);
  EXPECT_EQ(metric_rows.size(), kFitMetrics.size());
  const std::string where = std::filesystem::canonical(dir.path()).string();
  EXPECT_NE(run.out.find("report page: " + where + "/report.html\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("metrics: " + where + "/metrics.csv\n"), std::string::npos);
  EXPECT_NE(run.out.find("water years: " + where + "/water-years.csv\n"), std::string::npos);
  EXPECT_EQ(dir.read("water-years.csv").rfind("water_year,from,to,steps,", 0), 0u);

  // One self-contained page: no scripts, nothing fetched from elsewhere.
  const std::string page = dir.read("report.html");
  EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
  for (const char* outside : {"<script", "http:", "https:", "src=", "href=", "@import"})
    EXPECT_EQ(page.find(outside), std::string::npos) << outside;
  EXPECT_EQ(page.find("nan"), page.find("nan marks"));
}

TEST(ReportCommand, EveryRowOfTheMetricTableReachesCsvConsoleAndPage) {
  TempDir dir;
  write_report_files(dir, one_to(10, 1.0), one_to(10));
  dir.write("obs", obs_text(one_to(10)));
  const ProgramResult run = run_report_command(dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string csv = dir.read("metrics.csv");
  const std::string page = dir.read("report.html");
  const std::map<std::string, std::string> values = csv_figures(csv);
  const std::map<std::string, std::string> console = console_figures(run.out);

  // metrics.csv holds the table's rows in the table's order.
  std::vector<std::string> csv_names, table_names;
  std::istringstream lines(csv.substr(csv.find('\n') + 1));
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("window_", 0) != 0 && line.rfind("obs_unit_factor,", 0) != 0)
      csv_names.push_back(line.substr(0, line.find(',')));
  }
  for (const FitMetric& metric : kFitMetrics) {
    const std::string name(metric.name);
    SCOPED_TRACE(name);
    table_names.push_back(name);
    EXPECT_FALSE(metric.label.empty());
    EXPECT_FALSE(metric.definition.empty());
    ASSERT_TRUE(values.count(name));
    EXPECT_EQ(console.count(name) ? console.at(name) : "missing", values.at(name));
    EXPECT_FALSE(metric.unit.empty());
    // The page's row of the metric: label, name, value, unit and definition (with its
    // reference).
    const std::string row = "<tr><td>" + escape_markup(metric.label) + "</td><td>" +
                            escape_markup(name) + "</td><td class=\"num\">" + values.at(name) +
                            "</td><td>";
    const std::size_t at = page.find(row);
    ASSERT_NE(at, std::string::npos) << row;
    const std::string rest = page.substr(at + row.size(), page.find("</tr>", at) - at - row.size());
    EXPECT_NE(rest.find("</td><td>" + escape_markup(metric.definition)), std::string::npos) << rest;
    if (!metric.reference.empty()) {
      EXPECT_NE(rest.find(escape_markup(metric.reference)), std::string::npos) << rest;
    }
  }
  EXPECT_EQ(csv_names, table_names);
}

TEST(ReportCommand, MissingObservationsAndTheWindowThroughTheWholeProgram) {
  // The obs file holds seven values, the second the sentinel; discharge.txt carries 0 after its
  // end as basinpost writes it. The simulation is perfect wherever there is an observation.
  const std::vector<double> obs = {1, -9999, 3, 4, 5, 6, 7};
  const struct {
    std::vector<std::string> args;
    const char* nse_line;
  } cases[] = {
      {{}, "nse,1.000000,-,6,4"},
      {{"--warmup", "3"}, "nse,1.000000,-,4,3"},
      {{"--from", "2004/01/02", "--to", "2004/01/05"}, "nse,1.000000,-,3,1"},
      {{"--from", "2004-01-02", "--to", "2004-01-05"}, "nse,1.000000,-,3,1"},
      {{"--from", "2004/01/07"}, "nse,1.000000,-,1,3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nse_line);
    TempDir dir;
    write_report_files(dir, one_to(10), obs);
    dir.write("obs", obs_text(obs));
    const ProgramResult run = run_report_command(dir.path(), c.args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(csv_line(dir.read("metrics.csv"), "nse"), c.nse_line);
  }
  // A window in which no step has an observation scores nothing: an error, not a page of nan.
  TempDir dir;
  write_report_files(dir, one_to(10), obs);
  dir.write("obs", obs_text(obs));
  const ProgramResult run = run_report_command(dir.path(), {"--from", "2004-01-08"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "basinpost-report: nothing to score: the scored window (from 2004/01/08), steps 8 to "
            "10, holds no observation\n");
  EXPECT_FALSE(dir.exists("report.html"));
}

TEST(ReportCommand, WarningsKeepTheRunGoing) {
  const struct {
    const char* name;
    std::vector<double> sim;
    std::string obs;
    std::vector<double> written;  // the observed column of discharge.txt
    const char* warning;
    const char* csv_line;  // a line of metrics.csv
  } cases[] = {
      // mean obs 3.75, spread 38.75, squared error 25.
      {"obs replaced after basinpost ran",
       {1, 2, 3, 4},
       "1\n2\n3\n9\n",
       {1, 2, 3, 4},
       "warning: obs: step 4 holds 9.000000 but discharge.txt shows 4.000000",
       "nse,0.354839,-,4,0"},
      {"a word in obs",
       {1, 2, 3, 4},
       "1\n2\nbroken\n4\n",
       {1, 2, 0, 0},
       "warning: obs: step 3: found \"broken",
       "nse,1.000000,-,2,2"},
      // ε = 0.01 × 2.5: the simulated -1 and -0.025 lie at or below −ε, where ln is undefined.
      {"flows at or below -epsilon",
       {-1, -0.025, 3, 4},
       "1\n2\n3\n4\n",
       {1, 2, 3, 4},
       "warning: log_nse: 2 of the 4 scored pairs have a flow at or below -epsilon = -0.025000 "
       "m3/day, where the log is undefined; log_nse is nan",
       "log_nse,nan,-,4,0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_report_files(dir, c.sim, c.written);
    dir.write("obs", c.obs);
    const ProgramResult run = run_report_command(dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.rfind(c.warning, 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    const std::string metric = std::string(c.csv_line).substr(0, std::string(c.csv_line).find(','));
    EXPECT_EQ(csv_line(dir.read("metrics.csv"), metric), c.csv_line);
    // The page says the same as the warning, without its "warning: ".
    if (std::string(c.warning).rfind("warning: log_nse", 0) == 0) {
      EXPECT_NE(dir.read("report.html").find(escape_markup(std::string(c.warning).substr(9))),
                std::string::npos);
    }
  }
}

TEST(ReportCommand, WithoutObservationsTheSimulationIsStillDrawn) {
  TempDir dir;
  write_report_files(dir, one_to(5), {});
  const ProgramResult run = run_report_command(dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("no observations were given (no obs file): nothing scored\n"),
            std::string::npos);
  EXPECT_EQ(csv_line(dir.read("metrics.csv"), "nse"), "nse,nan,-,0,5");
  const std::string page = dir.read("report.html");
  EXPECT_NE(page.find("No observations were given"), std::string::npos);
  EXPECT_NE(page.find("data-series=\"Simulated\""), std::string::npos);
  EXPECT_EQ(page.find("data-series=\"Observed\""), std::string::npos);
  // No notice lies across the simulated curve, no plot stands empty for the lack of
  // observations, and no caption speaks of a series that is not there.
  EXPECT_EQ(page.find("class=\"note\" x="), std::string::npos);
  EXPECT_EQ(page.find("data-plot=\"sim-vs-obs\""), std::string::npos);
  for (const char* absent :
       {"observed line", "shaded band", "the box holds the fit", "scored pairs: the share"})
    EXPECT_EQ(page.find(absent), std::string::npos) << absent;
}

TEST(ReportCommand, VolumeErrorTakesTheLengthOfAStepWhicheverWayTheDatesCount) {
  // One unit too much on each of ten steps: 10 steps × 1 m³/day × the step's length in days is
  // too much water, whether the dates count forward or back.
  const struct {
    std::int64_t interval_minutes;
    const char* volume_line;
  } cases[] = {
      {1440, "volume_error,10.000000,m3,10,0"},
      {-1440, "volume_error,10.000000,m3,10,0"},
      {-720, "volume_error,5.000000,m3,10,0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.interval_minutes);
    TempDir dir;
    write_report_files(dir, one_to(10, 1.0), one_to(10), days_from_civil(2004, 6, 1),
                       c.interval_minutes);
    dir.write("obs", obs_text(one_to(10)));
    const ProgramResult run = run_report_command(dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(csv_line(dir.read("metrics.csv"), "volume_error"), c.volume_line);
    EXPECT_EQ(dir.read("report.html").find("counting back in time") != std::string::npos,
              c.interval_minutes < 0);
  }
}

TEST(ReportCommand, WaterYearsFromTheChosenMonth) {
  // Ten days from 2004/09/26: five in the water year 2004 and five in 2005 when water years
  // begin in October, all ten in 2004 with calendar years.
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> rows;  // the start of each row of water-years.csv
  } cases[] = {
      {{}, {"2004,2004/09/26 00:00,2004/10/05 00:00,10,"}},
      {{"--water-year-start", "10"},
       {"2004,2004/09/26 00:00,2004/09/30 00:00,5,", "2005,2004/10/01 00:00,2004/10/05 00:00,5,"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rows.size());
    TempDir dir;
    write_report_files(dir, one_to(10), one_to(10), days_from_civil(2004, 9, 26));
    dir.write("obs", obs_text(one_to(10)));
    const ProgramResult run = run_report_command(dir.path(), c.args);
    ASSERT_EQ(run.status, 0) << run.err;
    std::istringstream lines(dir.read("water-years.csv"));
    std::string line;
    std::getline(lines, line);
    for (const std::string& row : c.rows) {
      ASSERT_TRUE(std::getline(lines, line));
      EXPECT_EQ(line.rfind(row, 0), 0u) << line;
      // A perfect simulation in every year: NSE and KGE 1, PBIAS 0.
      EXPECT_NE(line.find(",1.000000,1.000000,0.000000"), std::string::npos) << line;
    }
    EXPECT_FALSE(std::getline(lines, line));
    const std::string page = dir.read("report.html");
    EXPECT_NE(page.find("data-plot=\"water-year-budget\""), std::string::npos);
    EXPECT_NE(page.find("<table class=\"water-years\">"), std::string::npos);
  }
}

TEST(ReportCommand, ThePageSaysWhatItsPlotsCannotShowAndHowToReadThem) {
  // Two of ten simulated flows and one of ten observed are zero: the log axes leave them out.
  std::vector<double> sim = one_to(10);
  std::vector<double> obs = one_to(10);
  sim[2] = sim[6] = 0.0;
  obs[4] = 0.0;
  TempDir dir;
  write_report_files(dir, sim, obs);
  dir.write("obs", obs_text(obs));
  const ProgramResult run = run_report_command(dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string page = dir.read("report.html");
  const std::string share =
      "20.0 % of the simulated values and 10.0 % of the observed are zero or negative and cannot "
      "be drawn on the log axis";
  // In the captions of the log hydrograph and of the flow-duration curves.
  const std::size_t first = page.find(share);
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(page.find(share, first + 1), std::string::npos);
  // The sign conventions: of PBIAS in the box, and of the flow separation in its caption.
  EXPECT_NE(page.find(" &gt; 0: sim too high</text>"), std::string::npos);
  EXPECT_NE(page.find("A positive value is water that enters the rivers (a gaining river"),
            std::string::npos);
  EXPECT_NE(page.find("negative value is water that the rivers lose there (a losing river)"),
            std::string::npos);
}

TEST(ReportCommand, HelpAndVersionPrintAndWriteNothing) {
  TempDir dir;
  const ProgramResult run = run_report_command(dir.path(), {"--help"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.rfind("usage: basinpost-report [--warmup N]", 0), 0u);
  EXPECT_NE(run.out.find("  --water-year-start MONTH water years begin on the 1st of MONTH"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find(" [DIR]\n"), std::string::npos) << run.out;
  // Both programs give the version of their build.
  const ProgramResult version = run_report_command(dir.path(), {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.err, "");
  const ProgramResult core = report_test::run_program(BASINPOST_BINARY, {"--version"}, dir.path());
  ASSERT_EQ(core.out.rfind("basinpost ", 0), 0u) << core.out;
  EXPECT_EQ(version.out, "basinpost-report " + core.out.substr(std::string("basinpost ").size()));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// Given a model directory, the report is made there as if it had been started there: its outputs,
// and -o and --gpkg taken in it; the console names them by their full paths.
TEST(ReportCommand, TheModelDirectoryMayBeGiven) {
  TempDir top;
  std::filesystem::create_directory(top.path() / "run 1");
  TempDir run_dir;  // the same report, made in its own directory
  write_report_files(run_dir, one_to(5), one_to(5, 0.5));
  for (const auto& [name, content] : run_dir.files())
    top.write("run 1/" + name, content);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"run 1"}, {"-o", "spring.html", "run 1/"}}) {
    SCOPED_TRACE(args.front());
    const ProgramResult run = run_report_command(top.path(), args);
    ASSERT_EQ(run.status, 0) << run.err;
    const bool named = args.size() > 1;
    const std::string page =
        (top.path() / "run 1" / (named ? "spring.html" : "report.html")).string();
    EXPECT_TRUE(top.exists("run 1/" + std::string(named ? "spring-metrics.csv" : "metrics.csv")));
    EXPECT_NE(run.out.find("report page: " + page + "\n"), std::string::npos) << run.out;
    const ProgramResult here =
        run_report_command(run_dir.path(), named ? std::vector<std::string>{"-o", "spring.html"}
                                                 : std::vector<std::string>{});
    ASSERT_EQ(here.status, 0) << here.err;
    EXPECT_EQ(top.read("run 1/" + std::string(named ? "spring-metrics.csv" : "metrics.csv")),
              run_dir.read(named ? "spring-metrics.csv" : "metrics.csv"));
  }
  for (const char* name : {"report.html", "metrics.csv", "spring.html"})
    EXPECT_FALSE(top.exists(name)) << name;
}

TEST(ReportCommand, FailuresStopWithOneLineAndClaimNothing) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    void (*prepare)(const TempDir&);
    const char* message;  // the start of the one line on standard error
    bool outputs_absent;  // neither report.html nor metrics.csv may exist afterwards
  } cases[] = {
      {"a missing report file",
       {},
       [](const TempDir& d) { std::filesystem::remove(d.file("discharge.txt")); },
       "discharge.txt: not found; run basinpost in the model directory first",
       true},
      {"a broken report file",
       {},
       [](const TempDir& d) { d.write("et.txt", "Date,Loss\n"); },
       "et.txt: line 1: expected the header line",
       true},
      {"a bad option",
       {"--warmup", "x"},
       [](const TempDir&) {},
       "basinpost-report: --warmup: \"x\" is not a whole number of steps",
       true},
      // A page is named .html, so it can be neither an input nor a table.
      {"a page over an input",
       {"-o", "discharge.txt"},
       [](const TempDir&) {},
       "basinpost-report: -o: \"discharge.txt\" does not end in .html: the page is HTML",
       true},
      {"a page over the metrics",
       {"-o", "./metrics.csv"},
       [](const TempDir& d) { d.write("metrics.csv", "metric,value,n_pairs,n_missing\n"); },
       "basinpost-report: -o: \"./metrics.csv\" does not end in .html",
       false},
      {"a project without a mesh",
       {"--project", "nope"},
       [](const TempDir&) {},
       "basinpost-report: --project nope: nope.mesh: cannot open: No such file or directory",
       true},
      {"a warm-up past the last step",
       {"--warmup", "3"},
       [](const TempDir&) {},
       "basinpost-report: no output step lies in the scored window (after a warm-up of 3 steps): "
       "the run has 3 output steps, 2004/01/01 00:00 to 2004/01/03 00:00",
       true},
      {"a window after the last step",
       {"--from", "2004-02-01"},
       [](const TempDir&) {},
       "basinpost-report: no output step lies in the scored window (from 2004/02/01): the run has",
       true},
      {"a model directory that is not there",
       {"no-such-run"},
       [](const TempDir&) {},
       "no-such-run: cannot open: No such file or directory",
       true},
      {"a link to a full disk in the water years' place",
       {},
       [](const TempDir& d) {
         std::filesystem::create_symlink("/dev/full", d.file("water-years.csv"));
       },
       "basinpost-report: water-years.csv: not replaced: it is a symbolic link, not a table of "
       "water years",
       false},
      {"a page in a missing directory",
       {"-o", "no/such/page.html"},
       [](const TempDir&) {},
       "basinpost-report: -o no/such/page.html: cannot write into no/such: No such file or "
       "directory",
       true},
      {"a page name that is a directory",
       {},
       [](const TempDir& d) { std::filesystem::create_directory(d.file("report.html")); },
       "basinpost-report: report.html: not replaced: it is a directory, not a report page",
       false},
      {"a link to a full disk in the page's place",
       {},
       [](const TempDir& d) {
         std::filesystem::create_symlink("/dev/full", d.file("report.html"));
       },
       "basinpost-report: report.html: not replaced: it is a symbolic link, not a report page",
       false},
      {"a link to a full disk in the metrics' place",
       {},
       [](const TempDir& d) {
         std::filesystem::create_symlink("/dev/full", d.file("metrics.csv"));
       },
       "basinpost-report: metrics.csv: not replaced: it is a symbolic link, not a metrics table",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_report_files(dir, one_to(3), one_to(3));
    const std::string discharge = dir.read("discharge.txt");
    c.prepare(dir);
    const ProgramResult run = run_report_command(dir.path(), c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(run.out, "");
    if (c.outputs_absent) {
      EXPECT_FALSE(dir.exists("report.html"));
      EXPECT_FALSE(dir.exists("metrics.csv"));
    }
    if (std::string(c.name) == "a page over an input") {
      EXPECT_EQ(dir.read("discharge.txt"), discharge);
    }
  }
}

}  // namespace
}  // namespace basinpost::report
