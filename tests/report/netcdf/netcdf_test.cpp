// The NetCDF file of basinpost-report --netcdf, read back by the field's own tools: after
// basinpost and basinpost-report have run on the example model, Debian's xarray and netCDF4
// (tests/report/netcdf/check_netcdf.py) must find every value of the model's text, the mesh, the
// river network, the report files' dates and series and the join table in it, and QGIS
// (check_qgis.py, skipped with its reason where QGIS is missing) must open both topologies. Then
// the chunks, what is refused, and what a failed or interrupted run leaves.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "report/netcdf/netcdf_layout.hpp"
#include "report_fixture.hpp"
#include "textio/output_set.hpp"

namespace {

namespace fs = std::filesystem;
using report_test::ProgramResult;
using report_test::run_program;
using report_test::TempDir;

const std::string kPython = "/usr/bin/python3";
const std::string kScripts = std::string(BASINPOST_SOURCE_DIR) + "/tests/report/netcdf/";

// A copy of the example model, post-processed by basinpost.
void post_process_example(const TempDir& model) {
  fs::copy(BASINPOST_EXAMPLE_DIR, model.path(), fs::copy_options::recursive);
  const ProgramResult post = run_program(BASINPOST_BINARY, {}, model.path(), "sh\n");
  ASSERT_EQ(post.status, 0) << post.err;
}

// Runs one of the Python checks; its exit status 77 says that what it needs is missing.
ProgramResult check(const std::string& script, const std::vector<std::string>& args,
                    const TempDir& dir) {
  std::vector<std::string> argv = {kScripts + script};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(kPython, argv, dir.path());
}

#define EXPECT_CHECKED(result)                                  \
  do {                                                          \
    const ProgramResult checked = (result);                     \
    if (checked.status == 77) GTEST_SKIP() << checked.out;      \
    EXPECT_EQ(checked.status, 0) << checked.out << checked.err; \
  } while (false)

std::vector<std::string> temporaries(const TempDir& dir) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(basinpost::kTemporaryPrefix)) found.push_back(name);
  }
  return found;
}

// Replaces the `index`-th whitespace-separated token (from 0) of the file `name` with `token`.
void replace_token(const TempDir& dir, const std::string& name, std::size_t index,
                   const std::string& token) {
  std::string text = dir.read(name);
  std::size_t at = 0;
  for (std::size_t seen = 0;; ++seen) {
    at = text.find_first_not_of(" \t\r\n", at);
    ASSERT_NE(at, std::string::npos) << name << " has no token " << index;
    const std::size_t end = std::min(text.find_first_of(" \t\r\n", at), text.size());
    if (seen == index) {
      text.replace(at, end - at, token);
      break;
    }
    at = end;
  }
  dir.write(name, text);
}

