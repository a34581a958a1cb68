#pragma once

// The file-system calls through which output files are created, written, forced to the disk and
// put in place. The output set and its writers make every such call through a FileSystem they are
// given, so that a test can see the order of the calls and make any one of them fail; the
// system's own one makes each call directly.

#include <string>
#include <string_view>

namespace basinpost {

// Hands all of `text` to the open descriptor `fd`, retrying after interruptions and short
// writes. Returns 0, or the error number of the write that failed (EIO for a write of nothing).
int write_all(int fd, std::string_view text);

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Each returns 0, or the error number of the call that failed.

  // Creates the file `name` in the directory open as `dir_fd` for writing, with the mode `mode`
  // less the umask: exclusively (EEXIST when the name is taken) and never through a symbolic link.
  // The new descriptor goes into `fd`.
  virtual int create(int dir_fd, const std::string& name, unsigned mode, int& fd) = 0;
  // Hands all of `text` to `fd`, retrying after interruptions and short writes (EIO for a write
  // that writes nothing).
  virtual int write(int fd, std::string_view text) = 0;
  // Forces the file's data to the disk.
  virtual int sync(int fd) = 0;
  virtual int close(int fd) = 0;
  // Renames `from` over `to`, both in the directory open as `dir_fd`.
  virtual int rename(int dir_fd, const std::string& from, const std::string& to) = 0;
  virtual int unlink(int dir_fd, const std::string& name) = 0;
  // Forces the entries of the directory open as `dir_fd` (its renames) to the disk.
  virtual int sync_directory(int dir_fd) = 0;
};

// The system's own calls. It holds no state, so one instance serves every output.
class SystemFileSystem final : public FileSystem {
 public:
  int create(int dir_fd, const std::string& name, unsigned mode, int& fd) override;
  int write(int fd, std::string_view text) override;
  int sync(int fd) override;
  int close(int fd) override;
  int rename(int dir_fd, const std::string& from, const std::string& to) override;
  int unlink(int dir_fd, const std::string& name) override;
  int sync_directory(int dir_fd) override;
};

// The system's calls, for the writers and sets that are not given another file system.
FileSystem& system_file_system();

}  // namespace basinpost
