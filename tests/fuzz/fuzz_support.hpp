#pragma once

// What the fuzz targets share: exact-size copies of the input, a plain reference reading of
// "%lf" and "%d" numbers (the grammar written out once more, the values from strtod), the split
// of one input into several files, and in-memory files for the chunked reader.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "textio/text_reader.hpp"

namespace basinpost_fuzz {

// Stops the run with a message; libFuzzer keeps the input that led here.
[[noreturn]] inline void fail(const char* file, int line, const char* what) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
  std::fflush(stderr);
  std::abort();
}
#define FUZZ_CHECK(cond)                                            \
  do {                                                              \
    if (!(cond)) ::basinpost_fuzz::fail(__FILE__, __LINE__, #cond); \
  } while (false)

using Bytes = std::vector<char>;

// A copy of the bytes with nothing after them, so that any read past the end is an overflow.
inline Bytes exact(const std::uint8_t* data, std::size_t size) {
  return Bytes(reinterpret_cast<const char*>(data), reinterpret_cast<const char*>(data) + size);
}

// Both not a number, or the same bits.
inline bool same_double(double a, double b) {
  if (a != a && b != b) return true;
  return std::memcmp(&a, &b, sizeof a) == 0;
}

inline bool ref_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
inline bool ref_digit(char c) {
  return c >= '0' && c <= '9';
}
inline bool ref_word(const char* p, const char* end, const char* word) {
  for (; *word != '\0'; ++p, ++word) {
    if (p == end) return false;
    char c = *p;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != *word) return false;
  }
  return true;
}

// The length of the longest prefix of [p, end) that "%lf" converts: [+-] then digits with an
// optional point (at least one digit) and an optional exponent with at least one digit, or
// inf, infinity, nan and nan(letters, digits, underscores), in any case. 0 when there is none.
inline std::size_t ref_real_length(const char* p, const char* end) {
  const char* s = p;
  if (s < end && (*s == '+' || *s == '-')) ++s;
  const char* const start = s;
  std::size_t digits = 0;
  while (s < end && ref_digit(*s)) {
    ++s;
    ++digits;
  }
  bool point = false;
  if (s < end && *s == '.') {
    point = true;
    ++s;
    while (s < end && ref_digit(*s)) {
      ++s;
      ++digits;
    }
  }
  if (digits == 0) {
    if (point) return 0;
    s = start;
    if (ref_word(s, end, "inf")) {
      s += 3;
      if (ref_word(s, end, "inity")) s += 5;
      return static_cast<std::size_t>(s - p);
    }
    if (ref_word(s, end, "nan")) {
      s += 3;
      if (s < end && *s == '(') {
        const char* q = s + 1;
        while (q < end &&
               (ref_digit(*q) || (*q >= 'a' && *q <= 'z') || (*q >= 'A' && *q <= 'Z') || *q == '_'))
          ++q;
        if (q < end && *q == ')') s = q + 1;
      }
      return static_cast<std::size_t>(s - p);
    }
    return 0;
  }
  if (s < end && (*s == 'e' || *s == 'E')) {
    const char* e = s + 1;
    if (e < end && (*e == '+' || *e == '-')) ++e;
    if (e < end && ref_digit(*e)) {
      while (e < end && ref_digit(*e))
        ++e;
      s = e;
    }
  }
  return static_cast<std::size_t>(s - p);
}

// strtod of exactly the token [p, p + length); checks that strtod takes all of it.
inline double ref_real_value(const char* p, std::size_t length) {
  std::string token(p, length);
  char* stop = nullptr;
  const double value = std::strtod(token.c_str(), &stop);
  FUZZ_CHECK(stop == token.c_str() + token.size());
  return value;
}

enum class RefInt { ok, not_a_number, out_of_range };

