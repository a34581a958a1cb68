#pragma once

// Number scanning with the grammar of C's "%lf" and "%d" conversions, over a range of characters
// in memory. The scanners never read past `end`, never allocate on the common path and never
// throw; they return where they stopped, or nullptr when the text does not begin a number.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace basinpost {

namespace detail {
// A table of the white space characters, one entry per byte value.
struct SpaceTable {
  bool space[256] = {};
  constexpr SpaceTable() {
    for (int c = '\t'; c <= '\r'; ++c)
      space[c] = true;
    space[static_cast<unsigned char>(' ')] = true;
  }
};
inline constexpr SpaceTable kSpaceTable;
}  // namespace detail

// Blank, tab, line feed, vertical tab, form feed and carriage return: the white space of scanf.
inline bool is_space(char c) {
  return detail::kSpaceTable.space[static_cast<unsigned char>(c)];
}
inline bool is_digit(char c) {
  return static_cast<unsigned char>(c - '0') < 10;
}

namespace detail {
// Converts the decimal or special token [begin, end), which scan_real has delimited, exactly as
// strtod does. The rare path: more than 19 significant digits or a large exponent.
double convert_real_slowly(const char* begin, const char* end);
// Scans "inf", "infinity" or "nan" (with an optional "(chars)" tail) in any case at p.
const char* scan_special_real(const char* p, const char* end, bool negative, double& value);

inline constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                               1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                               1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The general scan of a decimal number whose digits begin at s (after the sign at p): any number
// of digits, an exponent.
const char* scan_decimal(const char* p, const char* s, const char* end, bool negative,
                         double& value);
}  // namespace detail

