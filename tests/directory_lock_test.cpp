// The lock of a run directory: readers share it and never keep one another out; a run takes it
// for itself, waiting for readers but not for another run; a reader waits a while for a run;
// and whoever is kept out is told who holds it, also when many runs start in one directory at
// once.

#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "model_fixtures.hpp"
#include "textio/directory_lock.hpp"
#include "textio/output_set.hpp"

namespace basinpost {
namespace {

using basinpost_test::ModelDir;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

const std::string kMe = "basinpost_tests";

// A lock on `dir` of this process, released after `hold` from another thread.
class TimedHold {
 public:
  TimedHold(const ModelDir& dir, int operation, milliseconds hold)
      : fd_(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    EXPECT_EQ(::flock(fd_, operation | LOCK_NB), 0);
    release_ = std::thread([this, hold] {
      std::this_thread::sleep_for(hold);
      ::close(fd_);
    });
  }
  ~TimedHold() { release_.join(); }

 private:
  int fd_;
  std::thread release_;
};

milliseconds since(Clock::time_point start) {
  return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

TEST(DirectoryLock, ReadersShareItARunWaitsForThemAndTheyForARun) {
  ModelDir dir;
  const std::string path = dir.path().string();
  {
    // Readers do not keep one another out.
    OutputDirectory first, second;
    ASSERT_TRUE(first.take_to_read(path, milliseconds{0}).ok());
    ASSERT_TRUE(second.take_to_read(path, milliseconds{0}).ok());
  }
  {
    // A run waits for a reader to let go.
    TimedHold reader(dir, LOCK_SH, milliseconds{150});
    const auto start = Clock::now();
    OutputDirectory run;
    const Status taken = run.take(path);
    ASSERT_TRUE(taken.ok()) << taken.message();
    EXPECT_GE(since(start).count(), 100);
  }
  {
    // A reader waits for a run as long as it is told, and is then told who holds it.
    TimedHold run(dir, LOCK_EX, milliseconds{150});
    OutputDirectory impatient;
    const Status refused = impatient.take_to_read(path, milliseconds{0});
    const std::string holder =
        "another run (process " + std::to_string(::getpid()) + ", " + kMe + ")";
    EXPECT_EQ(refused.message(),
              path + " is in use by " + holder + "; run again when it has ended");
    EXPECT_EQ(impatient.holder(), holder);
    // Another run is not waited for: it stops at once, as it always has.
    const auto start = Clock::now();
    OutputDirectory other_run;
    EXPECT_FALSE(other_run.take(path).ok());
    EXPECT_LT(since(start).count(), 100);
    OutputDirectory patient;
    EXPECT_TRUE(patient.take_to_read(path, milliseconds{5000}).ok());
  }
  {
    // A directory taken to read is taken for writing once the other readers have let go.
    OutputDirectory report;
    ASSERT_TRUE(report.take_to_read(path, milliseconds{0}).ok());
    TimedHold reader(dir, LOCK_SH, milliseconds{150});
    ASSERT_TRUE(report.take_to_write().ok());
    OutputDirectory late;
    EXPECT_FALSE(late.take_to_read(path, milliseconds{0}).ok()) << "not held for writing";
  }
}

TEST(DirectoryLock, HoldersAreNamedAsTheSystemTellsThem) {
  ModelDir dir;
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  // A reader in another process, which holds the lock until it is ended.
  const pid_t child = ::fork();
  if (child == 0) {
    const int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    ::flock(fd, LOCK_SH);
    ::write(ready[1], "x", 1);
    ::pause();
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  struct stat info {};
  ASSERT_EQ(::stat(dir.path().c_str(), &info), 0);
  const std::vector<LockHolder> holders = lock_holders(info);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  ASSERT_EQ(holders.size(), 1u);
  EXPECT_EQ(holders[0].pid, child);
  EXPECT_FALSE(holders[0].exclusive);
  EXPECT_EQ(holder_text(holders), "a reader (process " + std::to_string(child) + ", " + kMe + ")");
  EXPECT_EQ(holder_text({}), "another run (the system does not say which process)");
  EXPECT_EQ(holder_text({{12, "basinpost-report", false}, {7, "basinpost", true}}),
            "another run (process 7, basinpost)");
}

// Runs started in one directory at once: each either completes or stops naming the process
// that held the directory, never without it; a run that ends just as another looks for it leaves
// the directory free for the other.
TEST(DirectoryLock, ManyRunsAtOnceAlwaysNameTheHolder) {
  ModelDir dir;
  for (const auto& [name, content] : basinpost_test::base_model())
    dir.write(name, content);
  int stopped = 0;
  for (int round = 0; round < 6; ++round) {
    std::vector<std::thread> runs;
    std::vector<basinpost_test::RunResult> results(8);
    for (auto& result : results)
      runs.emplace_back([&dir, &result] { result = dir.run("sh\n", "1"); });
    for (std::thread& run : runs)
      run.join();
    for (const auto& result : results) {
      if (result.status == 0) continue;
      ++stopped;
      EXPECT_NE(result.err.find("this directory is in use by another run (process "),
                std::string::npos)
          << result.err;
    }
  }
  RecordProperty("stopped", stopped);
}

}  // namespace
}  // namespace basinpost
