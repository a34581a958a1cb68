/*
 * Wraps POSIX file calls so that each reports its outcome as 0 or an errno value in the return.
 * Names are resolved against a directory descriptor that the caller holds open. Only writing loops
 * until the whole text is handed over; the others make one call and report it.
 */
#include "textio/file_system.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace basinpost {

int write_all(int fd, std::string_view text) {
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t done = ::write(fd, p, left);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return done < 0 ? errno : EIO;
    // After a short write, say 3 of 10 bytes, the next one starts at byte 3 with 7 left.
    p += done;
    left -= static_cast<std::size_t>(done);
  }
  return 0;
}

int SystemFileSystem::create(int dir_fd, const std::string& name, unsigned mode, int& fd) {
  fd = ::openat(dir_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                static_cast<mode_t>(mode));
  return fd < 0 ? errno : 0;
}

int SystemFileSystem::write(int fd, std::string_view text) {
  return write_all(fd, text);
}

int SystemFileSystem::sync(int fd) {
  return ::fsync(fd) != 0 ? errno : 0;
}

int SystemFileSystem::close(int fd) {
  // Not repeated after EINTR: Linux has already released the descriptor, whose number another
  // thread may have reused.
  return ::close(fd) != 0 ? errno : 0;
}

int SystemFileSystem::rename(int dir_fd, const std::string& from, const std::string& to) {
  return ::renameat(dir_fd, from.c_str(), dir_fd, to.c_str()) != 0 ? errno : 0;
}

int SystemFileSystem::unlink(int dir_fd, const std::string& name) {
  return ::unlinkat(dir_fd, name.c_str(), 0) != 0 ? errno : 0;
}

int SystemFileSystem::sync_directory(int dir_fd) {
  return ::fsync(dir_fd) != 0 ? errno : 0;
}

FileSystem& system_file_system() {
  static SystemFileSystem files;
  return files;
}

}  // namespace basinpost
