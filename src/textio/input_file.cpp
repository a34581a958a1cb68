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
    if (open_failed != nullptr) *open_failed = true;
    return system_failure(shown, "cannot open", errno);
  }
  return refuse_directory(fd, shown);
}

Status open_optional_input(const std::string& path, int& fd, bool& present) {
  present = false;
  fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int reason = errno;
    return reason == ENOENT ? Status() : system_failure(path, "cannot open", reason);
  }
  Status status = refuse_directory(fd, path);
  present = status.ok();
  return status;
}

}  // namespace basinpost
