#pragma once

// How many threads read the model output files: the BASINPOST_THREADS setting, or else the cores
// this process may run on.

#include "textio/status.hpp"

namespace basinpost {

// The name of the setting, and the largest number of threads it may ask for.
inline constexpr const char* kThreadsVariable = "BASINPOST_THREADS";
inline constexpr unsigned kMaxThreads = 256;

// Reads BASINPOST_THREADS into `threads`: a whole number from 1 to kMaxThreads, or 0 when the
// variable is not set. Any other value fails, naming the variable and the value.
Status reading_threads_from_environment(unsigned& threads);

// The cores this process may use: those of its CPU affinity mask, fewer when the control group's
// CPU quota allows fewer; at least 1.
unsigned available_cores();

}  // namespace basinpost
