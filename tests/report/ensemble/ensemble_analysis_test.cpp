// The ensemble's analysis as a user runs it, on ensembles sampled here: every figure of the tables
// beside the page (the prediction bounds, P- and R-factor, weights, Pareto front, posterior
// quantiles, sensitivity and correlations) against an independent computation from the runs'
// files and ensemble.csv (check_analysis.py); the outputs named after the page; the parameters
// of the user's own sampler; runs from a list; a run directory given twice; runs that are being
// rewritten or hold a FIFO; the thread setting; and the page in a narrow window.

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "model/date_stamp.hpp"
#include "model_fixtures.hpp"
#include "report_fixture.hpp"

namespace basinpost::report {
namespace {

namespace fs = std::filesystem;
using basinpost_test::f6;
using basinpost_test::split_lines;
using report_test::ProgramResult;
using report_test::TempDir;

const char* const kLabels[] = {"geolKsatH", "geolKsatV",      "soilKsatV",   "macKsatH",
                               "macKsatV",  "MacroporeDepth", "Porosity",    "Alpha",
                               "Beta",      "Transpiration",  "Evaporation", "rivRough",
                               "rivKsatH",  "rivKsatV",       "rivDepth",    "rivWidCoeff"};

// An ensemble of `runs` runs of `steps` daily steps from 2004/01/01, as basinpost leaves them:
// in each run directory discharge.txt, the shared obs file (a -9999 at step 7, a nan at step 8)
// and calib.txt. Three values matter: geolKsatH, sampled log-uniformly over four decades, sets
// the volume; Porosity the seasonal swing; rivRough the timing. The others are noise.
struct SampledEnsemble {
  std::vector<std::string> names;               // the run directories, in order
  std::vector<std::vector<double>> parameters;  // per run, in the order of kLabels
};

std::string stamp_of(int day) {
  char text[kStampTextMax];
  const CalendarTime t = civil_from_days(days_from_civil(2004, 1, 1) + day);
  return std::string(text, format_stamp(text, t));
}

SampledEnsemble write_sampled_ensemble(const TempDir& dir, int runs, int steps, unsigned seed = 11,
                                       const std::string& prefix = "r") {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<double> obs(steps);
  std::string obs_text;
  for (int t = 0; t < steps; ++t) {
    obs[t] = std::stod(
        f6(5.0 + 3.0 * std::sin(2.0 * std::numbers::pi * t / 365.0) + 0.4 * (unit(random) - 0.5)));
    if (t == 6) obs[t] = -9999.0;
    if (t == 7) obs[t] = NAN;
    obs_text += (t == 6 ? std::string("-9999") : f6(obs[t])) + "\n";
  }
  SampledEnsemble ensemble;
  for (int r = 0; r < runs; ++r) {
    char name[32];
    std::snprintf(name, sizeof name, "%s%02d", prefix.c_str(), r + 1);
    ensemble.names.push_back(name);
    std::vector<double> p(16);
    for (double& v : p)
      v = std::stod(f6(0.5 + 1.5 * unit(random)));
    p[0] = std::stod(f6(std::pow(10.0, -3.0 + 4.0 * unit(random))));
    p[6] = std::stod(f6(0.2 + 0.4 * unit(random)));
    ensemble.parameters.push_back(p);
    const double volume = 1.0 + 0.25 * std::log10(p[0] / 0.05);
    const double swing = p[6] / 0.4;
    const double lag = 0.3 * (p[11] - 1.0);
    std::string discharge = "Date,Simulated_Discharge(cmd),Observed_Discharge(cmd)\n";
    for (int t = 0; t < steps; ++t) {
      const double sim =
          volume * (5.0 + 3.0 * swing * std::sin(2.0 * std::numbers::pi * t / 365.0 - lag)) +
          0.2 * (unit(random) - 0.5);
      discharge += stamp_of(t) + "," + f6(sim) + "," +
                   (t == 6 ? std::string("-9999.000000") : f6(obs[t])) + "\n";
    }
    std::string calib;
    for (int k = 0; k < 16; ++k)
      calib.append("[").append(kLabels[k]).append(":").append(f6(p[k])).append("]\t");
    fs::create_directories(dir.path() / name);
    dir.write(std::string(name) + "/discharge.txt", discharge);
    dir.write(std::string(name) + "/obs", obs_text);
    dir.write(std::string(name) + "/calib.txt", calib);
  }
  return ensemble;
}

std::vector<std::string> with_runs(std::vector<std::string> args, const SampledEnsemble& e) {
  args.insert(args.begin(), "--ensemble");
  for (const std::string& name : e.names)
    args.push_back(name);
  return args;
}

std::string python() {
  return fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : report_test::find_on_path("python3");
}

// check_analysis.py over the tables named `stem` in `dir`; empty when every figure agrees.
std::string independent_check(const TempDir& dir, const std::string& stem,
                              const std::vector<std::string>& args) {
  std::vector<std::string> check = {BASINPOST_SOURCE_DIR "/tests/report/ensemble/check_analysis.py",
                                    dir.path().string(), stem};
  check.insert(check.end(), args.begin(), args.end());
  const ProgramResult run = report_test::run_program(python(), check, dir.path());
  if (run.status == 0 && run.out.find(" 0 differ") != std::string::npos) return "";
  return run.out + run.err;
}

const char* const kTables[] = {".csv",         "-band.csv", "-parameters.csv", "-correlations.csv",
                               "-summary.csv", ".html"};

TEST(EnsembleAnalysis, EveryFigureAgreesWithAnIndependentComputation) {
  const struct {
    const char* what;
    std::vector<std::string> options;  // of the command
    std::vector<std::string> check;    // what the check needs to know of them
    std::string stem;
  } cases[] = {
      {"a threshold", {"--behavioural", "0.6"}, {"--behavioural", "0.6"}, "ensemble"},
      {"two objectives and a warm-up",
       {"--objective", "kge", "--objective", "pbias", "--behavioural", "0.6", "--warmup", "10",
        "-o", "two.html"},
       {"--objective", "kge", "--objective", "pbias", "--behavioural", "0.6", "--warmup", "10"},
       "two"},
      {"no threshold", {"--objective", "nse"}, {"--objective", "nse"}, "ensemble"},
      {"a threshold of PBIAS",
       {"--objective", "pbias", "--behavioural", "15", "-o", "p.html"},
       {"--objective", "pbias", "--behavioural", "15"},
       "p"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const SampledEnsemble e = write_sampled_ensemble(dir, 40, 200);
    const ProgramResult one =
        report_test::run_report_with_threads(dir.path(), with_runs(c.options, e), "1");
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(one.err, "");
    const std::string differences = independent_check(dir, c.stem, c.check);
    EXPECT_EQ(differences, "");
    // Some runs are behavioural and some not, so that every figure is put to the test.
    const std::string summary = dir.read(c.stem + "-summary.csv");
    EXPECT_EQ(summary.find("\nbehavioural,0\n"), std::string::npos) << summary;
    const bool threshold =
        std::find(c.options.begin(), c.options.end(), "--behavioural") != c.options.end();
    EXPECT_EQ(summary.find("\nbehavioural,40\n") == std::string::npos, threshold) << summary;

    // With six threads the outputs are the same byte for byte.
    std::map<std::string, std::string> written;
    for (const char* table : kTables)
      written[table] = dir.read(c.stem + table);
    const ProgramResult six =
        report_test::run_report_with_threads(dir.path(), with_runs(c.options, e), "6");
    ASSERT_EQ(six.status, 0) << six.err;
    EXPECT_EQ(six.out, one.out);
    for (const char* table : kTables)
      EXPECT_EQ(dir.read(c.stem + table), written[table]) << table;
  }
}

// The console's account of the analysis and where every output went; the outputs follow -o.
TEST(EnsembleAnalysis, EveryOutputIsNamedAfterThePage) {
  TempDir dir;
  const SampledEnsemble e = write_sampled_ensemble(dir, 12, 60);
  const ProgramResult first = report_test::run_report_command(dir.path(), with_runs({}, e));
  ASSERT_EQ(first.status, 0) << first.err;
  std::map<std::string, std::string> defaults;
  for (const char* table : kTables)
    defaults[table] = dir.read(std::string("ensemble") + table);

  fs::create_directory(dir.path() / "out");
  const ProgramResult second = report_test::run_report_command(
      dir.path(), with_runs({"--objective", "pbias", "-o", "out/e3.html"}, e));
  ASSERT_EQ(second.status, 0) << second.err;
  const std::string where = fs::canonical(dir.path()).string() + "/out/e3";
  for (const auto& [label, table] :
       std::vector<std::pair<std::string, std::string>>{{"ensemble page", ".html"},
                                                        {"ensemble table", ".csv"},
                                                        {"prediction bounds", "-band.csv"},
                                                        {"parameters", "-parameters.csv"},
                                                        {"correlations", "-correlations.csv"},
                                                        {"summary", "-summary.csv"}}) {
    EXPECT_NE(second.out.find("\n" + label + ": " + where + table + "\n"), std::string::npos)
        << second.out;
  }
  EXPECT_NE(second.out.find("prediction bounds: P-factor "), std::string::npos);
  // The first outputs stay as they were, and the new ones all speak of pbias.
  for (const char* table : kTables)
    EXPECT_EQ(dir.read(std::string("ensemble") + table), defaults[table]) << table;
  EXPECT_NE(dir.read("out/e3-summary.csv").find("\nobjective,pbias\n"), std::string::npos);
  EXPECT_NE(dir.read("out/e3.csv"), defaults[".csv"]);

  // A page can never take the name of one of its tables: it ends in .html.
  for (const char* page : {"e4-band.csv", "ensemble.csv"}) {
    SCOPED_TRACE(page);
    const ProgramResult refused =
        report_test::run_report_command(dir.path(), with_runs({"-o", page}, e));
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "basinpost-report: -o: \"" + std::string(page) +
                               "\" does not end in .html: the page is HTML (see basinpost-report "
                               "--help)\n");
    EXPECT_FALSE(dir.exists("e4.csv"));
  }
}

TEST(EnsembleAnalysis, ParametersFromTheUsersOwnSampler) {
  TempDir dir;
  const SampledEnsemble e = write_sampled_ensemble(dir, 30, 120);
  // The sampler's table lies in a folder of its own and names the runs by their paths from
  // there, or by their names; a column holds a value it did not sample.
  fs::create_directory(dir.path() / "sampler");
  std::string table = "volume,\"swing, seasonal\",run,noise\n";
  for (std::size_t r = 0; r < e.names.size(); ++r) {
    const std::string run = r % 2 == 0 ? "../" + e.names[r] : e.names[r];
    table += f6(e.parameters[r][0]) + "," + f6(e.parameters[r][6]) + "," + run + "," +
             (r == 3 ? std::string("NA") : f6(e.parameters[r][2])) + "\r\n";
  }
  table.append("\n").append(f6(1.0)).append(",0.5,r99,1\n");
  dir.write("sampler/params.csv", table);
  for (const std::string& name : e.names)
    dir.remove(name + "/calib.txt");  // not needed

  const std::vector<std::string> options = {"--parameters", "sampler/params.csv", "--behavioural",
                                            "0.6"};
  const ProgramResult run = report_test::run_report_command(dir.path(), with_runs(options, e));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err,
            "warning: --parameters sampler/params.csv: 1 row names no run of the ensemble (line "
            "33: \"r99\")\n");
  const std::string csv = dir.read("ensemble.csv");
  EXPECT_EQ(csv.rfind("run,volume,\"swing, seasonal\",noise,nse,", 0), 0u) << csv.substr(0, 80);
  EXPECT_EQ(independent_check(dir, "ensemble", {"--behavioural", "0.6"}), "");
  // The volume spans four decades: its plots have log axes with ticks at powers of ten.
  const std::string page = dir.read("ensemble.html");
  const std::size_t dotty = page.find("data-plot=\"dotty-volume\"");
  ASSERT_NE(dotty, std::string::npos);
  const std::string plot = page.substr(dotty, page.find("</svg>", dotty) - dotty);
  EXPECT_NE(plot.find(">0.01</text>"), std::string::npos);
  EXPECT_NE(plot.find(">1</text>"), std::string::npos);
  EXPECT_NE(page.find("from --parameters sampler/params.csv"), std::string::npos);

