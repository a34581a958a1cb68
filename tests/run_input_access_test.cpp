// Inputs that are there but cannot be read, and a project name too long for any file name: the
// run stops before it touches anything, with one line that names the file and the reason. An
// optional input counts as left out only when there is no such file.

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "model_fixtures.hpp"

namespace basinpost_test {
namespace {

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// ThreadSanitizer maps far more address space than any limit below would allow.
#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif
#else
constexpr bool kThreadSanitizer = false;
#endif

TEST(InputAccess, UnreadableInputsAreErrorsNotLeftOut) {
  // Root may read every file: the runs are made as another user.
  OtherUser user;
  struct Case {
    std::string what;
    std::string file;     // made unreadable (or a directory), "" for none
    bool directory;       // the file is a directory instead
    std::string console;  // the console up to the error
  };
  const std::string meshed = kPrompt + "mesh done.\n\nTotalarea is 4.000000\n";
  const std::vector<Case> cases = {
      {"every input readable", "", false, kBaseConsole},
      {"start.txt unreadable", "start.txt", false, ""},
      {"obs unreadable", "obs", false, through_river()},
      {"outletID unreadable", "outletID", false, through_river()},
      {"obs a directory", "obs", true, through_river()},
      {"the river network unreadable", "sh.riv", false, meshed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Files model = base_model();
    if (c.file == "outletID") model["outletID"] = "2\n";
    ModelDir dir;
    fs::permissions(dir.path(), fs::perms::all);
    for (const auto& [name, content] : model)
      dir.write(name, content);
    if (c.directory) {
      dir.remove(c.file);
      fs::create_directory(dir.path() / c.file);
    } else if (!c.file.empty()) {
      fs::permissions(dir.path() / c.file, fs::perms::none);
    }
    const Files before = dir.files();
    if (const std::string why = user.cannot_reach(BASINPOST_BINARY, dir.path()); !why.empty())
      GTEST_SKIP() << why;
    const RunResult result = user.run(BASINPOST_BINARY, {}, dir.path(), "sh\n",
                                      [] { ::setenv("BASINPOST_THREADS", "1", 1); });
    EXPECT_EQ(result.out, c.console);
    if (c.file.empty()) {
      EXPECT_EQ(result.status, 0) << result.err;
      for (const auto& [name, content] : base_outputs())
        EXPECT_EQ(dir.read(name), content) << name;
      continue;
    }
    EXPECT_EQ(result.status, 1);
    const std::string reason = c.directory ? "is a directory, not a file" : std::strerror(EACCES);
    EXPECT_EQ(result.err, c.file + ": " + (c.directory ? "" : "cannot open: ") + reason + "\n");
    EXPECT_EQ(dir.files(), before) << "the directory changed";
  }
}

// The project name is read up to the system's path limit and no further: a longer one is one
// short line, also when standard input never ends (/dev/zero, under a memory limit that a name
// held whole would soon exceed).
TEST(InputAccess, ProjectNameLongerThanAnyPath) {
  struct Case {
    std::string what;
    std::string input;
    bool endless;  // standard input is /dev/zero, a name without end
  };
  const std::size_t longest = PATH_MAX - 1;
  const std::vector<Case> cases = {
      {"a name at the limit", std::string(longest, 'a') + "\n", false},
      {"a name one past the limit", std::string(longest + 1, 'a') + "\n", false},
      {"a name of a megabyte", std::string(1 << 20, 'a') + " rest\n", false},
      {"a name without end", "", true},
  };
  const std::string too_long = "standard input: the project name is longer than " +
                               std::to_string(longest) +
                               " characters, the longest file name this system accepts\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ModelDir dir;
    for (const auto& [name, content] : base_model())
      dir.write(name, content);
    const Files before = dir.files();
    const RunResult result = run_program(BASINPOST_BINARY, {}, dir.path(), c.input, [&c] {
      if (!c.endless) return;
      ::dup2(::open("/dev/zero", O_RDONLY), 0);
      if (kAddressSanitizer) {
        std::string options = "max_allocation_size_mb=256";
        if (const char* given = std::getenv("ASAN_OPTIONS")) options = given + (":" + options);
        ::setenv("ASAN_OPTIONS", options.c_str(), 1);
      } else if (!kThreadSanitizer) {
        const rlimit limit{rlim_t{256} << 20, rlim_t{256} << 20};
        ::setrlimit(RLIMIT_AS, &limit);
      }
    });
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, kPrompt);
    if (c.input.size() == longest + 1) {
      // Within the limit: the name is taken, and the mesh of that name cannot be opened.
      EXPECT_EQ(result.err.find(too_long), std::string::npos) << result.err;
      EXPECT_NE(result.err.find(".mesh: cannot open: "), std::string::npos) << result.err;
    } else {
      EXPECT_EQ(result.err, too_long);
    }
    EXPECT_EQ(dir.files(), before) << "the directory changed";
  }
}

}  // namespace
}  // namespace basinpost_test
