// basinpost-report under the limits a system sets: a limit of processes and threads (ulimit -u,
// a control group's pids.max) and a limit of the size of a file (ulimit -f), for a single report
// and an ensemble. Without a thread to be had the command ends with one line and touches
// nothing; with one for its watch of signals alone it writes what it writes with every thread. A
// file that would grow beyond the limit is an error naming it, and outputs that go into two
// directories stay as they were in both.

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "model_fixtures.hpp"
#include "report_fixture.hpp"
#include "textio/output_set.hpp"

namespace basinpost::report {
namespace {

namespace fs = std::filesystem;
using basinpost_test::kSanitizerOptions;
using basinpost_test::OtherUser;
using report_test::ensemble_args;
using report_test::ProgramResult;
using report_test::TempDir;

// Every file under `dir`, by its path below it.
std::map<std::string, std::string> all_files(const TempDir& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
    if (entry.is_regular_file())
      files[fs::relative(entry.path(), dir.path()).string()] =
          dir.read(fs::relative(entry.path(), dir.path()).string());
  }
  return files;
}

// The temporary outputs left anywhere under `dir`.
std::vector<std::string> temporaries(const TempDir& dir) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
    if (entry.path().filename().string().starts_with(basinpost::kTemporaryPrefix))
      found.push_back(entry.path().string());
  }
  return found;
}

TEST(ReportLimits, NoThreadToBeHad) {
  // ThreadSanitizer takes a thread of its own, the one a watch of signals would have.
  const bool own_thread = std::string(kSanitizerOptions) == "TSAN_OPTIONS";
  struct Case {
    std::string what;
    std::string dir;  // where it runs, below the ensemble's directory
    std::vector<std::string> args;
    rlim_t tasks;  // the process and its threads
  };
  const std::vector<Case> cases = {
      {"a report without a thread", "run001", {}, 1},
      {"an ensemble without a thread", ".", ensemble_args(), 1},
      {"a report with a thread for the watch alone", "run001", {}, 2},
      {"an ensemble with a thread for the watch alone", ".", ensemble_args(), 2},
  };
  TempDir ensemble;
  ASSERT_TRUE(report_test::copy_ensemble(ensemble));
  fs::permissions(ensemble.path(), fs::perms::all);
  fs::permissions(ensemble.path() / "run001", fs::perms::all);
  OtherUser user;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The tester's other processes count too, unless the runs are made as a user of their own.
    if (c.tasks > 1 && (!user.own() || own_thread)) continue;
    const fs::path where = ensemble.path() / c.dir;
    if (const std::string why = user.cannot_reach(BASINPOST_REPORT_BINARY, where); !why.empty())
      GTEST_SKIP() << why;
    const auto before = all_files(ensemble);
    const rlim_t tasks = c.tasks;
    const ProgramResult limited = user.run(BASINPOST_REPORT_BINARY, c.args, where, "", [tasks] {
      report_test::fix_page_date();
      ::setenv("BASINPOST_THREADS", "4", 1);
      if (*kSanitizerOptions != '\0') {
        // The leak check at the end needs a thread of its own.
        std::string options = "detect_leaks=0";
        if (const char* given = std::getenv(kSanitizerOptions)) options = given + (":" + options);
        ::setenv(kSanitizerOptions, options.c_str(), 1);
      }
      const rlimit limit{tasks, tasks};
      ::setrlimit(RLIMIT_NPROC, &limit);
    });
    if (c.tasks == 1) {
      EXPECT_EQ(limited.status, 1);
      EXPECT_EQ(limited.err,
                "basinpost-report: cannot start a thread: Resource temporarily unavailable (the "
                "limit of processes and threads is reached: ulimit -u, or a control group's "
                "pids.max)\n");
      EXPECT_EQ(limited.out, "");
      EXPECT_TRUE(all_files(ensemble) == before) << "a file changed";
      continue;
    }
    ASSERT_EQ(limited.status, 0) << limited.err;
    const auto written = all_files(ensemble);
    const ProgramResult free = report_test::run_report_with_threads(where, c.args, "4");
    ASSERT_EQ(free.status, 0) << free.err;
    EXPECT_EQ(limited.out, free.out);
    EXPECT_TRUE(all_files(ensemble) == written) << "not the outputs of a run with every thread";
  }
}

// Outputs in two directories (a report's GeoPackage beside its page elsewhere), or an ensemble's
// tables beside its page, under a file-size limit that the first fits and the second does not:
// an error naming the second, and every output of both directories as it was. The command
// is run once without a limit to learn the sizes, then with options that change every output.
TEST(ReportLimits, AFileTooLargeInOneDirectoryLeavesBothAsTheyWere) {
  struct Case {
    std::string what;
    std::vector<std::string> args;  // the first run's
    std::string first;              // an output in the model directory
    std::string second;             // one in small/
  };
  std::vector<Case> cases = {
      {"an ensemble", ensemble_args({"-o", "small/e.html"}), "small/e.csv", "small/e.html"},
  };
#if BASINPOST_WITH_GDAL
  cases.push_back({"a report with a GeoPackage",
                   {"--gpkg", "sh.gpkg", "-o", "small/r.html"},
                   "sh.gpkg",
                   "small/r.html"});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    if (c.first == "sh.gpkg") {
      fs::copy(BASINPOST_EXAMPLE_DIR, dir.path(), fs::copy_options::recursive);
      const ProgramResult post = report_test::run_program(BASINPOST_BINARY, {}, dir.path(), "sh\n");
      ASSERT_EQ(post.status, 0) << post.err;
    } else {
      ASSERT_TRUE(report_test::copy_ensemble(dir));
    }
    fs::create_directory(dir.path() / "small");
    const ProgramResult first = report_test::run_report_command(dir.path(), c.args);
    ASSERT_EQ(first.status, 0) << first.err;
    // The limit lies between the two outputs' sizes: the smaller fits, the larger does not,
    // whichever directory each is in.
    std::string larger = c.second;
    std::uintmax_t fits = fs::file_size(dir.path() / c.first);
    std::uintmax_t too_large = fs::file_size(dir.path() / c.second);
    if (fits > too_large) {
      std::swap(fits, too_large);
      larger = c.first;
    }
    ASSERT_LT(fits, too_large) << "no limit that one output fits and the other does not";
    const auto before = all_files(dir);
    std::vector<std::string> args = c.args;
    args.insert(args.begin() + (c.first == "sh.gpkg" ? 0 : 1), {"--warmup", "5"});
    const rlim_t limit = (fits + too_large) / 2;
    const ProgramResult run =
        basinpost_test::run_program(BASINPOST_REPORT_BINARY, args, dir.path(), "", [limit] {
          // Not ignored by the test: the command itself must keep SIGXFSZ from ending it.
          ::signal(SIGXFSZ, SIG_DFL);
          const rlimit size{limit, limit};
          ::setrlimit(RLIMIT_FSIZE, &size);
        });
    EXPECT_EQ(run.status, 1);
    const std::vector<std::string> lines = basinpost_test::split_lines(run.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), larger + ": write error: File too large");
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(all_files(dir) == before) << "an output changed";
    EXPECT_EQ(temporaries(dir), std::vector<std::string>());
  }
}

}  // namespace
}  // namespace basinpost::report
