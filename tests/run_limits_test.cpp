// Runs under a limit of processes and threads (ulimit -u, a control group's pids.max): without a
// thread to be had the run ends before its dialogue with one line and touches nothing; with a
// thread for its watch of signals but none to read with, it reads in its own thread and writes
// the same outputs.

#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "model_fixtures.hpp"

namespace basinpost_test {
namespace {

namespace fs = std::filesystem;

const std::string kNoThread =
    "basinpost: cannot start a thread: Resource temporarily unavailable (the limit of processes "
    "and threads is reached: ulimit -u, or a control group's pids.max)\n";

// In the child, before the program starts: its user may have `tasks` processes and threads in
// all, and the sanitizer's leak check, which needs a thread of its own at the end, is left out.
void limit_tasks(rlim_t tasks) {
  if (*kSanitizerOptions != '\0') {
    std::string options = "detect_leaks=0";
    if (const char* given = std::getenv(kSanitizerOptions)) options = given + (":" + options);
    ::setenv(kSanitizerOptions, options.c_str(), 1);
  }
  const rlimit limit{tasks, tasks};
  ::setrlimit(RLIMIT_NPROC, &limit);
}

TEST(Limits, NoThreadToBeHad) {
  // ThreadSanitizer takes a thread of its own, the one a watch of signals would have.
  const bool own_thread = std::string(kSanitizerOptions) == "TSAN_OPTIONS";
  struct Case {
    std::string what;
    rlim_t tasks;         // the process and its threads
    std::string threads;  // BASINPOST_THREADS, unset when empty
    bool completes;
  };
  const std::vector<Case> cases = {
      {"no thread, one reading thread", 1, "1", false},
      {"no thread, four reading threads", 1, "4", false},
      {"no thread, threads from the cores", 1, "", false},
      {"a thread for the watch alone, four reading threads", 2, "4", true},
      {"a thread for the watch alone, threads from the cores", 2, "", true},
  };
  OtherUser user;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The tester's other processes count too, unless the runs are made as a user of their own.
    if (c.tasks > 1 && (!user.own() || own_thread)) continue;
    ModelDir dir;
    fs::permissions(dir.path(), fs::perms::all);
    for (const auto& [name, content] : base_model())
      dir.write(name, content);
    for (const auto& name : output_names())
      dir.write(name, "an earlier " + name + "\n");
    const Files before = dir.files();
    if (const std::string why = user.cannot_reach(BASINPOST_BINARY, dir.path()); !why.empty())
      GTEST_SKIP() << why;
    const RunResult result = user.run(BASINPOST_BINARY, {}, dir.path(), "sh\n", [&c] {
      if (c.threads.empty()) {
        ::unsetenv("BASINPOST_THREADS");
      } else {
        ::setenv("BASINPOST_THREADS", c.threads.c_str(), 1);
      }
      limit_tasks(c.tasks);
    });
    if (c.completes) {
      EXPECT_EQ(result.status, 0) << result.err;
      EXPECT_EQ(result.out, kBaseConsole);
      for (const auto& [name, content] : base_outputs())
        EXPECT_EQ(dir.read(name), content) << name;
    } else {
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.err, kNoThread);
      EXPECT_EQ(result.out, "") << "the dialogue began";
      EXPECT_EQ(dir.files(), before) << "the directory changed";
    }
  }
}

}  // namespace
}  // namespace basinpost_test
