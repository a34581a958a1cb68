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
}  // namespace detail

// Scans the longest prefix of [p, end) that "%lf" converts: an optional sign, then decimal digits
// with an optional point and an optional exponent, or inf, infinity or nan in any case. Stores
// the value, correctly rounded as strtod gives it (beyond the double range: the infinity or zero
// of its sign), and returns the end of the number; returns nullptr, storing nothing, when p does
// not begin a number. Leading white space is not skipped.
inline const char* scan_real(const char* p, const char* end, double& value) {
  const char* s = p;
  bool negative = false;
  if (s < end && (*s == '+' || *s == '-')) {
    negative = *s == '-';
    ++s;
  }
  if (s == end) return nullptr;
  if (!is_digit(*s) && *s != '.') return detail::scan_special_real(s, end, negative, value);

  // The significand: up to 19 significant digits fit a 64-bit integer exactly.
  std::uint64_t mantissa = 0;
  int significant = 0;
  int exponent = 0;
  bool any_digit = false;
  bool exact = true;
  for (; s < end && is_digit(*s); ++s) {
    any_digit = true;
    if (significant < 19) {
      mantissa = mantissa * 10 + static_cast<unsigned>(*s - '0');
      if (mantissa != 0) ++significant;
    } else {
      exact = false;
    }
  }
  if (s < end && *s == '.') {
    ++s;
    for (; s < end && is_digit(*s); ++s) {
      any_digit = true;
      if (significant < 19) {
        mantissa = mantissa * 10 + static_cast<unsigned>(*s - '0');
        if (mantissa != 0) ++significant;
        --exponent;
      } else {
        exact = false;
      }
    }
  }
  if (!any_digit) return nullptr;

  // The exponent belongs to the number only when at least one digit follows the 'e' and its sign.
  if (s < end && (*s == 'e' || *s == 'E')) {
    const char* e = s + 1;
    bool exponent_negative = false;
    if (e < end && (*e == '+' || *e == '-')) {
      exponent_negative = *e == '-';
      ++e;
    }
    if (e < end && is_digit(*e)) {
      int written = 0;
      for (; e < end && is_digit(*e); ++e) {
        if (written < 100000) written = written * 10 + (*e - '0');
      }
      exponent += exponent_negative ? -written : written;
      s = e;
    }
  }

  // Plain decimal text: an integer significand below 2^53 and a power of ten that a double holds
  // exactly give the correctly rounded value in one IEEE operation.
  if (exact && mantissa <= (std::uint64_t{1} << 53) && exponent >= -22 && exponent <= 22) {
    double m = static_cast<double>(mantissa);
    double v = exponent < 0 ? m / detail::kExactPowersOfTen[-exponent]
                            : m * detail::kExactPowersOfTen[exponent];
    value = negative ? -v : v;
    return s;
  }
  value = detail::convert_real_slowly(p, s);
  return s;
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
