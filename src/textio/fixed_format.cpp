#include "textio/fixed_format.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

namespace basinpost {

char* format_real(char* out, double value) {
  if (std::isnan(value)) {
    std::memcpy(out, "nan", 3);
    return out + 3;
  }
  if (value == 0.0) {
    std::memcpy(out, "0.000000", 8);
    return out + 8;
  }
  // to_chars in fixed notation with a precision gives exactly what printf's "%f" gives.
  return std::to_chars(out, out + kRealTextMax, value, std::chars_format::fixed, 6).ptr;
}

char* format_int(char* out, std::int64_t value, int width) {
  char digits[24];
  char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  const char* first = digits;
  if (value < 0) {
    *out++ = '-';
    ++first;
    --width;
  }
  for (std::ptrdiff_t pad = width - (end - first); pad > 0; --pad)
    *out++ = '0';
  const auto length = static_cast<std::size_t>(end - first);
  std::memcpy(out, first, length);
  return out + length;
}

}  // namespace basinpost
