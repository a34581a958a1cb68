#pragma once

// Opening an input file: for reading, never a directory.

#include <string>
#include <utility>

#include "textio/status.hpp"

namespace basinpost {

// An open file descriptor, closed with the handle.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(int fd) : fd_(fd) {}
  FileHandle(FileHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle();

  int get() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Opens `path` for reading into `fd`. Fails with "PATH: cannot open: REASON" (then `open_failed`,
// when given, is set to true: the file is missing or cannot be opened) or with "PATH: is a
// directory, not a file"; `name` is what messages call the file (the path when empty).
Status open_input_file(const std::string& path, int& fd, bool* open_failed = nullptr,
                       const std::string& name = std::string());

// Opens an input that may be left out. `present` is false, and the result ok, only when there is
// no such file; a file that exists but cannot be opened (no permission, an I/O error) or is a
// directory fails as open_input_file does, so that it is never taken for an absent one.
Status open_optional_input(const std::string& path, int& fd, bool& present);

// Opens `path` for reading as open_input_file does, but only a regular file, and without waiting
// on the way: a FIFO, a socket or a device is refused with what it is ("NAME: is a FIFO, not a
// regular file"), so that nothing that is no file can hold up a reader of finished runs. With
// `present` given, a missing file is no failure: then the result is ok and `present` is false.
Status open_regular_file(const std::string& path, int& fd, const std::string& name = std::string(),
                         bool* present = nullptr);
// The same for `path` taken in the open directory `dir_fd` (or the working directory for
// AT_FDCWD), as openat takes it.
Status open_regular_file_at(int dir_fd, const std::string& path, int& fd, const std::string& name,
                            bool* present);

}  // namespace basinpost
