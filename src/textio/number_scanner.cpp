#include "textio/number_scanner.hpp"

#include <cstdlib>
#include <limits>
#include <string>

namespace basinpost::detail {

double convert_real_slowly(const char* begin, const char* end) {
  // strtod needs a terminated string; tokens this long or this extreme are rare.
  char small[128];
  const auto length = static_cast<std::size_t>(end - begin);
  if (length < sizeof small) {
    for (std::size_t i = 0; i < length; ++i)
      small[i] = begin[i];
    small[length] = '\0';
    return std::strtod(small, nullptr);
  }
  std::string copy(begin, end);
  return std::strtod(copy.c_str(), nullptr);
}

const char* scan_decimal(const char* p, const char* s, const char* end, bool negative,
                         double& value) {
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

  // An integer significand below 2^53 and a power of ten that a double holds exactly give the
  // correctly rounded value in one IEEE operation; anything else goes to strtod.
  if (exact && mantissa <= (std::uint64_t{1} << 53) && exponent >= -22 && exponent <= 22) {
    const double m = static_cast<double>(mantissa);
    const double v =
        exponent < 0 ? m / kExactPowersOfTen[-exponent] : m * kExactPowersOfTen[exponent];
    value = negative ? -v : v;
    return s;
  }
  value = convert_real_slowly(p, s);
  return s;
}

namespace {
// Matches the lower-case word at p, ignoring case.
bool matches_word(const char* p, const char* end, const char* word) {
  for (; *word != '\0'; ++word, ++p) {
    if (p == end || (*p | 0x20) != *word) return false;
  }
  return true;
}
}  // namespace

const char* scan_special_real(const char* p, const char* end, bool negative, double& value) {
  if (matches_word(p, end, "inf")) {
    const char* s = p + 3;
    if (matches_word(s, end, "inity")) s += 5;
    value = negative ? -std::numeric_limits<double>::infinity()
                     : std::numeric_limits<double>::infinity();
    return s;
  }
  if (matches_word(p, end, "nan")) {
    const char* s = p + 3;
    // "nan(chars)" as strtod takes it: letters, digits and underscores within parentheses.
    if (s < end && *s == '(') {
      const char* q = s + 1;
      while (q < end && (is_digit(*q) || ((*q | 0x20) >= 'a' && (*q | 0x20) <= 'z') || *q == '_')) {
        ++q;
      }
      if (q < end && *q == ')') s = q + 1;
    }
    value = negative ? -std::numeric_limits<double>::quiet_NaN()
                     : std::numeric_limits<double>::quiet_NaN();
    return s;
  }
  return nullptr;
}

}  // namespace basinpost::detail
