#pragma once

// Facts of the machine that the programs fit their threads to: the cores this process may run
// on, and the BASINPOST_THREADS setting, which chooses the number of threads instead.

#include <string>

namespace basinpost {

// The name of the setting, and the largest number of threads it may ask for.
inline constexpr const char* kThreadsVariable = "BASINPOST_THREADS";
inline constexpr unsigned kMaxThreads = 256;

// The BASINPOST_THREADS setting as the environment holds it.
struct ThreadSetting {
  unsigned threads = 0;  // 1 to kMaxThreads; 0 when it is not set or holds no such number
  std::string problem;   // empty, or one line naming the variable and a value that is no number
                         // of threads
};

// Reads BASINPOST_THREADS: a whole number from 1 to kMaxThreads is taken; any other value gives
// a problem that names the variable and the value.
ThreadSetting thread_setting();

// The cores this process may use: those of its CPU affinity mask, fewer when the control group's
// CPU quota allows fewer; at least 1.
unsigned available_cores();

}  // namespace basinpost