  // A run that no row names, or that two rows name, is left out with the reason.
  dir.write("sampler/params.csv", "run,volume\n../r01,1\nr01,2\nr02,3\n");
  const ProgramResult partial = report_test::run_report_command(
      dir.path(), {"--ensemble", "--parameters", "sampler/params.csv", "r01", "r02", "r03"});
  ASSERT_EQ(partial.status, 0) << partial.err;
  EXPECT_EQ(partial.err,
            "warning: run r01 is left out: --parameters sampler/params.csv: lines 2 and 3 name it\n"
            "warning: run r03 is left out: --parameters sampler/params.csv: no row names it\n");
}

TEST(EnsembleAnalysis, BrokenTablesOfParametersAreNamed) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"", "--parameters p.csv: empty; expected a header line with a column run"},
      {"name,volume\nr01,1\n", "--parameters p.csv: line 1: there is no column run"},
      {"run\nr01\n", "--parameters p.csv: line 1: there is no column besides run"},
      {"run,a,a\nr01,1,2\n", "--parameters p.csv: line 1: the column \"a\" is named twice"},
      {"run,,b\nr01,1,2\n", "--parameters p.csv: line 1: column 2 has no name"},
      {"run,kge\nr01,1\n",
       "--parameters p.csv: line 1: the column \"kge\" has the name of a column of the ensemble's "
       "table"},
      {"run,a\nr01,1,2\n", "--parameters p.csv: line 2: 3 fields, but the header has 2"},
      {"run,a\nr01,x1\n", "--parameters p.csv: line 2: column a: \"x1\" is not a number"},
      {"run,a\n\"r01,1\n", "--parameters p.csv: line 2: a quote that does not close"},
      {"run,a\n,1\n", "--parameters p.csv: line 2: the column run is empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TempDir dir;
    const SampledEnsemble e = write_sampled_ensemble(dir, 2, 20);
    dir.write("p.csv", c.text);
    const ProgramResult run =
        report_test::run_report_command(dir.path(), with_runs({"--parameters", "p.csv"}, e));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "basinpost-report: " + std::string(c.message) + "\n");
    EXPECT_FALSE(dir.exists("ensemble.csv"));
  }
}

