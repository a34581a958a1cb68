#include "run_helpers.hpp"

#include <grp.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace basinpost_test {

namespace fs = std::filesystem;

ModelDir::ModelDir() {
  std::string pattern = (fs::temp_directory_path() / "basinpost-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ModelDir::~ModelDir() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

void ModelDir::write(const std::string& name, const std::string& content) const {
  std::ofstream file(path_ / name, std::ios::binary);
  file << content;
}

void ModelDir::remove(const std::string& name) const {
  fs::remove(path_ / name);
}

bool ModelDir::exists(const std::string& name) const {
  return fs::exists(fs::symlink_status(path_ / name));
}

std::string ModelDir::read(const std::string& name) const {
  std::ifstream file(path_ / name, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

std::map<std::string, std::string> ModelDir::files() const {
  std::map<std::string, std::string> all;
  for (const auto& entry : fs::directory_iterator(path_)) {
    if (entry.is_regular_file())
      all[entry.path().filename().string()] = read(entry.path().filename().string());
  }
  return all;
}

namespace {

std::string drain(int fd) {
  std::string text;
  char buffer[65536];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(fd);
  return text;
}

}  // namespace

RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const fs::path& dir, const std::string& input,
                      const std::function<void()>& in_child) {
  std::vector<std::string> argv_text = {program};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_text)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string where = dir.string();

  int in[2], out[2], err[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0) throw std::runtime_error("pipe");
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
      ::close(fd);
    if (::chdir(where.c_str()) != 0) ::_exit(126);
    if (in_child) in_child();
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  RunResult result;
  std::thread err_reader([&] { result.err = drain(err[0]); });
  std::thread in_writer([&] {
    // A run that stops before reading its console input closes the pipe; the write must then
    // fail with EPIPE in this thread rather than end the test process.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    std::size_t done = 0;
    while (done < input.size()) {
      const ssize_t n = ::write(in[1], input.data() + done, input.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(in[1]);
  });
  result.out = drain(out[0]);
  in_writer.join();
  err_reader.join();
  int status = 0;
  ::waitpid(child, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

RunResult ModelDir::run(const std::string& input, const std::string& threads) const {
  return run_program(BASINPOST_BINARY, {}, path_, input, [&threads] {
    if (threads.empty()) {
      ::unsetenv("BASINPOST_THREADS");
    } else {
      ::setenv("BASINPOST_THREADS", threads.c_str(), 1);
    }
  });
}

OtherUser::OtherUser() : own_(::geteuid() == 0) {
  // Far above the ids that systems hand out, and one per test process.
  if (own_) id_ = 0x40000000u + static_cast<unsigned>(::getpid());
}

OtherUser::~OtherUser() {
  std::error_code ignored;
  if (!stage_.empty()) fs::remove_all(stage_, ignored);
}

void OtherUser::become() const {
  if (!own_) return;
  if (::setgroups(0, nullptr) != 0 || ::setgid(id_) != 0 || ::setuid(id_) != 0) ::_exit(125);
}

std::string OtherUser::staged(const std::string& program) {
  if (!own_) return program;
  const auto found = copies_.find(program);
  if (found != copies_.end()) return found->second;
  if (stage_.empty()) {
    std::string pattern = (fs::temp_directory_path() / "basinpost-stage-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    stage_ = pattern;
    fs::permissions(stage_, fs::perms(0755));
  }
  const fs::path copy = stage_ / fs::path(program).filename();
  fs::copy_file(program, copy, fs::copy_options::overwrite_existing);
  fs::permissions(copy, fs::perms(0755));
  return copies_[program] = copy.string();
}

std::string OtherUser::cannot_reach(const std::string& program, const fs::path& dir) {
  const std::string copy = staged(program);
  const pid_t child = ::fork();
  if (child == 0) {
    become();
    if (::access(copy.c_str(), X_OK) != 0) ::_exit(1);
    if (::access(dir.c_str(), X_OK) != 0) ::_exit(2);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  const std::string who = own_ ? "user " + std::to_string(id_) : std::string("the tester");
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 125) return "cannot become " + who;
  if (WEXITSTATUS(status) == 1)
    return who + " cannot run " + copy + ": a directory above it is closed to other users";
  if (WEXITSTATUS(status) == 2)
    return who + " cannot enter " + dir.string() +
           ": a directory above it is closed to other users (set TMPDIR to one that is not)";
  return "";
}

RunResult OtherUser::run(const std::string& program, const std::vector<std::string>& args,
                         const fs::path& dir, const std::string& input,
                         const std::function<void()>& in_child) {
  return run_program(staged(program), args, dir, input, [&] {
    become();
    if (in_child) in_child();
  });
}

}  // namespace basinpost_test