// "%d": [+-] and at least one digit, within 32 bits. `length` is the sign and the digits.
inline RefInt ref_int(const char* p, const char* end, std::int32_t& value, std::size_t& length) {
  const char* s = p;
  bool negative = false;
  if (s < end && (*s == '+' || *s == '-')) {
    negative = *s == '-';
    ++s;
  }
  if (s == end || !ref_digit(*s)) return RefInt::not_a_number;
  long long magnitude = 0;
  bool huge = false;
  for (; s < end && ref_digit(*s); ++s) {
    magnitude = magnitude * 10 + (*s - '0');
    if (magnitude > (1LL << 40)) {
      huge = true;
      magnitude = 1LL << 40;
    }
  }
  length = static_cast<std::size_t>(s - p);
  const long long v = negative ? -magnitude : magnitude;
  if (huge || v < INT32_MIN || v > INT32_MAX) return RefInt::out_of_range;
  value = static_cast<std::int32_t>(v);
  return RefInt::ok;
}

// A reference reader: a position in the exact-size input and the plain reads over it. With a
// limit, a number of more characters is too long: decided on the first limit + 8 characters,
// so that a "nan(" whose bracket does not close within them counts as too long as well.
struct RefCursor {
  const char* begin;
  const char* pos;
  const char* end;
  std::size_t limit = 0;  // 0: none

  RefCursor(const Bytes& bytes, std::size_t number_limit = 0)
      : begin(bytes.data()),
        pos(bytes.data()),
        end(bytes.data() + bytes.size()),
        limit(number_limit) {}

  // The 1-based line of the read position.
  std::int64_t line() const {
    std::int64_t lines = 1;
    for (const char* p = begin; p < pos; ++p)
      lines += *p == '\n' ? 1 : 0;
    return lines;
  }

  void skip_space() {
    while (pos < end && ref_space(*pos))
      ++pos;
  }
  basinpost::Scan read_real(double& value) {
    skip_space();
    if (pos == end) return basinpost::Scan::end_of_input;
    const char* window = end;
    if (limit != 0 && static_cast<std::size_t>(end - pos) > limit + 8) window = pos + limit + 8;
    const std::size_t length = ref_real_length(pos, window);
    if (length == 0) return basinpost::Scan::not_a_number;
    if (limit != 0 && length > limit) return basinpost::Scan::too_long;
    if (window < end && pos[length] == '(' && (pos[length - 1] | 0x20) == 'n') {
      const char* q = pos + length + 1;
      while (q < window &&
             (ref_digit(*q) || (*q >= 'a' && *q <= 'z') || (*q >= 'A' && *q <= 'Z') || *q == '_'))
        ++q;
      if (q == window) return basinpost::Scan::too_long;
    }
    value = ref_real_value(pos, length);
    pos += length;
    return basinpost::Scan::ok;
  }
  basinpost::Scan read_int(std::int32_t& value) {
    skip_space();
    if (pos == end) return basinpost::Scan::end_of_input;
    std::size_t length = 0;
    std::int32_t read = value;
    const RefInt result = ref_int(pos, end, read, length);
    if (result != RefInt::not_a_number && limit != 0 && length > limit) {
      return basinpost::Scan::too_long;
    }
    if (result == RefInt::ok) value = read;
    switch (result) {
      case RefInt::ok:
        pos += length;
        return basinpost::Scan::ok;
      case RefInt::not_a_number:
        return basinpost::Scan::not_a_number;
      case RefInt::out_of_range:
        return basinpost::Scan::out_of_range;
    }
    return basinpost::Scan::read_error;
  }
  void skip_line() {
    while (pos < end && *pos != '\n')
      ++pos;
    if (pos < end) ++pos;
  }
};

// Splits the input at every `separator` byte into at most `count` pieces (the last piece keeps
// any further separators); missing pieces are empty.
inline std::vector<Bytes> split(const Bytes& input, char separator, std::size_t count) {
  std::vector<Bytes> pieces(count);
  std::size_t piece = 0;
  for (char c : input) {
    if (c == separator && piece + 1 < count) {
      ++piece;
      continue;
    }
    pieces[piece].push_back(c);
  }
  for (Bytes& b : pieces)
    b = Bytes(b.begin(), b.end());  // storage of exactly the piece's size
  return pieces;
}

// An anonymous in-memory file holding `bytes`, positioned at its start; -1 on failure.
inline int memory_file(const Bytes& bytes) {
  const int fd = ::memfd_create("basinpost-fuzz", MFD_CLOEXEC);
  if (fd < 0) return -1;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      ::close(fd);
      return -1;
    }
    done += static_cast<std::size_t>(n);
  }
  if (::lseek(fd, 0, SEEK_SET) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace basinpost_fuzz
