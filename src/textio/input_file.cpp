/*
 * Opens input files for reading and returns a Status that names the file on failure. The checks
 * use fstat on the open descriptor, not the path, so the file judged is the one that will be read.
 * After a failure `fd` is -1; otherwise the caller must close it. FileHandle closes the descriptor
 * it holds when it is destroyed or assigned over.
 */
#include "textio/input_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace basinpost {

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    // Leaves -1 in the source, so that its destructor does not close the descriptor a second time.
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FileHandle::~FileHandle() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

// Refuses an opened directory: reading one fails only later, with a less telling reason.
Status refuse_directory(int& fd, const std::string& shown) {
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd);
    fd = -1;
    return Status::failure(shown + ": is a directory, not a file");
  }
  return Status();
}

}  // namespace

Status open_input_file(const std::string& path, int& fd, bool* open_failed,
                       const std::string& name) {
  const std::string& shown = name.empty() ? path : name;
  if (open_failed != nullptr) *open_failed = false;
  fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Set only when open itself fails: a refused directory also returns a failure, but leaves this
    // false.
    if (open_failed != nullptr) *open_failed = true;
    return system_failure(shown, "cannot open", errno);
  }
  return refuse_directory(fd, shown);
}

namespace {

// What a file that is no regular file is, in words.
const char* kind_of_file(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "no regular file";
}

}  // namespace

Status open_regular_file(const std::string& path, int& fd, const std::string& name, bool* present) {
  return open_regular_file_at(AT_FDCWD, path, fd, name, present);
}

Status open_regular_file_at(int dir_fd, const std::string& path, int& fd, const std::string& name,
                            bool* present) {
  const std::string& shown = name.empty() ? path : name;
  if (present != nullptr) *present = false;
  // Opening a FIFO without O_NONBLOCK would wait for a writer.
  fd = ::openat(dir_fd, path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int reason = errno;
    // A caller that passes `present` accepts a missing file: it gets ok, `fd` -1 and `*present`
    // false. Without it, ENOENT is a failure like the rest.
    if (reason == ENOENT && present != nullptr) return Status();
    return system_failure(shown, "cannot open", reason);
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    // Saved before close, which may overwrite errno.
    const int reason = errno;
    ::close(fd);
    fd = -1;
    return system_failure(shown, "cannot open", reason);
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    fd = -1;
    if (S_ISDIR(info.st_mode)) return Status::failure(shown + ": is a directory, not a file");
    return Status::failure(shown + ": is " + kind_of_file(info.st_mode) + ", not a regular file");
  }
  const int flags = ::fcntl(fd, F_GETFL);
  // O_NONBLOCK was needed only for the open; the other status flags are kept.
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  if (present != nullptr) *present = true;
  return Status();
}

Status open_optional_input(const std::string& path, int& fd, bool& present) {
  present = false;
  fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int reason = errno;
    // Ok does not mean open here: for a missing file `fd` is -1, so `present` must be checked
    // before reading.
    return reason == ENOENT ? Status() : system_failure(path, "cannot open", reason);
  }
  Status status = refuse_directory(fd, path);
  present = status.ok();
  return status;
}

}  // namespace basinpost
