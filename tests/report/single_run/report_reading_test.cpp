// What the report reads of a model directory: only regular files, never waiting on a FIFO or a
// device; and only while no post-processing run rewrites the directory, which is waited for a
// while, whereas other readers do not keep the report out.

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "model_fixtures.hpp"
#include "report_fixture.hpp"

namespace basinpost::report {
namespace {

namespace fs = std::filesystem;
using report_test::ProgramResult;
using report_test::TempDir;

void write_model(const TempDir& dir) {
  report_test::write_report_files(dir, {1, 2, 3}, {1, 2, 3});
  dir.write("obs", "1\n2\n3\n");
}

// Runs basinpost-report in `dir`; a run that hangs is ended after 20 seconds by SIGALRM.
ProgramResult report(const TempDir& dir, const std::vector<std::string>& args) {
  return basinpost_test::run_program(BASINPOST_REPORT_BINARY, args, dir.path(), "",
                                     [] { ::alarm(20); });
}

TEST(ReportReading, WhatIsNoRegularFileIsRefusedWithoutWaiting) {
  const struct {
    const char* input;
    std::function<void(const TempDir&, const std::string&)> make;
    int status;
    const char* says;  // the last line of standard error
  } cases[] = {
      {"discharge.txt",
       [](const TempDir& d, const std::string& f) { ::mkfifo(d.file(f).c_str(), 0644); }, 1,
       "discharge.txt: is a FIFO, not a regular file"},
      {"obs", [](const TempDir& d, const std::string& f) { ::mkfifo(d.file(f).c_str(), 0644); }, 1,
       "obs: is a FIFO, not a regular file"},
      {"budget.txt",
       [](const TempDir& d, const std::string& f) { fs::create_symlink("/dev/null", d.file(f)); },
       1, "budget.txt: is a device, not a regular file"},
      // The river network is only drawn on the map: the map is made without it.
      {"sh.riv", [](const TempDir& d, const std::string& f) { ::mkfifo(d.file(f).c_str(), 0644); },
       0, "warning: sh.riv: is a FIFO, not a regular file; the map shows no river network"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    TempDir dir;
    write_model(dir);
    dir.remove(c.input);
    c.make(dir, c.input);
    const ProgramResult run = report(dir, {});
    EXPECT_EQ(run.status, c.status) << run.err;
    const std::vector<std::string> lines = basinpost_test::split_lines(run.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), c.says);
    EXPECT_EQ(dir.exists("report.html"), c.status == 0);
  }
}

// A lock of the model directory held by this test, as a run (exclusive) or another reader
// (shared) holds it, and let go after `hold`.
class HeldDirectory {
 public:
  HeldDirectory(const TempDir& dir, int operation, std::chrono::milliseconds hold)
      : fd_(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    EXPECT_EQ(::flock(fd_, operation | LOCK_NB), 0);
    release_ = std::thread([this, hold] {
      std::this_thread::sleep_for(hold);
      ::close(fd_);
    });
  }
  ~HeldDirectory() { release_.join(); }

 private:
  int fd_;
  std::thread release_;
};

TEST(ReportReading, ARunIsWaitedForAndAnotherReaderIsNoObstacle) {
  TempDir dir;
  write_model(dir);
  {
    // A run that ends within the wait: the report waits and is made.
    HeldDirectory run(dir, LOCK_EX, std::chrono::milliseconds{300});
    const auto start = std::chrono::steady_clock::now();
    const ProgramResult waited = report(dir, {"--wait", "5"});
    EXPECT_EQ(waited.status, 0) << waited.err;
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds{250});
  }
  {
    // One that does not: refused, naming it.
    HeldDirectory run(dir, LOCK_EX, std::chrono::milliseconds{1500});
    const ProgramResult refused = report(dir, {"--wait", "0.2", "-o", "second.html"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "this directory is in use by another run (process " +
                               std::to_string(::getpid()) +
                               ", basinpost_report_tests); run again when it has ended\n");
    EXPECT_FALSE(dir.exists("second.html"));
  }
  {
    // Another reader does not keep the report from reading, nor from writing elsewhere.
    fs::create_directory(dir.path() / "out");
    HeldDirectory reader(dir, LOCK_SH, std::chrono::milliseconds{3000});
    const auto start = std::chrono::steady_clock::now();
    const ProgramResult shared = report(dir, {"--wait", "0", "-o", "out/r.html"});
    EXPECT_EQ(shared.status, 0) << shared.err;
    EXPECT_TRUE(dir.exists("out/r.html"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds{2000});
  }
}

}  // namespace
}  // namespace basinpost::report
