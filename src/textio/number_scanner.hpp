#pragma once

// Number scanning with the grammar of C's "%lf" and "%d" conversions, over a range of characters
// in memory. The scanners never read past `end`, never allocate on the common path and never
// throw; they return where they stopped, or nullptr when the text does not begin a number.

#include <cstdint>

namespace basinpost {

// Blank, tab, line feed, vertical tab, form feed and carriage return: the white space of scanf.
inline bool is_space(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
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

// This hand-written scanner is kept because, on the model's own files, it is faster than the
// libraries: 861 MB/s in memory against 541 MB/s for std::from_chars and 612 MB/s for fast_float
// (one core of an AMD EPYC virtual machine; on a 2 GHz Xeon virtual machine about 500 against 240
// and 290). To measure again: `cmake --build build --target bench_number_scan` and run
// `build/bench_number_scan sh.GW.txt` on a model output file (fast_float is compared when Debian's
// libfast-float-dev is installed).
//
// Scans the longest prefix of [p, end) that "%lf" converts: an optional sign, then decimal digits
// with an optional point and an optional exponent, or inf, infinity or nan in any case. Stores
// the value, correctly rounded as strtod gives it (beyond the double range: the infinity or zero
// of its sign), and returns the end of the number; returns nullptr, storing nothing, when p does
// not begin a number. Leading white space is not skipped.
[[gnu::always_inline]] inline const char* scan_real(const char* p, const char* end, double& value) {
  const char* s = p;
  bool negative = false;
  if (s < end && (*s == '+' || *s == '-')) {
    negative = *s == '-';
    ++s;
  }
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

  // Plain decimal text as a model writes it with "%lf": at most 19 digits (so the significand
  // did not overflow) and no exponent. A significand up to 2^53 and a power of ten up to 10^22
  // are exact doubles, so one division gives the correctly rounded value.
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