namespace detail {
// The eight characters at p as one little-endian word: the first character in the low byte.
inline std::uint64_t load_word(const char* p) {
  std::uint64_t word = 0;
  std::memcpy(&word, p, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

// One bit (the byte's high bit) for each byte of `word` that is not a decimal digit; bytes after
// the first such byte may be flagged wrongly, so only the lowest flag counts.
inline std::uint64_t non_digit_bytes(std::uint64_t word) {
  const std::uint64_t x = word ^ 0x3030303030303030;  // a digit becomes 0 to 9
  return ((x + 0x7676767676767676) | x) & 0x8080808080808080;
}

// The value of eight digit values (0 to 9, one per byte, the first the most significant) in
// integer arithmetic: pairs, then quadruples, then the whole.
inline std::uint64_t eight_digits(std::uint64_t digits) {
  digits = digits * 10 + (digits >> 8);
  return (((digits & 0x000000FF000000FF) * (100 + (1000000ULL << 32))) +
          (((digits >> 16) & 0x000000FF000000FF) * (1 + (10000ULL << 32)))) >>
         32;
}

// The characters that a model real can need past its sign: up to 8 digits, the point, six
// decimals and the white space after them, read as two words.
inline constexpr std::ptrdiff_t kModelRealReach = 17;

// The form the model writes with "%lf", at s (after an optional minus sign): 1 to 8 digits, a
// point, exactly six decimals, then white space. Returns the end of the number, or nullptr when
// the text has another form; at least kModelRealReach characters must follow s. The significand
// has at most 14 digits, below 2^53, and 10^6 is exact, so one division gives the correctly
// rounded value, the one strtod gives.
inline const char* scan_model_real_at(const char* s, bool negative, double& value) {
  std::uint64_t mantissa = 0;
  const char* stop = nullptr;
  if (s[1] == '.' || s[2] == '.') {
    // One or two digits before the point, the common case: the eight digits gathered into one
    // word (the last whole digit moved over the point, a zero or the first digit before it).
    const int whole = s[1] == '.' ? 1 : 2;
    const std::uint64_t word = load_word(s + whole - 1);
    const std::uint64_t first = whole == 2 ? static_cast<unsigned char>(s[0]) : std::uint64_t{'0'};
    const std::uint64_t digits = (word & 0xFFFFFFFFFFFF0000) | ((word & 0xFF) << 8) | first;
    if (non_digit_bytes(digits) != 0) return nullptr;
    mantissa = eight_digits(digits - 0x3030303030303030);
    stop = s + whole + 7;
  } else {
    const std::uint64_t whole_word = load_word(s);
    const std::uint64_t whole_flags = non_digit_bytes(whole_word);
    // The number of leading digits, 3 to 8 here; none goes the general way.
    const int whole = whole_flags == 0 ? 8 : std::countr_zero(whole_flags) >> 3;
    if (whole == 0 || s[whole] != '.') return nullptr;
    const char* const fraction = s + whole + 1;
    const std::uint64_t fraction_word = load_word(fraction);
    // Six digits, then (checked below) white space: a seventh decimal, an exponent or a glued
    // word go the general way.
    if ((non_digit_bytes(fraction_word) & 0x0000808080808080) != 0) return nullptr;
    // The digits moved to the top of the word; the bytes shifted in are zero digits.
    const std::uint64_t whole_digits = (whole_word - 0x3030303030303030) << (8 * (8 - whole));
    const std::uint64_t fraction_digits = (fraction_word - 0x3030303030303030) << 16;
    mantissa = eight_digits(whole_digits) * 1000000 + eight_digits(fraction_digits);
    stop = fraction + 6;
  }
  if (!is_space(*stop)) return nullptr;
  const double v = static_cast<double>(mantissa) / 1e6;
  value = negative ? -v : v;
  return stop;
}

// As scan_model_real_at, or nullptr when fewer than kModelRealReach characters remain.
inline const char* scan_model_real(const char* s, const char* end, bool negative, double& value) {
  if (end - s < kModelRealReach) return nullptr;
  return scan_model_real_at(s, negative, value);
}
}  // namespace detail

// Scans the longest prefix of [p, end) that "%lf" converts: an optional sign, then decimal digits
// with an optional point and an optional exponent, or inf, infinity or nan in any case. Stores
// the value, correctly rounded as strtod gives it (beyond the double range: the infinity or zero
// of its sign), and returns the end of the number; returns nullptr, storing nothing, when p does
// not begin a number. Leading white space is not skipped.
//
// Numbers of the model's own form (digits, a point, six decimals) take a fast path that reads
// eight digits at a time; any other text goes the general way, with the same results.
//
// Hand-written because it is faster than the library parsers on the model's files, measured in
// memory on one core over a groundwater file: the general way alone ran at 861 MB/s against 541
// for std::from_chars and 612 for fast_float (AMD EPYC); with the fast path, 768 MB/s against 203
// and 348 (Xeon at 2.0 GHz, a slower and busier host), about 3.5 and 2 times as fast. To measure:
// `cmake --build build --target bench_number_scan`, then `build/bench_number_scan sh.GW.txt` on a
// model output file (std::from_chars and, when installed, fast_float are measured beside it).
[[gnu::always_inline]] inline const char* scan_real(const char* p, const char* end, double& value) {
  const char* s = p;
  bool negative = false;
  if (s < end && (*s == '+' || *s == '-')) {
    negative = *s == '-';
    ++s;
  }
  if (const char* stop = detail::scan_model_real(s, end, negative, value)) return stop;
  const char* const digits = s;

  // We first take the digits before and after the point into one integer significand.
  std::uint64_t mantissa = 0;
  for (; s < end && is_digit(*s); ++s)
    mantissa = mantissa * 10 + static_cast<unsigned>(*s - '0');
  const std::ptrdiff_t whole = s - digits;
  std::ptrdiff_t decimals = 0;
  if (s < end && *s == '.') {
    const char* const fraction = ++s;
    for (; s < end && is_digit(*s); ++s)
      mantissa = mantissa * 10 + static_cast<unsigned>(*s - '0');
    decimals = s - fraction;
  } else if (whole == 0) {
    return detail::scan_special_real(digits, end, negative, value);
  }

  // Plain decimal text with at most 19 digits (so the significand did not overflow) and no
  // exponent. A significand up to 2^53 and a power of ten up to 10^22 are exact doubles, so one
  // division gives the correctly rounded value.
  if (whole + decimals <= 19 && decimals <= 22 && mantissa <= (std::uint64_t{1} << 53) &&
      !(s < end && (*s == 'e' || *s == 'E'))) {
    if (whole + decimals == 0) return nullptr;  // a point without digits
    const double v = static_cast<double>(mantissa) / detail::kExactPowersOfTen[decimals];
    value = negative ? -v : v;
    return s;
  }
  return detail::scan_decimal(p, digits, end, negative, value);
}

enum class IntScan : std::uint8_t { ok, not_a_number, out_of_range };

// Scans what "%d" converts at p: an optional sign and at least one decimal digit. A value outside
// the 32-bit range is out_of_range. `stop` receives the end of the digits (also when out of range).
inline IntScan scan_int(const char* p, const char* end, std::int32_t& value, const char*& stop) {
  const char* s = p;
  bool negative = false;
  if (s < end && (*s == '+' || *s == '-')) {
    negative = *s == '-';
    ++s;
  }
  if (s == end || !is_digit(*s)) return IntScan::not_a_number;
  if (end - s >= 8) {
    // Up to seven digits, the common case, at once.
    const std::uint64_t word = detail::load_word(s);
    const std::uint64_t flags = detail::non_digit_bytes(word);
    if (flags != 0) {
      const int length = std::countr_zero(flags) >> 3;
      const auto magnitude = static_cast<std::int32_t>(
          detail::eight_digits((word - 0x3030303030303030) << (8 * (8 - length))));
      value = negative ? -magnitude : magnitude;
      stop = s + length;
      return IntScan::ok;
    }
  }
  std::uint64_t magnitude = 0;
  for (; s < end && is_digit(*s); ++s) {
    if (magnitude <= (std::uint64_t{1} << 32)) magnitude = magnitude * 10 + (*s - '0');
  }
  stop = s;
  const std::uint64_t limit = negative ? std::uint64_t{1} << 31 : (std::uint64_t{1} << 31) - 1;
  if (magnitude > limit) return IntScan::out_of_range;
  value = negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude))
                   : static_cast<std::int32_t>(magnitude);
  return IntScan::ok;
}

}  // namespace basinpost