TEST(Netcdf, ReadsBackAsTheModelsText) {
  TempDir model;
  post_process_example(model);
  // The second run replaces the file of the first.
  ASSERT_EQ(report_test::run_report_command(model.path(), {"--netcdf", "sh.nc"}).status, 0);
  const ProgramResult run = report_test::run_report_command(model.path(), {"--netcdf", "sh.nc"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find("netcdf: " + model.file("sh.nc")), std::string::npos) << run.out;
  EXPECT_TRUE(model.exists("report.html"));
  EXPECT_CHECKED(check("check_netcdf.py", {model.path().string(), "sh.nc"}, model));
}

// Values the model's text may hold that a packing could lose: negative ones, a negative value
// written as -0.000000, values beyond 2^33 and far beyond a 32-bit integer, ones with more than
// six decimals, and values that are not numbers.
TEST(Netcdf, EveryValueKeepsItsText) {
  TempDir model;
  fs::copy(BASINPOST_EXAMPLE_DIR, model.path(), fs::copy_options::recursive);
  // Step 3 of the evaporation file (41 numbers a record: the time, then 40 elements) and step 2
  // of river flux file 3 (5 segments a record).
  const std::vector<std::string> element_tokens = {
      "-0.000000", "-0.000001", "123456789.123456", "-9876543210.123456",
      "nan",       "0.0000005", "-2147.483649",     "4294967296.000001",
      "1e-7",      "-1.5"};
  for (std::size_t k = 0; k < element_tokens.size(); ++k)
    replace_token(model, "sh.et2.txt", 2 * 41 + 1 + k, element_tokens[k]);
  const std::vector<std::string> river_tokens = {"-0.000000", "-123456.789012", "nan",
                                                 "99999999999.999999"};
  for (std::size_t k = 0; k < river_tokens.size(); ++k)
    replace_token(model, "sh.rivFlx3.txt", 1 * 5 + k, river_tokens[k]);
  const ProgramResult post = run_program(BASINPOST_BINARY, {}, model.path(), "sh\n");
  ASSERT_EQ(post.status, 0) << post.err;
  const ProgramResult run = report_test::run_report_command(model.path(), {"--netcdf", "sh.nc"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_CHECKED(check("check_netcdf.py", {model.path().string(), "sh.nc"}, model));
}

// Times decode to the report files' stamps at any interval (a fractional one, whose stamps drop
// the seconds; one across a leap day and a year's end), without observations and with fewer
// than the steps (NaN after their end).
TEST(Netcdf, TimesDecodeToTheStampsAtAnyInterval) {
  const std::vector<std::vector<std::string>> cases = {
      {"--interval", "90.5", "--start", "20040228", "--no-obs"},
      {"--interval", "60", "--start", "19991231", "--obs-steps", "40"},
  };
  for (const std::vector<std::string>& shape : cases) {
    SCOPED_TRACE(shape[1] + " minutes from " + shape[3]);
    TempDir model;
    std::vector<std::string> args = {std::string(BASINPOST_SOURCE_DIR) + "/examples/make_model.py",
                                     "--out",
                                     model.path().string(),
                                     "--elements",
                                     "12",
                                     "--segments",
                                     "3",
                                     "--steps",
                                     "60"};
    args.insert(args.end(), shape.begin(), shape.end());
    ASSERT_EQ(run_program(kPython, args, model.path()).status, 0);
    ASSERT_EQ(run_program(BASINPOST_BINARY, {}, model.path(), "sh\n").status, 0);
    const ProgramResult run = report_test::run_report_command(model.path(), {"--netcdf", "sh.nc"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_CHECKED(check("check_netcdf.py", {model.path().string(), "sh.nc"}, model));
  }
}

TEST(Netcdf, QgisOpensBothTopologies) {
  TempDir model;
  post_process_example(model);
  ASSERT_EQ(report_test::run_report_command(model.path(), {"--netcdf", "sh.nc"}).status, 0);
  EXPECT_CHECKED(check("check_qgis.py", {model.file("sh.nc"), "365"}, model));
}

// UTM zone 33 north, by its EPSG code and as a PROJ string, is the CF transverse Mercator.
TEST(Netcdf, CoordinateSystemIsAGridMapping) {
  TempDir model;
  post_process_example(model);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"EPSG:32633", "32633"}, {"+proj=utm +zone=33 +datum=WGS84 +units=m +no_defs", "0"}};
  for (const auto& [crs, code] : cases) {
    SCOPED_TRACE(crs);
    const ProgramResult run =
        report_test::run_report_command(model.path(), {"--netcdf", "sh.nc", "--crs", crs});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_CHECKED(
        check("check_netcdf.py", {model.path().string(), "sh.nc", "--crs", code}, model));
  }
}

// The chunks: steps and faces in the proportion of the whole, about 2^16 values, no more steps
// than 16 MiB of every series hold (at least one).
TEST(Netcdf, ChunksFitBothWaysOfReading) {
  struct Case {
    std::size_t steps, faces, edges;
    basinpost::report::ChunkShape expected;
  };
  const std::vector<Case> cases = {
      {1000, 4802, 500, {65, 1008, 500}},     // the bench case: memory bounds the steps
      {365, 40, 5, {365, 40, 5}},             // the example: one chunk each
      {100, 500000, 1000, {1, 65536, 1000}},  // a wide mesh: one step a chunk
      {1000000, 10, 2, {29127, 2, 2}},        // a long run of a small mesh
      {0, 0, 0, {1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.steps) + " steps, " + std::to_string(c.faces) + " faces");
    const basinpost::report::ChunkShape shape =
        basinpost::report::chunk_shape(c.steps, c.faces, c.edges);
    EXPECT_EQ(shape.steps, c.expected.steps);
    EXPECT_EQ(shape.faces, c.expected.faces);
    EXPECT_EQ(shape.edges, c.expected.edges);
  }
}

// Where any output would be refused, or the file cannot be made, nothing is written.
TEST(Netcdf, RefusalsLeaveEverythingAsItWas) {
  struct Case {
    std::string what;
    std::vector<std::string> args;
    std::function<void(const TempDir&)> prepare;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"over a model output file",
       {"--netcdf", "sh.GW.txt"},
       [](const TempDir&) {},
       "basinpost-report: --netcdf sh.GW.txt: not replaced: it is sh.GW.txt, which the report "
       "reads"},
      {"over a file it did not write",
       {"--netcdf", "notes.nc"},
       [](const TempDir& d) { d.write("notes.nc", "field notes\n"); },
       "basinpost-report: --netcdf notes.nc: not replaced: it is not a NetCDF-4 file that "
       "basinpost-report wrote"},
      {"over a directory",
       {"--netcdf", "sh.nc"},
       [](const TempDir& d) { fs::create_directory(d.file("sh.nc")); },
       "basinpost-report: --netcdf sh.nc: not replaced: it is a directory, not a NetCDF-4 file"},
      {"over a link to a full disk",
       {"--netcdf", "sh.nc"},
       [](const TempDir& d) { fs::create_symlink("/dev/full", d.file("sh.nc")); },
       "basinpost-report: --netcdf sh.nc: not replaced: it is a symbolic link, not a NetCDF-4 "
       "file"},
      {"in a missing directory",
       {"--netcdf", "no/such/sh.nc"},
       [](const TempDir&) {},
       "basinpost-report: --netcdf no/such/sh.nc: cannot write into no/such: No such file or "
       "directory"},
      {"the page's name",
       {"--netcdf", "report.html"},
       [](const TempDir&) {},
       "basinpost-report: --netcdf report.html and report.html name the same file"},
      {"an unknown coordinate system",
       {"--netcdf", "sh.nc", "--crs", "EPSG:1"},
       [](const TempDir&) {},
       "basinpost-report: --crs: \"EPSG:1\" is no coordinate system PROJ knows"},
      {"no mesh",
       {"--netcdf", "sh.nc"},
       [](const TempDir& d) { d.remove("sh.mesh"); },
       "basinpost-report: --netcdf: "},
      {"model output files shorter than the report files",
       {"--netcdf", "sh.nc"},
       [](const TempDir& d) {
         const std::string flux = d.read("sh.rivFlx4.txt");
         d.write("sh.rivFlx4.txt", flux.substr(0, flux.size() / 2));
       },
       "basinpost-report: --netcdf: the model output files of sh hold "},
  };
  TempDir reference;
  post_process_example(reference);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir model;
    fs::copy(reference.path(), model.path(), fs::copy_options::recursive);
    c.prepare(model);
    std::map<std::string, std::string> before = model.files();
    const ProgramResult run = report_test::run_report_command(model.path(), c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(model.files() == before) << "files changed";
    EXPECT_EQ(temporaries(model), std::vector<std::string>());
  }
  const ProgramResult ensemble =
      report_test::run_report_command(reference.path(), {"--ensemble", "--netcdf", "x.nc", "."});
  EXPECT_EQ(ensemble.status, 1);
  EXPECT_NE(ensemble.err.find("--netcdf applies only to one run"), std::string::npos)
      << ensemble.err;
}

// A full disk (here a limit of the file size) stops the run with one line naming the file and
// the reason, and the previous outputs stay as they were.
TEST(Netcdf, FullDiskLeavesThePreviousFile) {
  TempDir model;
  post_process_example(model);
  ASSERT_EQ(report_test::run_report_command(model.path(), {"--netcdf", "sh.nc"}).status, 0);
  const std::map<std::string, std::string> before = model.files();
  const ProgramResult run = basinpost_test::run_program(
      BASINPOST_REPORT_BINARY, {"--netcdf", "sh.nc"}, model.path(), "", [] {
        ::signal(SIGXFSZ, SIG_DFL);
        const rlimit limit{200000, 200000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
      });
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err.rfind("sh.nc: write error: " + std::string(std::strerror(EFBIG)), 0), 0u)
      << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_TRUE(model.files() == before) << "files changed";
  EXPECT_EQ(temporaries(model), std::vector<std::string>());
}

// A run interrupted while it writes the file removes its temporaries and ends as the signal does.
TEST(Netcdf, InterruptedRunLeavesNothing) {
  TempDir model;
  const ProgramResult made = run_program(
      kPython,
      {std::string(BASINPOST_SOURCE_DIR) + "/examples/make_model.py", "--out",
       model.path().string(), "--elements", "1500", "--segments", "60", "--steps", "800"},
      model.path());
  ASSERT_EQ(made.status, 0) << made.err;
  ASSERT_EQ(run_program(BASINPOST_BINARY, {}, model.path(), "sh\n").status, 0);
  const std::map<std::string, std::string> before = model.files();
  for (int signal_number : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(signal_number));
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::setenv("BASINPOST_THREADS", "1", 1);
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      ::signal(signal_number, SIG_DFL);
      if (::chdir(model.path().c_str()) != 0) ::_exit(126);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::execl(BASINPOST_REPORT_BINARY, BASINPOST_REPORT_BINARY, "--netcdf", "sh.nc",
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Once the file's temporary has grown, the series are being written.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool writing = false;
    while (!writing && std::chrono::steady_clock::now() < deadline) {
      for (const std::string& name : temporaries(model)) {
        std::error_code error;
        if (name.ends_with("sh.nc") && fs::file_size(model.file(name), error) > 100000)
          writing = true;
      }
      if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(writing) << "the series were not seen being written";
    ::kill(pid, signal_number);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
    EXPECT_EQ(temporaries(model), std::vector<std::string>());
    EXPECT_TRUE(model.files() == before) << "files changed";
  }
}

TEST(Netcdf, WithoutNetcdfTheOptionSaysItIsNotBuilt) {
#ifndef BASINPOST_REPORT_WITHOUT_NETCDF
  GTEST_SKIP() << "netCDF is not built in: the program without it is not built either";
#else
  TempDir model;
  post_process_example(model);
  const ProgramResult run =
      run_program(BASINPOST_REPORT_WITHOUT_NETCDF, {"--netcdf", "sh.nc"}, model.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err.rfind("basinpost-report: --netcdf: this basinpost-report was built without "
                          "netCDF",
                          0),
            0u)
      << run.err;
  EXPECT_FALSE(model.exists("report.html"));
#endif
}

}  // namespace
