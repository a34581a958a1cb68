#include "textio/checked_writer.hpp"

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace basinpost {

CheckedWriter::CheckedWriter(int fd, std::string name, bool owned, std::size_t buffer, bool synced,
                             FileSystem& files)
    : files_(&files),
      buffer_(buffer > 0 ? buffer : 1),
      fd_(fd),
      owned_(owned),
      synced_(synced),
      name_(std::move(name)) {
  next_ = buffer_.data();
  limit_ = buffer_.data() + buffer_.size();
}

CheckedWriter::CheckedWriter(CheckedWriter&& other) noexcept {
  *this = std::move(other);
}

CheckedWriter& CheckedWriter::operator=(CheckedWriter&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0 && owned_) files_->close(fd_);
    files_ = other.files_;
    // The write pointers point into the buffer; a moved vector keeps its storage.
    buffer_ = std::move(other.buffer_);
    next_ = std::exchange(other.next_, nullptr);
    limit_ = std::exchange(other.limit_, nullptr);
    fd_ = std::exchange(other.fd_, -1);
    owned_ = std::exchange(other.owned_, false);
    synced_ = std::exchange(other.synced_, false);
    errno_ = std::exchange(other.errno_, 0);
    name_ = std::move(other.name_);
  }
  return *this;
}

CheckedWriter::~CheckedWriter() {
  // A writer that was not closed explicitly belongs to a run that already failed: its output is
  // abandoned, not flushed.
  if (fd_ >= 0 && owned_) files_->close(fd_);
}

void CheckedWriter::fail(int error_number) {
  errno_ = error_number;
  // Nothing more is written after a failure; the buffer stays empty from now on.
  next_ = limit_ = buffer_.data();
}

void CheckedWriter::flush() {
  if (fd_ < 0 || errno_ != 0) return;
  const int error = files_->write(
      fd_, std::string_view(buffer_.data(), static_cast<std::size_t>(next_ - buffer_.data())));
  if (error != 0) {
    fail(error);
    return;
  }
  next_ = buffer_.data();
}

void CheckedWriter::put_long(std::string_view text) {
  while (!text.empty() && errno_ == 0 && fd_ >= 0) {
    if (next_ == limit_) flush();
    const std::size_t room = static_cast<std::size_t>(limit_ - next_);
    const std::size_t part = text.size() < room ? text.size() : room;
    std::memcpy(next_, text.data(), part);
    next_ += part;
    text.remove_prefix(part);
  }
}

void CheckedWriter::put_int_through(std::int64_t value, int width) {
  std::string text(64 + static_cast<std::size_t>(width > 0 ? width : 0), '\0');
  const char* end = format_int(text.data(), value, width);
  put(std::string_view(text.data(), static_cast<std::size_t>(end - text.data())));
}

Status CheckedWriter::status() const {
  if (errno_ == 0) return Status();
  return system_failure(name_, "write error", errno_);
}

Status CheckedWriter::close() {
  flush();
  if (fd_ >= 0 && owned_) {
    // A file system that cannot sync (EINVAL) keeps the data as well as it can anyway.
    if (synced_ && errno_ == 0) {
      const int error = files_->sync(fd_);
      if (error != EINVAL) errno_ = error;
    }
    const int error = files_->close(fd_);
    if (errno_ == 0) errno_ = error;
  }
  fd_ = -1;
  return status();
}

}  // namespace basinpost
