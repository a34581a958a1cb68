#pragma once

// Replacing a run's output files together, and one run per directory at a time.
//
// An OutputDirectory is the directory a run writes into, locked for that run: flock on the
// directory's own descriptor, so that no lock file is ever created or left behind, and nothing in
// the directory can be planted to redirect it. Whoever holds it may remove the temporary files
// that runs killed outright (SIGKILL, a power cut) have left behind. Readers of a run's files
// take it shared instead, so that they never read while a run replaces them.
//
// An OutputSet is a set of named outputs in one or more such directories. Each is written to a
// new temporary file beside its name, created exclusively and never through a symlink; commit()
// puts them all in place by renaming, and abandon() (or the destructor, or a signal through the
// InterruptWatch) removes them, so that the previous outputs stay as they were byte for byte.
// Whatever stood in an output's place (a regular file, a symlink, a FIFO, a device) is replaced
// by the rename, never written through or opened. Every creation, write, sync, close, rename and
// removal of the set goes through the FileSystem it is given.

#include <chrono>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "textio/checked_writer.hpp"
#include "textio/directory_lock.hpp"
#include "textio/file_system.hpp"
#include "textio/input_file.hpp"
#include "textio/interrupt_watch.hpp"
#include "textio/status.hpp"

namespace basinpost {

// The names of temporary outputs begin with this; nothing else in a directory should.
inline constexpr std::string_view kTemporaryPrefix = ".basinpost-tmp.";

// How long a run waits for readers of its directory to finish before it gives up: they hold it
// for the moment they take to read a run's files (a report of a large catchment for seconds).
inline constexpr std::chrono::milliseconds kReaderWait{30000};

// A run directory held for one run, or shared with other readers: the lock goes with the
// descriptor when it is closed.
class OutputDirectory {
 public:
  // Opens the directory `path` and locks it for this process alone. Fails at once when another
  // run holds it, and after kReaderWait when readers still do, with a message that names the
  // holder as far as the system tells; also when the directory cannot be opened. Then removes
  // every temporary output left in it: while the lock is held no other run writes there, so they
  // belong to runs that were killed.
  Status take(const std::string& path);
  // Opens the directory `path` and locks it to read, shared with other readers: waits up to
  // `wait` while a run holds it, then fails as take() does (holder() then describes the run).
  Status take_to_read(const std::string& path, std::chrono::milliseconds wait);
  // Turns a directory taken to read into one held for this process alone, as take() takes it
  // (readers waited for, a run not); nothing happens when it is held so already.
  Status take_to_write();

  int fd() const { return fd_.get(); }
  // The path given to take(), for messages.
  const std::string& path() const { return path_; }
  // After a failure because others held the directory: who, in words ("another run (process
  // 4242, basinpost)").
  const std::string& holder() const { return holder_; }

 private:
  Status lock(LockMode mode, const LockWait& wait);

  FileHandle fd_;
  std::string path_;
  std::string holder_;
  bool exclusive_ = false;
};

// Where one output goes: a plain file name in a directory that is held for the run.
struct OutputPlace {
  const OutputDirectory* dir = nullptr;
  std::string name;
  std::string label;  // names the output in messages ("small/r.html"); the name when empty
};

class OutputSet {
 public:
  // Makes every call through `files`, which must outlive the set.
  explicit OutputSet(FileSystem& files = system_file_system()) : files_(&files) {}
  // Abandons the set unless it was committed.
  ~OutputSet();
  OutputSet(const OutputSet&) = delete;
  OutputSet& operator=(const OutputSet&) = delete;

  // Creates one temporary file for each of `places`, beside its name in its directory, all or
  // none, registered with `watch`. A new file gets the mode that creating it would give (0666 less
  // the umask); one that replaces a regular file keeps that file's permissions. Fails, naming the
  // output, when a temporary cannot be created or when a directory stands in an output's place
  // (a rename cannot replace it). The directories and `watch` must outlive the set.
  Status create(const std::vector<OutputPlace>& places, InterruptWatch& watch);
  // The same for outputs that all go into `dir`.
  Status create(const OutputDirectory& dir, const std::vector<std::string>& names,
                InterruptWatch& watch);

  // The writers, in the order of the places; messages name the outputs (by their labels), not
  // the temporaries.
  std::span<CheckedWriter> files() { return writers_; }
  std::span<const CheckedWriter> files() const { return writers_; }
  CheckedWriter& operator[](std::size_t i) { return writers_[i]; }
  // A path by which a library that opens files by name (HDF5) can write output `i`'s temporary
  // itself: through the held directory's descriptor, so that it is the file created here whatever
  // happens to the directory's name meanwhile (Linux's /proc/self/fd). The writer is then left
  // empty, and commit() syncs and puts in place what the library wrote.
  std::string temporary_path(std::size_t i) const;

  // Puts the outputs in place, in two phases. First every file of every directory is written,
  // forced to the disk and closed; a failure there removes every temporary and leaves every
  // previous output as it was. Then each temporary is renamed over its name in the order of the
  // places, the last one only once every directory holding one of the others has been synced
  // (when the last output is new, they all are on the disk), and last the last one's directory
  // is synced. A signal during the renames takes effect after them. A failed rename or directory
  // sync removes the temporaries not yet renamed and names what failed; the outputs renamed
  // before it stay replaced, and the last output is then never new.
  Status commit();

  // Removes the temporaries; every previous output stays as it was.
  void abandon();

 private:
  struct Pending {
    const OutputDirectory* dir;
    std::string name;
    std::string label;
    std::string temporary;
  };

  FileSystem* files_;
  InterruptWatch* watch_ = nullptr;
  std::vector<Pending> pending_;  // the outputs not yet renamed; empty once committed or abandoned
  std::vector<CheckedWriter> writers_;
};

}  // namespace basinpost
