// The outputs of basinpost-report through the whole program: the metrics that go with the page,
// what -o may replace and what it refuses (its inputs by identity, files it did not write, links,
// FIFOs, directories), outputs that replace the previous ones together or not at all, the lock
// of the model directory, and input that would take memory without bound.

#include "report/outputs/report_output.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "report_fixture.hpp"
#include "textio/output_set.hpp"

namespace basinpost::report {
namespace {

namespace fs = std::filesystem;
using basinpost_test::kSanitizerOptions;
using report_test::ProgramResult;
using report_test::run_report_command;
using report_test::TempDir;

// Report files of three steps with observations, and a catchment of four elements.
void write_model(const TempDir& dir) {
  report_test::write_report_files(dir, {1, 2, 3}, {1, 2, 3});
  dir.write("obs", "1\n2\n3\n");
}

// Runs basinpost-report in `dir` with `args`; `in_child` runs in the new process first. A run
// that hangs is ended after 20 seconds by SIGALRM.
ProgramResult report(const TempDir& dir, const std::vector<std::string>& args,
                     const std::function<void()>& in_child = {}) {
  return basinpost_test::run_program(BASINPOST_REPORT_BINARY, args, dir.path(), "", [&] {
    ::alarm(20);
    if (in_child) in_child();
  });
}

std::vector<std::string> temporaries(const TempDir& dir) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(basinpost::kTemporaryPrefix, 0) == 0) found.push_back(name);
  }
  return found;
}

