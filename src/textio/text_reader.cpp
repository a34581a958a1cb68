#include "textio/text_reader.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "textio/input_file.hpp"

namespace basinpost {

TextReader::TextReader(std::span<const char> bytes, std::size_t number_limit)
    : pos_(bytes.data()),
      end_(bytes.data() + bytes.size()),
      limit_(static_cast<std::ptrdiff_t>(number_limit)) {}

TextReader::TextReader(int fd, std::size_t chunk, std::size_t number_limit)
    : buffer_(chunk + number_limit + 2 * kLookahead),
      limit_(static_cast<std::ptrdiff_t>(number_limit)),
      fd_(fd),
      more_(true) {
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
    limit_ = other.limit_;
    fd_ = std::exchange(other.fd_, -1);
    more_ = std::exchange(other.more_, false);
    errno_ = std::exchange(other.errno_, 0);
    counting_ = std::exchange(other.counting_, false);
    lines_ = std::exchange(other.lines_, 0);
    counted_ = std::exchange(other.counted_, nullptr);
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

namespace {
std::int64_t count_line_feeds(const char* begin, const char* end) {
  std::int64_t lines = 0;
  for (const char* p = begin; p < end; ++p) {
    p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    if (p == nullptr) break;
    ++lines;
  }
  return lines;
}
}  // namespace

void TextReader::count_lines(std::int64_t lines_before) {
  counting_ = true;
  lines_ = lines_before;
  counted_ = pos_;
}

std::int64_t TextReader::line_number() {
  lines_ += count_line_feeds(counted_, pos_);
  counted_ = pos_;
  return lines_ + 1;
}

bool TextReader::refill() {
  if (!more_) return false;
  char* base = buffer_.data();
  const std::size_t kept = static_cast<std::size_t>(end_ - pos_);
  if (kept >= buffer_.size()) {
    // Cannot happen: no scan keeps more than the longest number and its look-ahead.
    errno_ = EOVERFLOW;
    more_ = false;
    return false;
  }
  if (counting_) {
    lines_ += count_line_feeds(counted_, pos_);
    counted_ = base;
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

const char* TextReader::decision_window() {
  // More than the reach in view, or the end of the input: a window that ends just at the reach
  // could not tell a number cut there from one that goes on.
  while (more_ && end_ - pos_ <= limit_ + kDecisionReach) {
    if (!refill()) break;
  }
  return end_ - pos_ > limit_ + kDecisionReach ? pos_ + limit_ + kDecisionReach : end_;
}

Scan TextReader::read_real_near_end(double& value) {
  // The number and what decides it are in view, or the input ends first; text beyond the window
  // can change the number only when the number is longer than the limit.
  const char* const window = decision_window();
  double scanned = 0.0;
  const char* stop = scan_real(pos_, window, scanned);
  if (errno_ != 0) return Scan::read_error;
  if (stop == nullptr) return Scan::not_a_number;
  if (stop - pos_ > limit_) return Scan::too_long;
  if (window < end_ || more_) {
    // Cut at the window: a "nan(" whose bracket does not close within it might close later.
    if (stop < window && *stop == '(' && (stop[-1] | 0x20) == 'n') {
      const char* q = stop + 1;
      while (q < window &&
             (is_digit(*q) || ((*q | 0x20) >= 'a' && (*q | 0x20) <= 'z') || *q == '_'))
        ++q;
      if (q == window) return Scan::too_long;
    }
  }
  value = scanned;
  pos_ = stop;
  return Scan::ok;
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
      double value = 0.0;
      const char* stop = scan_real(p, end, value);
      if (stop == nullptr || !settled(p, stop)) break;
      values[i] = value;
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
  std::int32_t scanned = 0;
  const char* stop = nullptr;
  if (!more_ || end_ - pos_ >= kLookahead) {
    // The common case: the digits end well inside the window.
    const IntScan result = scan_int(pos_, end_, scanned, stop);
    if (result == IntScan::ok && stop < end_ && stop - pos_ <= limit_) {
      value = scanned;
      pos_ = stop;
      return Scan::ok;
    }
  }
  // Into a scratch value: a scan of the window's part of the digits may succeed where the whole
  // integer turns out too long or out of range.
  const char* const window = decision_window();
  const IntScan result = scan_int(pos_, window, scanned, stop);
  if (errno_ != 0) return Scan::read_error;
  if (result == IntScan::not_a_number) return Scan::not_a_number;
  if (stop - pos_ > limit_) return Scan::too_long;
  if (result == IntScan::out_of_range) return Scan::out_of_range;
  value = scanned;
  pos_ = stop;
  return Scan::ok;
}

std::size_t TextReader::read_ints(std::int32_t* values, std::size_t count, Scan& last) {
  std::size_t i = 0;
  while (i < count) {
    // The hot loop, as for reals: digits that surely end inside the window.
    const char* p = pos_;
    const char* const end = end_;
    const char* const safe = more_ ? (end - p > kLookahead ? end - kLookahead : p) : end;
    while (i < count) {
      while (p < end && is_space(*p))
        ++p;
      if (p >= safe) break;
      std::int32_t value = 0;
      const char* stop = nullptr;
      if (scan_int(p, end, value, stop) != IntScan::ok || stop == end || stop - p > limit_) break;
      values[i] = value;
      p = stop;
      ++i;
    }
    pos_ = p;
    if (i == count) break;
    last = read_int(values[i]);
    if (last != Scan::ok) return i;
    ++i;
  }
  last = Scan::ok;
  return count;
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
    case Scan::too_long:
      return "a number longer than " + std::to_string(reader.number_limit()) + " characters";
    case Scan::read_error:
      return "read error: " + system_reason(reader.error_number());
  }
  return "unknown scan result";
}

}  // namespace basinpost