// A list of runs is read in its own folder, whatever the directory the command is given in:
// names with spaces survive, an absolute entry stands for itself, blank lines and carriage
// returns do not count. A directory given twice, by whatever path, is scored once.
TEST(EnsembleAnalysis, RunsFromAListAndRunsGivenTwice) {
  TempDir dir;
  fs::create_directory(dir.path() / "ens");
  TempDir runs;
  const SampledEnsemble e = write_sampled_ensemble(runs, 4, 30, 3, "run ");
  for (const std::string& name : e.names)
    fs::rename(runs.path() / name, dir.path() / "ens" / name);
  const std::string absolute = (dir.path() / "ens" / e.names[3]).string();
  dir.write("ens/runs.txt",
            e.names[0] + "\n\n" + e.names[1] + "\r\n" + e.names[2] + "\n" + absolute + "\n");
  const ProgramResult listed =
      report_test::run_report_command(dir.path(), {"--ensemble", "--runs", "ens/runs.txt"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.err, "");
  EXPECT_NE(listed.out.find("4 runs: 4 scored, 0 left out\n"), std::string::npos) << listed.out;
  const std::vector<std::string> rows = split_lines(dir.read("ensemble.csv"));
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[1].rfind("run 01,", 0), 0u);
  EXPECT_EQ(rows[4].rfind(absolute + ",", 0), 0u);

  // Given again on the command line, by another path and through a link: the list's entries
  // come after the directories of the command line.
  fs::create_directory_symlink(dir.path() / "ens" / e.names[1], dir.path() / "link");
  const ProgramResult twice = report_test::run_report_command(
      dir.path(),
      {"--ensemble", "--runs", "ens/runs.txt", "./ens/run 03/", "link", "nowhere", "nowhere"});
  ASSERT_EQ(twice.status, 0) << twice.err;
  EXPECT_EQ(twice.err,
            "warning: run nowhere is the directory of run nowhere given again; it is scored once\n"
            "warning: run run 02 is the directory of run link given again; it is scored once\n"
            "warning: run run 03 is the directory of run ./ens/run 03/ given again; it is scored "
            "once\n"
            "warning: run nowhere is left out: no such directory\n");
  EXPECT_NE(twice.out.find("5 runs: 4 scored, 1 left out\n"), std::string::npos) << twice.out;
  EXPECT_EQ(split_lines(dir.read("ensemble.csv")).size(), 6u);

  for (const auto& [list, message] : std::vector<std::pair<std::string, std::string>>{
           {"missing.txt",
            "basinpost-report: --runs missing.txt: cannot open: No such file or "
            "directory"},
           {"empty.txt", "basinpost-report: --runs empty.txt: lists no run directory"}}) {
    dir.write("empty.txt", "\n  \n");
    const ProgramResult refused =
        report_test::run_report_command(dir.path(), {"--ensemble", "--runs", list});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, message + "\n");
  }
}

