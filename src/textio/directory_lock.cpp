#include "textio/directory_lock.hpp"

#include <sys/file.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace basinpost {

namespace {

// One line of /proc/locks that describes a flock (not a waiter for one).
struct LockLine {
  long pid = 0;
  bool exclusive = false;
  unsigned major_number = 0;
  unsigned minor_number = 0;
  unsigned long inode = 0;
};

// "1: FLOCK  ADVISORY  WRITE 4242 08:01:1234567 0 EOF"; a waiter's line has "->" after the
// number, and other kinds of lock (POSIX, OFDLCK) are not flocks.
bool parse_lock_line(const std::string& line, LockLine& lock) {
  std::istringstream words(line);
  std::string number, kind, advisory, access, device;
  if (!(words >> number >> kind) || kind == "->" || kind != "FLOCK") return false;
  if (!(words >> advisory >> access >> lock.pid >> device)) return false;
  lock.exclusive = access == "WRITE";
  return std::sscanf(device.c_str(), "%x:%x:%lu", &lock.major_number, &lock.minor_number,
                     &lock.inode) == 3;
}

// The name that process `pid` was started by: the last part of its first argument, or its
// command name when the arguments cannot be read.
std::string program_of(long pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  std::ifstream cmdline(proc + "/cmdline", std::ios::binary);
  std::string first;
  if (std::getline(cmdline, first, '\0') && !first.empty()) {
    const std::size_t slash = first.rfind('/');
    return slash == std::string::npos ? first : first.substr(slash + 1);
  }
  std::ifstream comm(proc + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

std::chrono::milliseconds since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start);
}

}  // namespace

std::vector<LockHolder> lock_holders(const struct stat& info) {
  std::vector<LockLine> same_inode;
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    LockLine lock;
    if (parse_lock_line(line, lock) && lock.pid > 0 && lock.inode == info.st_ino)
      same_inode.push_back(lock);
  }
  // The file's own device; where the system numbers devices otherwise in the two places (a
  // subvolume, an overlay), the inode alone.
  std::vector<LockLine> chosen;
  for (const LockLine& lock : same_inode) {
    if (lock.major_number == major(info.st_dev) && lock.minor_number == minor(info.st_dev))
      chosen.push_back(lock);
  }
  if (chosen.empty()) chosen = same_inode;
  std::vector<LockHolder> holders;
  for (const LockLine& lock : chosen) {
    if (std::any_of(holders.begin(), holders.end(),
                    [&](const LockHolder& h) { return h.pid == lock.pid; }))
      continue;
    holders.push_back(LockHolder{lock.pid, program_of(lock.pid), lock.exclusive});
  }
  return holders;
}

std::string holder_text(const std::vector<LockHolder>& holders) {
  if (holders.empty()) return "another run (the system does not say which process)";
  // A run, when one holds it; else the readers, the first named.
  const auto writer =
      std::find_if(holders.begin(), holders.end(), [](const LockHolder& h) { return h.exclusive; });
  const LockHolder& shown = writer != holders.end() ? *writer : holders.front();
  std::string text = writer != holders.end() ? "another run" : "a reader";
  text += " (process " + std::to_string(shown.pid);
  if (!shown.program.empty()) text += ", " + shown.program;
  text += ")";
  if (writer == holders.end() && holders.size() > 1)
    text += " and " + std::to_string(holders.size() - 1) + " other reader" +
            (holders.size() == 2 ? "" : "s");
  return text;
}

int lock_directory(int fd, LockMode mode, const LockWait& wait, std::string& holder) {
  const int operation = (mode == LockMode::shared ? LOCK_SH : LOCK_EX) | LOCK_NB;
  const auto start = std::chrono::steady_clock::now();
  // A holder that ends between a refusal and the look into /proc/locks leaves no trace: such a
  // lock is tried again at once a few times before its holder counts as one the system hides.
  constexpr int kUnnamedTries = 20;
  int unnamed_tries = 0;
  std::chrono::milliseconds pause{1};
  while (true) {
    if (::flock(fd, operation) == 0) return 0;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return errno;
    struct stat info {};
    std::vector<LockHolder> holders;
    if (::fstat(fd, &info) == 0) holders = lock_holders(info);
    // Readers keep out only a run; what keeps a reader out is a run.
    if (mode == LockMode::shared) {
      holders.erase(std::remove_if(holders.begin(), holders.end(),
                                   [](const LockHolder& h) { return !h.exclusive; }),
                    holders.end());
    }
    if (holders.empty() && unnamed_tries < kUnnamedTries) {
      ++unnamed_tries;
      std::this_thread::sleep_for(std::chrono::microseconds{500});
      continue;
    }
    if (!holders.empty()) unnamed_tries = 0;
    const bool run =
        holders.empty() || std::any_of(holders.begin(), holders.end(),
                                       [](const LockHolder& h) { return h.exclusive; });
    const std::chrono::milliseconds limit = run ? wait.for_run : wait.for_readers;
    const std::chrono::milliseconds waited = since(start);
    if (waited >= limit) {
      holder = holder_text(holders);
      return EWOULDBLOCK;
    }
    std::this_thread::sleep_for(std::min(pause, limit - waited));
    pause = std::min(pause * 2, std::chrono::milliseconds{50});
  }
}

}  // namespace basinpost
