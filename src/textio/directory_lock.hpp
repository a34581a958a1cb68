#pragma once

// Locks on a run directory, taken with flock on the directory's own descriptor so that no lock
// file is ever created, left behind or open to planting. A post-processing run holds its
// directory exclusively while it replaces its outputs; readers share the lock, so that a reader
// never sees the files of two runs and readers never keep one another out.

#include <sys/stat.h>

#include <chrono>
#include <string>
#include <vector>

namespace basinpost {

enum class LockMode { shared, exclusive };

// A process that holds a flock on a file, as far as the system tells.
struct LockHolder {
  long pid = 0;            // 0 when the system does not tell
  std::string program;     // the name it was started by; empty when it cannot be read
  bool exclusive = false;  // it holds the lock exclusively (a run writing), not to read
};

// The holders of a flock on the file that `info` describes, from /proc/locks (waiters left out),
// each with its program's name from /proc. Empty when the system does not tell (no /proc, or
// holders in another process namespace).
std::vector<LockHolder> lock_holders(const struct stat& info);

// The holders in words, for "... is in use by ...": "another run (process 4242, basinpost)",
// "a reader (process 17, basinpost-report)", "another run (process 4242)", or "another run (the
// system does not say which process)" when none is known.
std::string holder_text(const std::vector<LockHolder>& holders);

// How long a lock that another process holds is waited for: while a run holds it exclusively,
// and while only readers hold it.
struct LockWait {
  std::chrono::milliseconds for_run{0};
  std::chrono::milliseconds for_readers{0};
};

// Locks the open directory `fd` in `mode`. When another process holds a lock that keeps this one
// out, tries again until the wait for that kind of holder has passed (a holder that the system
// does not name counts as a run; a lock freed meanwhile is taken). Returns 0 when the lock is
// taken, EWOULDBLOCK when others still hold it (then `holder` describes them as holder_text
// does), or the error of flock.
int lock_directory(int fd, LockMode mode, const LockWait& wait, std::string& holder);

}  // namespace basinpost