TEST(ReportOutput, TheMetricsGoBesideThePage) {
  const std::pair<const char*, const char*> cases[] = {
      {"report.html", "metrics.csv"},
      {"spring.html", "spring-metrics.csv"},
      {"out/spring.html", "out/spring-metrics.csv"},
      {"out/report.html", "out/metrics.csv"},
      {"/tmp/a.b.html", "/tmp/a.b-metrics.csv"},
      {"page", "page-metrics.csv"},
  };
  for (const auto& [page, metrics] : cases)
    EXPECT_EQ(metrics_path_for(page), metrics) << page;

  TempDir dir;
  write_model(dir);
  dir.write("metrics.csv", "metric,value,n_pairs,n_missing\nnse,1.000000,3,0\n");
  fs::create_directory(dir.path() / "out");
  const ProgramResult run = report(dir, {"-o", "out/spring.html"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(dir.exists("out/spring.html"));
  EXPECT_EQ(dir.read("out/spring-metrics.csv").rfind("metric,value,", 0), 0u);
  // The whole run's metrics stay as they were.
  EXPECT_EQ(dir.read("metrics.csv"), "metric,value,n_pairs,n_missing\nnse,1.000000,3,0\n");
  EXPECT_NE(run.out.find("/out/spring-metrics.csv\n"), std::string::npos) << run.out;
  EXPECT_TRUE(temporaries(dir).empty());
}

TEST(ReportOutput, RefusesToReplaceWhatItDidNotWrite) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* target;               // what stands in the way
    void (*prepare)(const TempDir&);  // puts it there
    const char* message;              // the start of the one line on standard error
  } cases[] = {
      {"the mesh",
       {"-o", "sh.mesh"},
       "sh.mesh",
       [](const TempDir&) {},
       "basinpost-report: -o: \"sh.mesh\" does not end in .html"},
      {"a hard link to discharge.txt",
       {"-o", "copy.html"},
       "copy.html",
       [](const TempDir& d) { fs::create_hard_link(d.file("discharge.txt"), d.file("copy.html")); },
       "basinpost-report: -o copy.html: not replaced: it is discharge.txt, which the report "
       "reads"},
      {"a hard link to the join table",
       {"-o", "sub/../table.html"},
       "table.html",
       [](const TempDir& d) {
         fs::create_directory(d.path() / "sub");
         fs::create_hard_link(d.file("jointable.txt"), d.file("table.html"));
       },
       "basinpost-report: -o sub/../table.html: not replaced: it is jointable.txt"},
      {"a symbolic link to obs",
       {},
       "metrics.csv",
       [](const TempDir& d) { fs::create_symlink("obs", d.file("metrics.csv")); },
       "basinpost-report: metrics.csv: not replaced: it is obs, which the report reads"},
      {"a page of the user's",
       {"-o", "notes.html"},
       "notes.html",
       [](const TempDir& d) { d.write("notes.html", "<!DOCTYPE html>\n<p>my notes</p>\n"); },
       "basinpost-report: -o notes.html: not replaced: it is not a report page that "
       "basinpost-report wrote (remove it, or choose another name)"},
      {"a table of the user's beside the page",
       {"-o", "spring.html"},
       "spring-metrics.csv",
       [](const TempDir& d) { d.write("spring-metrics.csv", "station,flow\n"); },
       "basinpost-report: spring-metrics.csv: not replaced: it is not a metrics table"},
      {"a symbolic link to a page",
       {},
       "report.html",
       [](const TempDir& d) {
         d.write("old.html", std::string("<!DOCTYPE html>\n") + std::string(kPageMarker) + "\n");
         fs::create_symlink("old.html", d.file("report.html"));
       },
       "basinpost-report: report.html: not replaced: it is a symbolic link, not a report page"},
      {"a FIFO",
       {"-o", "pipe.html"},
       "pipe.html",
       [](const TempDir& d) { ::mkfifo(d.file("pipe.html").c_str(), 0600); },
       "basinpost-report: -o pipe.html: not replaced: it is a FIFO, not a report page"},
      {"a device",
       {"-o", "/dev/null"},
       "report.html",
       [](const TempDir&) {},
       "basinpost-report: -o: \"/dev/null\" does not end in .html"},
      {"a directory",
       {},
       "report.html",
       [](const TempDir& d) { fs::create_directory(d.path() / "report.html"); },
       "basinpost-report: report.html: not replaced: it is a directory, not a report page"},
      {"a missing directory",
       {"-o", "no/such/page.html"},
       "no",
       [](const TempDir&) {},
       "basinpost-report: -o no/such/page.html: cannot write into no/such: No such file or "
       "directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_model(dir);
    c.prepare(dir);
    const auto before = dir.files();
    const bool existed = fs::exists(fs::symlink_status(dir.path() / c.target));
    const auto kind = fs::symlink_status(dir.path() / c.target).type();
    const ProgramResult run = report(dir, c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(run.out, "");
    // Nothing was written or replaced.
    EXPECT_EQ(dir.files(), before);
    EXPECT_EQ(fs::exists(fs::symlink_status(dir.path() / c.target)), existed);
    EXPECT_EQ(fs::symlink_status(dir.path() / c.target).type(), kind);
    EXPECT_TRUE(temporaries(dir).empty());
  }
}

TEST(ReportOutput, ReplacesItsOwnOutputsAndEmptyFiles) {
  const struct {
    const char* name;
    const char* page;     // what report.html holds before
    const char* metrics;  // what metrics.csv holds before
  } cases[] = {
      {"nothing", nullptr, nullptr},
      {"empty files", "", ""},
      {"a page and metrics of an earlier version",
       "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Run report: "
       "sh in run</title>\n",
       "metric,value,n_pairs,n_missing\nnse,1.000000,3,0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_model(dir);
    if (c.page != nullptr) dir.write("report.html", c.page);
    if (c.metrics != nullptr) dir.write("metrics.csv", c.metrics);
    ProgramResult run = report(dir, {});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string page = dir.read("report.html");
    EXPECT_NE(page.find(kPageMarker), std::string::npos);
    // A page of this version is replaced by the next run.
    dir.write("obs", "1\n2\n4\n");
    run = report(dir, {});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(dir.read("report.html"), page);
    EXPECT_TRUE(temporaries(dir).empty());
  }
}

// A write that fails (a file size limit: "File too large") after the metrics and while the page
// is written leaves the previous page and metrics as they were, byte for byte.
TEST(ReportOutput, AFailedWriteLeavesThePreviousOutputs) {
  TempDir dir;
  write_model(dir);
  ASSERT_EQ(report(dir, {}).status, 0);
  const auto before = dir.files();
  // With a warm-up both the page and the metrics would change.
  const ProgramResult run = report(dir, {"--warmup", "1"}, [] {
    // Not ignored by the test: the command itself must keep SIGXFSZ from ending it.
    ::signal(SIGXFSZ, SIG_DFL);
    const rlimit limit{20000, 20000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  });
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "report.html: write error: File too large\n");
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(dir.files(), before);
  EXPECT_TRUE(temporaries(dir).empty());
}

TEST(ReportOutput, AModelDirectoryInUseIsLeftAlone) {
  TempDir dir;
  write_model(dir);
  const auto before = dir.files();
  const int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  const ProgramResult run = report(dir, {"--wait", "0"});
  ::close(fd);
  EXPECT_EQ(run.status, 1);
  // /proc/locks names the holder, this test, unless the system hides it.
  const std::string named = "this directory is in use by another run (process " +
                            std::to_string(::getpid()) + ", basinpost_report_tests); run again " +
                            "when it has ended\n";
  const std::string unnamed =
      "this directory is in use by another run (the system does not say which process); run "
      "again when it has ended\n";
  EXPECT_TRUE(run.err == named || run.err == unnamed) << run.err;
  EXPECT_EQ(dir.files(), before);
}

// An input that never ends stops at the limit of one input; under a memory limit below that, the
// report says that memory ran out. Neither aborts.
TEST(ReportOutput, InputBeyondItsLimitOrTheMemoryIsAnError) {
  const struct {
    const char* input;
    int resource;           // the limit set: of the address space, or of the data segment
    std::size_t megabytes;  // and its size
    const char* message;
  } cases[] = {
      {"discharge.txt", RLIMIT_AS, 1024,
       "discharge.txt: longer than 256 MiB, the most that basinpost-report reads of one file\n"},
      // Half the limit of one input, whatever the libraries the program has loaded.
      {"obs", RLIMIT_DATA, 128, "basinpost-report: out of memory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    // A sanitizer's operator new reports an allocation that fails instead of throwing.
    if (*kSanitizerOptions != '\0' && c.megabytes < 1024) continue;
    TempDir dir;
    write_model(dir);
    dir.remove(c.input);
    // Beyond the limit, but taking no room on the disk.
    dir.write(c.input, "");
    fs::resize_file(dir.file(c.input), (std::uintmax_t{256} << 20) + 4096);
    const int resource = c.resource;
    const std::size_t megabytes = c.megabytes;
    const ProgramResult run = report(dir, {}, [resource, megabytes] {
      if (*kSanitizerOptions != '\0') {
        // No allocation beyond the limit succeeds.
        std::string options = "max_allocation_size_mb=" + std::to_string(megabytes);
        if (const char* given = std::getenv(kSanitizerOptions))
          options = std::string(given) + ":" + options;
        ::setenv(kSanitizerOptions, options.c_str(), 1);
      } else {
        const rlimit limit{megabytes << 20, megabytes << 20};
        ::setrlimit(resource, &limit);
      }
    });
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, c.message);
    EXPECT_FALSE(dir.exists("report.html"));
    EXPECT_TRUE(temporaries(dir).empty());
  }
}

}  // namespace
}  // namespace basinpost::report