// A lock of a run directory held by this test, as basinpost (exclusively) or another reader
// (shared) holds it, let go after `hold`.
class HeldRun {
 public:
  HeldRun(const TempDir& dir, const std::string& run, int operation, std::chrono::milliseconds hold)
      : fd_(::open(dir.file(run).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    EXPECT_EQ(::flock(fd_, operation | LOCK_NB), 0);
    release_ = std::thread([this, hold] {
      std::this_thread::sleep_for(hold);
      ::close(fd_);
    });
  }
  ~HeldRun() { release_.join(); }

 private:
  int fd_;
  std::thread release_;
};

// Runs the ensemble in `dir`; one that hangs is ended after 30 seconds by SIGALRM.
ProgramResult ensemble(const TempDir& dir, const std::vector<std::string>& args) {
  return basinpost_test::run_program(BASINPOST_REPORT_BINARY, args, dir.path(), "",
                                     [] { ::alarm(30); });
}

TEST(EnsembleAnalysis, RunsBeingRewrittenOrHoldingAFifo) {
  TempDir dir;
  const SampledEnsemble e = write_sampled_ensemble(dir, 6, 30);
  ::mkfifo(dir.file("r02/pipe").c_str(), 0644);  // in the directory, but not read: no matter
  dir.remove("r03/obs");
  ::mkfifo(dir.file("r03/obs").c_str(), 0644);
  dir.remove("r04/discharge.txt");
  fs::create_symlink("/dev/zero", dir.file("r04/discharge.txt"));
  const std::string me =
      "another run (process " + std::to_string(::getpid()) + ", basinpost_report_tests)";
  {
    // r05 is being rewritten and r06 read by another reader, for longer than the wait.
    HeldRun rewritten(dir, "r05", LOCK_EX, std::chrono::milliseconds{2500});
    HeldRun read(dir, "r06", LOCK_SH, std::chrono::milliseconds{2500});
    const auto start = std::chrono::steady_clock::now();
    const ProgramResult run = ensemble(dir, with_runs({"--wait", "0.3"}, e));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds{2000});
    EXPECT_EQ(run.err,
              "warning: run r03 is left out: obs: is a FIFO, not a regular file\n"
              "warning: run r04 is left out: discharge.txt: is a device, not a regular file\n"
              "warning: run r05 is left out: in use by " +
                  me + " for more than 0.3 s\n");
    EXPECT_NE(run.out.find("6 runs: 3 scored, 3 left out\n"), std::string::npos) << run.out;
  }
  {
    // A run that ends within the wait is waited for.
    HeldRun rewritten(dir, "r05", LOCK_EX, std::chrono::milliseconds{300});
    const ProgramResult run = ensemble(dir, with_runs({"--wait", "10", "-o", "waited.html"}, e));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("6 runs: 4 scored, 2 left out\n"), std::string::npos) << run.out;
  }
}

