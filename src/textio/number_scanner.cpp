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
