#pragma once

// A buffered writer of one output file whose every failure is kept: a write that fails (a full
// disk, an I/O error) is remembered and reported by status() and by close(), which also checks
// the close itself. After a failure nothing more is written.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "textio/file_system.hpp"
#include "textio/fixed_format.hpp"
#include "textio/status.hpp"

namespace basinpost {

// The buffer of an output file.
inline constexpr std::size_t kWriterBuffer = std::size_t{1} << 16;

class CheckedWriter {
 public:
  CheckedWriter() = default;
  // Writes to the open descriptor `fd` under the name `name`; closes it only when `owned`. The
  // buffer holds at least one byte. A `synced` writer forces the file's data to the disk before it
  // closes it (a file that is to replace another). Every write, sync and close goes through
  // `files`, which must outlive the writer.
  CheckedWriter(int fd, std::string name, bool owned, std::size_t buffer = kWriterBuffer,
                bool synced = false, FileSystem& files = system_file_system());
  CheckedWriter(CheckedWriter&& other) noexcept;
  CheckedWriter& operator=(CheckedWriter&& other) noexcept;
  CheckedWriter(const CheckedWriter&) = delete;
  CheckedWriter& operator=(const CheckedWriter&) = delete;
  ~CheckedWriter();

  const std::string& name() const { return name_; }

  void put(std::string_view text) {
    if (text.empty()) return;
    if (static_cast<std::size_t>(limit_ - next_) < text.size()) {
      put_long(text);
      return;
    }
    std::memcpy(next_, text.data(), text.size());
    next_ += text.size();
  }
  void put(char c) {
    if (next_ == limit_) flush();
    if (next_ < limit_) *next_++ = c;
  }
  // A real as "%f" writes it (see format_real).
  void put_real(double value) {
    if (static_cast<std::size_t>(limit_ - next_) < kRealTextMax) flush();
    if (static_cast<std::size_t>(limit_ - next_) >= kRealTextMax) {
      next_ = format_real(next_, value);
    } else {
      char text[kRealTextMax];  // a buffer too small for the longest real
      put(std::string_view(text, static_cast<std::size_t>(format_real(text, value) - text)));
    }
  }
  // An integer as "%0Nd" writes it.
  void put_int(std::int64_t value, int width = 0) {
    if (limit_ - next_ < 64 + width) flush();
    if (limit_ - next_ >= 64 + width) {
      next_ = format_int(next_, value, width);
    } else {
      put_int_through(value, width);  // a buffer too small for the longest integer
    }
  }

  // Hands the buffered text to the system.
  void flush();
  bool failed() const { return errno_ != 0; }
  // ok, or "NAME: write error: REASON" after a failed write.
  Status status() const;
  // Flushes, syncs a synced writer, and closes; ok only when every write, the sync and the close
  // succeeded.
  Status close();

 private:
  void put_long(std::string_view text);
  void put_int_through(std::int64_t value, int width);
  void fail(int error_number);

  FileSystem* files_ = &system_file_system();
  std::vector<char> buffer_;
  char* next_ = nullptr;
  char* limit_ = nullptr;
  int fd_ = -1;
  bool owned_ = false;
  bool synced_ = false;
  int errno_ = 0;
  std::string name_;
};

}  // namespace basinpost
