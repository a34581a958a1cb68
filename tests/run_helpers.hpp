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

}  // namespace basinpost_test
