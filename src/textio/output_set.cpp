#include "textio/output_set.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>

namespace basinpost {

namespace {

// A temporary output's name must stay within the system's limit of a file name (255 bytes).
constexpr std::size_t kNameInTemporary = 160;

std::string directory_text(const std::string& path) {
  return path == "." ? std::string("this directory") : path;
}

// Removes the regular files whose names begin with kTemporaryPrefix.
void remove_leftovers(int dir_fd) {
  const int listing_fd = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing_fd < 0) return;
  DIR* listing = ::fdopendir(listing_fd);
  if (listing == nullptr) {
    ::close(listing_fd);
    return;
  }
  std::vector<std::string> leftovers;
  while (const dirent* entry = ::readdir(listing)) {
    if (std::string_view(entry->d_name).starts_with(kTemporaryPrefix))
      leftovers.emplace_back(entry->d_name);
  }
  ::closedir(listing);
  for (const std::string& name : leftovers) {
    struct stat info {};
    if (::fstatat(dir_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
      ::unlinkat(dir_fd, name.c_str(), 0);
  }
}

// Forces the directory's entries (the renames) to the disk. A file system that cannot sync a
// directory (EINVAL) keeps them as well as it can anyway.
Status sync_directory(FileSystem& files, const OutputDirectory& dir) {
  const int error = files.sync_directory(dir.fd());
  if (error != 0 && error != EINVAL)
    return system_failure(directory_text(dir.path()), "cannot sync", error);
  return Status();
}

}  // namespace

Status OutputDirectory::lock(LockMode mode, const LockWait& wait) {
  holder_.clear();
  const int reason = lock_directory(fd_.get(), mode, wait, holder_);
  if (reason == EWOULDBLOCK) {
    return Status::failure(directory_text(path_) + " is in use by " + holder_ +
                           "; run again when it has ended");
  }
  if (reason != 0) return system_failure(directory_text(path_), "cannot lock", reason);
  exclusive_ = mode == LockMode::exclusive;
  // While the lock is held no other run writes here: what temporaries are left belong to runs
  // that were killed.
  if (exclusive_) remove_leftovers(fd_.get());
  return Status();
}

namespace {

// Opens the directory `path` without waiting (a FIFO in its place is no directory).
Status open_directory(const std::string& path, FileHandle& fd) {
  fd = FileHandle();
  const int opened = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  if (opened < 0) return system_failure(directory_text(path), "cannot open", errno);
  fd = FileHandle(opened);
  return Status();
}

}  // namespace

Status OutputDirectory::take(const std::string& path) {
  path_ = path;
  exclusive_ = false;
  if (Status s = open_directory(path, fd_); !s.ok()) return s;
  return lock(LockMode::exclusive, LockWait{std::chrono::milliseconds{0}, kReaderWait});
}

Status OutputDirectory::take_to_read(const std::string& path, std::chrono::milliseconds wait) {
  path_ = path;
  exclusive_ = false;
  if (Status s = open_directory(path, fd_); !s.ok()) return s;
  return lock(LockMode::shared, LockWait{wait, std::chrono::milliseconds{0}});
}

Status OutputDirectory::take_to_write() {
  if (exclusive_) return Status();
  return lock(LockMode::exclusive, LockWait{std::chrono::milliseconds{0}, kReaderWait});
}

OutputSet::~OutputSet() {
  abandon();
}

Status OutputSet::create(const OutputDirectory& dir, const std::vector<std::string>& names,
                         InterruptWatch& watch) {
  std::vector<OutputPlace> places;
  for (const std::string& name : names)
    places.push_back(OutputPlace{&dir, name, ""});
  return create(places, watch);
}

Status OutputSet::create(const std::vector<OutputPlace>& places, InterruptWatch& watch) {
  abandon();
  watch_ = &watch;
  std::random_device entropy;
  const std::string pid = std::to_string(::getpid());
  for (const OutputPlace& place : places) {
    const std::string& name = place.name;
    const std::string& label = place.label.empty() ? name : place.label;
    const int dir_fd = place.dir->fd();
    if (name.empty() || name.find('/') != std::string::npos) {
      abandon();
      return Status::failure(label + ": not a file name in the output directory");
    }
    struct stat old {};
    bool replaces_file = false;
    if (::fstatat(dir_fd, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISDIR(old.st_mode)) {
        abandon();
        return system_failure(label, "cannot replace", EISDIR);
      }
      replaces_file = S_ISREG(old.st_mode);
    }
    int fd = -1;
    std::string temporary;
    while (fd < 0) {
      char tag[16];
      std::snprintf(tag, sizeof tag, "%08x", static_cast<unsigned>(entropy()));
      temporary =
          std::string(kTemporaryPrefix) + pid + "." + tag + "." + name.substr(0, kNameInTemporary);
      // Registered before it exists, so that no moment leaves it behind unregistered.
      watch.add(dir_fd, temporary);
      const int reason = files_->create(dir_fd, temporary, 0666, fd);
      if (reason == 0) break;
      fd = -1;
      watch.forget(dir_fd, temporary);
      // A name that is taken already (planted, perhaps) is never opened: draw another.
      if (reason == EEXIST) continue;
      abandon();
      return system_failure(label, "cannot create", reason);
    }
    pending_.push_back(Pending{place.dir, name, label, temporary});
    // Permissions are kept as rewriting the file in place kept them; failing that, the new
    // file's own are as good.
    if (replaces_file) ::fchmod(fd, old.st_mode & 0777);
    writers_.emplace_back(fd, label, true, kWriterBuffer, true, *files_);
  }
  return Status();
}

std::string OutputSet::temporary_path(std::size_t i) const {
  return "/proc/self/fd/" + std::to_string(pending_[i].dir->fd()) + "/" + pending_[i].temporary;
}

Status OutputSet::commit() {
  // Everything on the disk before anything is renamed.
  for (CheckedWriter& writer : writers_) {
    if (Status s = writer.close(); !s.ok()) {
      abandon();
      return s;
    }
  }
  Status result;
  std::size_t renamed = 0;
  // The directories that hold a renamed output whose new entry is not yet on the disk.
  std::vector<const OutputDirectory*> unsynced;
  auto sync_renames = [&] {
    for (const OutputDirectory* dir : unsynced) {
      result = sync_directory(*files_, *dir);
      if (!result.ok()) return;
    }
    unsynced.clear();
  };
  if (!pending_.empty()) {
    watch_->hold_off([&] {
      for (; renamed < pending_.size(); ++renamed) {
        const Pending& output = pending_[renamed];
        // The last output is put in place only when every other one is on the disk: when it is
        // new, they all are.
        if (renamed + 1 == pending_.size()) {
          sync_renames();
          if (!result.ok()) return;
        }
        const int error = files_->rename(output.dir->fd(), output.temporary, output.name);
        if (error != 0) {
          result = system_failure(output.label, "cannot replace", error);
          return;
        }
        if (std::find(unsynced.begin(), unsynced.end(), output.dir) == unsynced.end())
          unsynced.push_back(output.dir);
      }
    });
  }
  for (std::size_t i = 0; i < renamed; ++i)
    watch_->forget(pending_[i].dir->fd(), pending_[i].temporary);
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(renamed));
  if (!result.ok()) {
    abandon();
    return result;
  }
  sync_renames();
  return result;
}

void OutputSet::abandon() {
  writers_.clear();
  for (const Pending& output : pending_) {
    files_->unlink(output.dir->fd(), output.temporary);
    watch_->forget(output.dir->fd(), output.temporary);
  }
  pending_.clear();
}

}  // namespace basinpost
