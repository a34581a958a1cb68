#pragma once

// Helpers for tests that run the whole program: a fresh model directory per test, files written
// into it, and one run of the basinpost binary there with a given console input.

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace basinpost_test {

// The environment variable of the sanitizer the binaries are built with, or "": AddressSanitizer
// and ThreadSanitizer reserve far more address space than any limit a test could set, so a test
// under a memory limit tells them to leave it alone.
#if defined(__SANITIZE_ADDRESS__)
constexpr const char* kSanitizerOptions = "ASAN_OPTIONS";
#elif defined(__SANITIZE_THREAD__)
constexpr const char* kSanitizerOptions = "TSAN_OPTIONS";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr const char* kSanitizerOptions = "ASAN_OPTIONS";
#elif __has_feature(thread_sanitizer)
constexpr const char* kSanitizerOptions = "TSAN_OPTIONS";
#else
constexpr const char* kSanitizerOptions = "";
#endif
#else
constexpr const char* kSanitizerOptions = "";
#endif

struct RunResult {
  int status = -1;  // exit status
  std::string out;  // standard output
  std::string err;  // standard error
};

class ModelDir {
 public:
  ModelDir();
  ~ModelDir();
  ModelDir(const ModelDir&) = delete;
  ModelDir& operator=(const ModelDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  void write(const std::string& name, const std::string& content) const;
  void remove(const std::string& name) const;
  bool exists(const std::string& name) const;
  std::string read(const std::string& name) const;
  // Every regular file in the directory, by name.
  std::map<std::string, std::string> files() const;

  // Runs basinpost in the directory with `input` on standard input and the environment
  // variable BASINPOST_THREADS set to `threads` (unset when empty).
  RunResult run(const std::string& input = "sh\n", const std::string& threads = "1") const;

 private:
  std::filesystem::path path_;
};

// Runs `program` with `args` in `dir`, with `input` on standard input; `in_child`, when given,
// runs in the new process just before the program starts (to set its environment or limits).
// The input is written while the output is read, so that neither side blocks, and a program that
// never reads its input does not end the test.
RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::filesystem::path& dir, const std::string& input,
                      const std::function<void()>& in_child = {});

// Runs of a program as a user who is not root, for tests of what root would pass: file
// permissions and the per-user limit of processes and threads. When the tests run as root it is a
// user of its own that no other process has (so that a limit of its processes counts only the
// run's own), and the programs it runs are copies, staged where any user can reach them (the
// build tree may lie under a directory that only its owner may enter). Otherwise it is the tester.
class OtherUser {
 public:
  OtherUser();
  ~OtherUser();
  OtherUser(const OtherUser&) = delete;
  OtherUser& operator=(const OtherUser&) = delete;

  // Whether it is a user of its own, whose processes are only those the tests start.
  bool own() const { return own_; }

  // Why this user cannot run `program` in `dir` (for the test's skip), or "" when it can.
  std::string cannot_reach(const std::string& program, const std::filesystem::path& dir);

  // Runs `program` as run_program does, as this user; `in_child` runs once the user is taken.
  RunResult run(const std::string& program, const std::vector<std::string>& args,
                const std::filesystem::path& dir, const std::string& input,
                const std::function<void()>& in_child = {});

 private:
  // The copy of `program` that this user runs.
  std::string staged(const std::string& program);
  // Takes this user, in a child process before it runs the program.
  void become() const;

  bool own_ = false;
  unsigned id_ = 0;
  std::filesystem::path stage_;  // the staged copies, empty until one is made
  std::map<std::string, std::string> copies_;
};

}  // namespace basinpost_test
