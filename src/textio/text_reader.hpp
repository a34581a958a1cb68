#pragma once

// A forward-only reader of whitespace-separated numbers, over a file read in large chunks or over
// bytes already in memory. Each read skips white space and converts one number with the grammar
// of "%lf" or "%d"; text that is not a number stays where it is and is reported, not skipped.
// A number may have at most a set number of characters (kMaxNumberLength), so that the reader's
// buffer never grows: the chunk, the longest number and a little look-ahead.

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
// The longest number a reader takes, in characters. Any number the model writes is far shorter
// (the largest double with six decimals has 316); a longer one is reported as too long, so that
// no input can make a reader hold more than a chunk and this much.
inline constexpr std::size_t kMaxNumberLength = 4096;

enum class Scan : std::uint8_t {
  ok,
  end_of_input,  // only white space was left
  not_a_number,  // the next text does not begin a number; it stays unread
  out_of_range,  // an integer outside 32 bits
  too_long,      // a number longer than the reader's limit (it stays unread)
  read_error,    // the system failed to read the file
};

class TextReader {
 public:
  // An empty input.
  TextReader() = default;
  // Reads the bytes in memory; they must outlive the reader and are never copied. Numbers of
  // more than `number_limit` characters are too long.
  explicit TextReader(std::span<const char> bytes, std::size_t number_limit = kMaxNumberLength);
  // Takes ownership of the open descriptor `fd` and reads it from its current offset in chunks
  // of `chunk` bytes.
  TextReader(int fd, std::size_t chunk, std::size_t number_limit = kMaxNumberLength);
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
    double scanned = 0.0;
    const char* stop = scan_real(pos_, end_, scanned);
    if (stop == nullptr) return Scan::not_a_number;
    if (!settled(pos_, stop)) return read_real_near_end(value);
    value = scanned;
    pos_ = stop;
    return Scan::ok;
  }

  // Reads up to `count` reals into `values`; returns how many were read and, through `last`,
  // the result of the read that stopped (Scan::ok when all were read).
  std::size_t read_reals(double* values, std::size_t count, Scan& last);

  // Skips white space and converts one "%d" integer into `value`.
  Scan read_int(std::int32_t& value);

  // Reads up to `count` integers into `values`, as read_reals does reals.
  std::size_t read_ints(std::int32_t* values, std::size_t count, Scan& last);

  // Discards the rest of the current line, up to and including its line feed, however long it is.
  // Returns false only on a read error.
  bool skip_line();

  // Counts line feeds from here on, so that line_number() can name the line of the read
  // position; `lines_before` is the number of line feeds before it.
  void count_lines(std::int64_t lines_before);
  // The 1-based number of the line that holds the read position (while lines are counted).
  std::int64_t line_number();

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

  // The size of the read buffer, fixed when the reader is made: the chunk, the longest number
  // and the look-ahead of a scan.
  std::size_t buffer_size() const { return buffer_.size(); }
  std::size_t number_limit() const { return static_cast<std::size_t>(limit_); }

  // The system's reason for the last read error.
  int error_number() const { return errno_; }

 private:
  static constexpr std::ptrdiff_t kLookahead = 256;
  // Beyond the longest number, the characters a scan may look at before it decides: an
  // exponent's 'e', sign and digit, "inity" after "inf", the bracket after "nan".
  static constexpr std::ptrdiff_t kDecisionReach = 8;

  // Whether a number that the scanner found at p, ending at `stop`, is final: short enough, not
  // followed by the "(chars)" that may follow "nan", and not so near the window's end, with more
  // input to come, that what lies beyond could change it: the scanner looks at most five
  // characters past the number it returns (an exponent's 'e', sign and digit; "inity" after
  // "inf"). Otherwise the careful way decides.
  bool settled(const char* p, const char* stop) const {
    return stop - p <= limit_ && !(stop < end_ && *stop == '(') && !(more_ && end_ - stop <= 5);
  }

  Scan end_scan() const { return errno_ != 0 ? Scan::read_error : Scan::end_of_input; }
  Scan read_real_near_end(double& value);
  // Makes the window hold the longest number and the characters that decide it (or the rest of
  // the input); returns where a scan from pos_ must stop looking.
  const char* decision_window();
  // Reads more input after the unread bytes [pos_, end_), moving them to the buffer's start.
  // Returns false when nothing more could be read.
  bool refill();
  void close_fd();

  const char* pos_ = nullptr;
  const char* end_ = nullptr;
  std::vector<char> buffer_;  // empty for input in memory
  std::ptrdiff_t limit_ = static_cast<std::ptrdiff_t>(kMaxNumberLength);
  int fd_ = -1;
  bool more_ = false;  // input may continue beyond end_
  int errno_ = 0;
  // Line counting: the line feeds before `counted_`, a place at or before pos_.
  bool counting_ = false;
  std::int64_t lines_ = 0;
  const char* counted_ = nullptr;
};

// A short phrase for a failed scan, for messages: "the file ends early", "found \"abc\" where a
// number belongs", "an integer outside 32 bits", "a number longer than 4096 characters", "read
// error: REASON".
std::string describe_scan(Scan result, TextReader& reader, const char* what = "a number");

}  // namespace basinpost
