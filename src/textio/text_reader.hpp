#pragma once

// A forward-only reader of whitespace-separated numbers, over a file read in large chunks or over
// bytes already in memory. Each read skips white space and converts one number with the grammar
// of "%lf" or "%d"; text that is not a number stays where it is and is reported, not skipped.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "textio/number_scanner.hpp"
#include "textio/status.hpp"

namespace basinpost {

// The chunk a file is read in: large enough that reads are few, small enough that the buffers of
// twelve files stay in the caches of their cores.
inline constexpr std::size_t kReaderChunk = std::size_t{1} << 18;
// The chunk of the small inputs (start date, parameter, calibration, observation and outlet
// selection files, the console).
inline constexpr std::size_t kSmallFileChunk = std::size_t{1} << 16;

enum class Scan : std::uint8_t {
  ok,
  end_of_input,  // only white space was left
  not_a_number,  // the next text does not begin a number; it stays unread
  out_of_range,  // an integer outside 32 bits
  read_error,    // the system failed to read the file
};

class TextReader {
 public:
  // An empty input.
  TextReader() = default;
  // Reads the bytes in memory; they must outlive the reader and are never copied.
  explicit TextReader(std::span<const char> bytes);
  // Takes ownership of the open descriptor `fd` and reads it in chunks of `chunk` bytes.
  TextReader(int fd, std::size_t chunk);
  TextReader(TextReader&& other) noexcept;
  TextReader& operator=(TextReader&& other) noexcept;
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;
  ~TextReader();

  // Opens `path` for reading as open_input_file does (`open_failed` as there).
  static Status open(const std::string& path, TextReader& reader, std::size_t chunk = kReaderChunk,
                     bool* open_failed = nullptr);

  // Skips white space and converts one real number into `value`; on any other result `value`
  // keeps what it held.
  Scan read_real(double& value) {
    if (!skip_space()) return end_scan();
    if (more_ && end_ - pos_ < kLookahead) return read_real_near_end(value);
    const char* stop = scan_real(pos_, end_, value);
    if (stop == nullptr) return Scan::not_a_number;
    if (may_go_on(stop)) return read_real_near_end(value);
    pos_ = stop;
    return Scan::ok;
  }

  // Reads up to `count` reals into `values`; returns how many were read and, through `last`,
  // the result of the read that stopped (Scan::ok when all were read).
  std::size_t read_reals(double* values, std::size_t count, Scan& last);

  // Skips white space and converts one "%d" integer into `value`.
  Scan read_int(std::int32_t& value);

  // Discards the rest of the current line, up to and including its line feed, however long it is.
  // Returns false only on a read error.
  bool skip_line();

  // Skips white space; returns false at the end of the input (or on a read error).
  bool skip_space() {
    while (true) {
      while (pos_ < end_ && is_space(*pos_))
        ++pos_;
      if (pos_ < end_) return true;
      if (!refill()) return false;
    }
  }

  // Character access for readers with their own field grammar (the start date). peek() is -1 at
  // the end of the input.
  int peek() {
    if (pos_ == end_ && !refill()) return -1;
    return static_cast<unsigned char>(*pos_);
  }
  void advance() { ++pos_; }

  // Up to `limit` characters of the text at the read position, for messages: printable
  // characters as they are, others as \xNN.
  std::string excerpt(std::size_t limit = 16);

  // The size of the read buffer: the chunk size, or the few hundred characters that a number's
  // scan looks ahead, or the length of one very long number.
  std::size_t buffer_size() const { return buffer_.size(); }

  // The system's reason for the last read error.
  int error_number() const { return errno_; }

 private:
  static constexpr std::ptrdiff_t kLookahead = 256;

  Scan end_scan() const { return errno_ != 0 ? Scan::read_error : Scan::end_of_input; }
  // Whether a number that the scanner ended at `stop` could read differently with more input.
  // The scanner looks at most five characters past the number it returns (an exponent's 'e',
  // sign and digit; "inity" after "inf"), except for the "(chars)" after "nan", which may run
  // on; anything beyond cannot change the number.
  bool may_go_on(const char* stop) const {
    if (!more_) return false;
    if (end_ - stop <= 5) return true;
    if (*stop != '(') return false;
    const char* q = stop + 1;
    while (q < end_ && (is_digit(*q) || ((*q | 0x20) >= 'a' && (*q | 0x20) <= 'z') || *q == '_')) {
      ++q;
    }
    return q == end_;
  }
  Scan read_real_near_end(double& value);
  // Reads more input after the unread bytes [pos_, end_), moving them to the buffer's start (and
  // growing the buffer when they fill it). Returns false when nothing more could be read.
  bool refill();
  void close_fd();

  const char* pos_ = nullptr;
  const char* end_ = nullptr;
  std::vector<char> buffer_;  // empty for input in memory
  int fd_ = -1;
  bool more_ = false;  // input may continue beyond end_
  int errno_ = 0;
};

// A short phrase for a failed scan, for messages: "the file ends early", "found \"abc\" where a
// number belongs", "an integer outside 32 bits", "read error: REASON".
std::string describe_scan(Scan result, TextReader& reader, const char* what = "a number");

}  // namespace basinpost
