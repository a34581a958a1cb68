#include "textio/text_reader.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "textio/input_file.hpp"

namespace basinpost {

TextReader::TextReader(std::span<const char> bytes)
    : pos_(bytes.data()), end_(bytes.data() + bytes.size()) {}

TextReader::TextReader(int fd, std::size_t chunk) : buffer_(chunk), fd_(fd), more_(true) {
  pos_ = end_ = buffer_.data();
}

TextReader::TextReader(TextReader&& other) noexcept {
  *this = std::move(other);
}

TextReader& TextReader::operator=(TextReader&& other) noexcept {
  if (this != &other) {
    close_fd();
    // The window points into the buffer; a moved vector keeps its storage.
    pos_ = std::exchange(other.pos_, nullptr);
    end_ = std::exchange(other.end_, nullptr);
    buffer_ = std::move(other.buffer_);
    fd_ = std::exchange(other.fd_, -1);
    more_ = std::exchange(other.more_, false);
    errno_ = std::exchange(other.errno_, 0);
  }
  return *this;
}

TextReader::~TextReader() {
  close_fd();
}

void TextReader::close_fd() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Status TextReader::open(const std::string& path, TextReader& reader, std::size_t chunk,
                        bool* open_failed) {
  int fd = -1;
  Status status = open_input_file(path, fd, open_failed);
  if (status.ok()) reader = TextReader(fd, chunk);
  return status;
}

bool TextReader::refill() {
  if (!more_) return false;
  char* base = buffer_.data();
  const std::size_t kept = static_cast<std::size_t>(end_ - pos_);
  if (kept == buffer_.size()) {
    // One token fills the whole buffer: make room for the rest of it.
    const std::size_t pos_offset = static_cast<std::size_t>(pos_ - base);
    buffer_.resize(buffer_.size() * 2);
    base = buffer_.data();
    pos_ = base + pos_offset;
    end_ = pos_ + kept;
  }
  if (pos_ != base) {
    std::memmove(base, pos_, kept);
    pos_ = base;
    end_ = base + kept;
  }
  char* space = base + kept;
  const std::size_t room = buffer_.size() - kept;
  while (true) {
    const ssize_t got = ::read(fd_, space, room);
    if (got > 0) {
      end_ = space + got;
      return true;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) errno_ = errno;
    more_ = false;
    return false;
  }
}

Scan TextReader::read_real_near_end(double& value) {
  // Make sure the whole token is in view before converting it: refill until the scan stops short
  // of the window's end or the input ends.
  while (more_ && end_ - pos_ < kLookahead) {
    if (!refill()) break;
  }
  while (true) {
    const char* stop = scan_real(pos_, end_, value);
    if (stop == nullptr) return errno_ != 0 ? Scan::read_error : Scan::not_a_number;
    if (may_go_on(stop)) {
      // The number may go on past the window. A refill can move the window (and grow the
      // buffer) even when it finds nothing more, so the number is scanned again in any case.
      refill();
      continue;
    }
    if (errno_ != 0) return Scan::read_error;
    pos_ = stop;
    return Scan::ok;
  }
}

std::size_t TextReader::read_reals(double* values, std::size_t count, Scan& last) {
  std::size_t i = 0;
  while (i < count) {
    // The hot loop: while a whole token surely lies in the window, scan without refilling.
    const char* p = pos_;
    const char* const end = end_;
    const char* const safe = more_ ? (end - p > kLookahead ? end - kLookahead : p) : end;
    while (i < count) {
      while (p < end && is_space(*p))
        ++p;
      if (p >= safe) break;
      const char* stop = scan_real(p, end, values[i]);
      if (stop == nullptr || may_go_on(stop)) break;
      p = stop;
      ++i;
    }
    pos_ = p;
    if (i == count) break;
    // Near the window's end, at the end of the input or at text that is not a number: one value
    // the careful way.
    last = read_real(values[i]);
    if (last != Scan::ok) return i;
    ++i;
  }
  last = Scan::ok;
  return count;
}

Scan TextReader::read_int(std::int32_t& value) {
  if (!skip_space()) return end_scan();
  while (more_ && end_ - pos_ < kLookahead) {
    if (!refill()) break;
  }
  while (true) {
    // Into a scratch value: a scan of the window's part of the digits may succeed where the
    // whole integer turns out of range.
    const char* stop = nullptr;
    std::int32_t scanned = 0;
    const IntScan result = scan_int(pos_, end_, scanned, stop);
    if (result == IntScan::not_a_number) return errno_ != 0 ? Scan::read_error : Scan::not_a_number;
    if (stop == end_ && more_) {
      refill();  // as for reals: scan again in the window as it now is
      continue;
    }
    if (errno_ != 0) return Scan::read_error;
    if (result == IntScan::out_of_range) return Scan::out_of_range;
    value = scanned;
    pos_ = stop;
    return Scan::ok;
  }
}

bool TextReader::skip_line() {
  while (true) {
    if (pos_ < end_) {
      const void* line_end = std::memchr(pos_, '\n', static_cast<std::size_t>(end_ - pos_));
      if (line_end != nullptr) {
        pos_ = static_cast<const char*>(line_end) + 1;
        return true;
      }
      pos_ = end_;
    }
    if (!refill()) return errno_ == 0;
  }
}

std::string TextReader::excerpt(std::size_t limit) {
  while (more_ && static_cast<std::size_t>(end_ - pos_) < limit) {
    if (!refill()) break;
  }
  std::string text;
  for (const char* p = pos_; p < end_ && text.size() < limit && !is_space(*p); ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
      text += static_cast<char>(c);
    } else {
      static constexpr char kHex[] = "0123456789abcdef";
      text += "\\x";
      text += kHex[c >> 4];
      text += kHex[c & 15];
    }
  }
  return text;
}

std::string describe_scan(Scan result, TextReader& reader, const char* what) {
  switch (result) {
    case Scan::ok:
      return "no error";
    case Scan::end_of_input:
      return "the file ends early";
    case Scan::not_a_number:
      return "found \"" + reader.excerpt() + "\" where " + what + " belongs";
    case Scan::out_of_range:
      return "an integer outside 32 bits";
    case Scan::read_error:
      return "read error: " + system_reason(reader.error_number());
  }
  return "unknown scan result";
}

}  // namespace basinpost