// A run directory that basinpost is rewriting, held there by a standard output that nobody
// reads: the ensemble leaves it out naming basinpost's process rather than read a mixture of its
// old and new files, and scores it once the run has ended.
TEST(EnsembleAnalysis, ARunThatBasinpostIsRewritingIsNamed) {
  TempDir dir;
  for (const char* run : {"a", "b"}) {
    const ProgramResult made = report_test::run_program(
        python(),
        {BASINPOST_SOURCE_DIR "/examples/make_model.py", "--out", dir.file(run), "--elements", "2",
         "--segments", "1", "--steps", "20000"},
        dir.path());
    ASSERT_EQ(made.status, 0) << made.err;
    const ProgramResult post =
        report_test::run_program(BASINPOST_BINARY, {}, dir.path() / run, "sh\n");
    ASSERT_EQ(post.status, 0) << post.err;
  }
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  ::fcntl(out[0], F_SETPIPE_SZ, 4096);
  const std::string where = dir.file("a");
  const pid_t rewriting = ::fork();
  if (rewriting == 0) {
    int in[2];
    if (::pipe(in) != 0 || ::write(in[1], "sh\n", 3) != 3) ::_exit(126);
    ::close(in[1]);
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::close(out[0]);
    if (::chdir(where.c_str()) != 0) ::_exit(126);
    ::execl(BASINPOST_BINARY, BASINPOST_BINARY, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  // Held once it has taken its directory: a reader's lock is refused.
  const int fd = ::open(where.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  bool held = false;
  for (int i = 0; i < 2000 && !held; ++i) {
    held = ::flock(fd, LOCK_SH | LOCK_NB) != 0;
    if (!held) {
      ::flock(fd, LOCK_UN);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ::close(fd);
  ASSERT_TRUE(held) << "basinpost did not take its directory";
  const ProgramResult during = ensemble(dir, {"--ensemble", "--wait", "0.2", "a", "b"});
  EXPECT_EQ(during.status, 0) << during.err;
  EXPECT_EQ(during.err, "warning: run a is left out: in use by another run (process " +
                            std::to_string(rewriting) + ", basinpost) for more than 0.2 s\n");
  // Its console read to the end, the run completes and is scored.
  char buffer[65536];
  while (::read(out[0], buffer, sizeof buffer) > 0) {
  }
  ::close(out[0]);
  int status = -1;
  ::waitpid(rewriting, &status, 0);
  EXPECT_EQ(status, 0);
  const ProgramResult after = ensemble(dir, {"--ensemble", "a", "b", "-o", "after.html"});
  EXPECT_EQ(after.status, 0) << after.err;
  EXPECT_NE(after.out.find("2 runs: 2 scored, 0 left out"), std::string::npos) << after.out;
}

TEST(EnsembleAnalysis, TheThreadSettingIsCheckedAsBasinpostChecksIt) {
  TempDir dir;
  const SampledEnsemble e = write_sampled_ensemble(dir, 3, 20);
  for (const char* threads : {"abc", "0", "257", "", "4x"}) {
    SCOPED_TRACE(threads);
    const ProgramResult run =
        report_test::run_report_with_threads(dir.path(), with_runs({}, e), threads);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "basinpost-report: BASINPOST_THREADS: \"" + std::string(threads) +
                           "\" is not a number of threads (a whole number from 1 to 256)\n");
    EXPECT_FALSE(dir.exists("ensemble.csv"));
  }
}

// In a window 800 pixels wide the page needs no sideways scrolling: every plot and table fits,
// or scrolls within its own box.
TEST(EnsembleAnalysis, ThePageFitsAWindowOf800Pixels) {
  TempDir dir;
  const SampledEnsemble e = write_sampled_ensemble(dir, 20, 100);
  const ProgramResult run = report_test::run_report_command(
      dir.path(),
      with_runs({"--behavioural", "0.6", "--objective", "kge", "--objective", "pbias"}, e));
  ASSERT_EQ(run.status, 0) << run.err;
  const char* const probe = R"(<script>
const width = document.documentElement.clientWidth;
let beyond = 0;
for (const e of document.querySelectorAll('svg.plot, table, p, h2')) {
  const box = e.getBoundingClientRect();
  if (box.right > width + 1 && !e.closest('.wide')) beyond++;
}
document.body.setAttribute('data-width', width);
document.body.setAttribute('data-scroll-width', document.documentElement.scrollWidth);
document.body.setAttribute('data-beyond', beyond);
</script>
)";
  const std::string dom = report_test::chromium_dom(dir, "ensemble.html", probe, nullptr);
  ASSERT_FALSE(dom.empty());
  const auto body = report_test::tags_of_class(dom, "body", "");
  ASSERT_EQ(body.size(), 1u);
  const int width = std::stoi(body[0].at("data-width"));
  EXPECT_LE(width, 800);
  EXPECT_GE(width, 700);
  EXPECT_LE(std::stoi(body[0].at("data-scroll-width")), width);
  EXPECT_EQ(body[0].at("data-beyond"), "0");
}

}  // namespace
}  // namespace basinpost::report
