/*
 * Finds what limits the number of threads. The environment setting is parsed strictly and comes
 * back with a printable problem line when it is unusable, while the core count comes from the
 * affinity mask, lowered by the control group's quota. Neither result looks at the other; choosing
 * between them is left to the caller.
 */
#include "platform/threads.hpp"

#include <sched.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

namespace basinpost {

namespace {

// The control group's CPU quota in cores, rounded up, or 0 without a quota: "QUOTA PERIOD" in
// cgroup v2's cpu.max ("max PERIOD" for none), or the two files of cgroup v1.
unsigned quota_cores() {
  long long quota = -1;
  long long period = 0;
  std::ifstream v2("/sys/fs/cgroup/cpu.max");
  std::string word;
  if (v2 >> word) {
    if (word == "max") return 0;
    quota = std::strtoll(word.c_str(), nullptr, 10);
    v2 >> period;
  } else {
    std::ifstream q("/sys/fs/cgroup/cpu/cpu.cfs_quota_us");
    std::ifstream p("/sys/fs/cgroup/cpu/cpu.cfs_period_us");
    if (!(q >> quota) || !(p >> period)) return 0;
  }
  // Catches cgroup v1's quota of -1, which means no limit, and keeps a zero period out of the
  // division below.
  if (quota <= 0 || period <= 0) return 0;
  // A quota of 150000 over a period of 100000 gives 2 cores.
  return static_cast<unsigned>((quota + period - 1) / period);
}

}  // namespace

ThreadSetting thread_setting() {
  ThreadSetting setting;
  const char* text = std::getenv(kThreadsVariable);
  if (text == nullptr) return setting;
  const char* end = text + std::strlen(text);
  unsigned value = 0;
  const auto [stop, error] = std::from_chars(text, end, value);
  if (error != std::errc() || stop != end || stop == text || value < 1 || value > kMaxThreads) {
    std::string shown;
    for (const char* p = text; p < end && shown.size() < 40; ++p) {
      // Control and non-ASCII bytes become '?', and at most 40 characters are shown, so the
      // problem stays one short line.
      const auto c = static_cast<unsigned char>(*p);
      shown += c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '?';
    }
    setting.problem = std::string(kThreadsVariable) + ": \"" + shown +
                      "\" is not a number of threads (a whole number from 1 to " +
                      std::to_string(kMaxThreads) + ")";
    return setting;
  }
  setting.threads = value;
  return setting;
}

unsigned available_cores() {
  unsigned cores = 0;
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (::sched_getaffinity(0, sizeof mask, &mask) == 0)
    cores = static_cast<unsigned>(CPU_COUNT(&mask));
  // Reached when the affinity call fails, as it does where the kernel's mask is larger than
  // cpu_set_t.
  if (cores == 0) cores = std::thread::hardware_concurrency();
  const unsigned quota = quota_cores();
  if (quota != 0 && quota < cores) cores = quota;
  return cores == 0 ? 1 : cores;
}

}  // namespace basinpost
