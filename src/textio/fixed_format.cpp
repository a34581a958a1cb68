#include "textio/fixed_format.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

namespace basinpost {

namespace {

// Below this magnitude (2^33) a value has at least 20 fraction bits, and its millionths fit a
// 64-bit integer; the fast way below covers it.
constexpr double kFastLimit = 8589934592.0;

// The value of |value| × 10^6 rounded to an integer as "%f" rounds: on the exact binary value,
// half to even. |value| is below kFastLimit and not zero. The significand m (53 bits) times 10^6
// is a 73-bit number, kept as two 64-bit halves; the binary exponent shifts it right by at least
// 20 bits.
std::uint64_t millionths(double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  const int biased = static_cast<int>((bits >> 52) & 0x7ff);
  std::uint64_t m = bits & ((std::uint64_t{1} << 52) - 1);
  if (biased != 0) m |= std::uint64_t{1} << 52;
  const int shift = 1075 - (biased == 0 ? 1 : biased);  // value = m / 2^shift, shift >= 20
  if (shift >= 74) return 0;                            // below half a millionth
  // m × 10^6 = high × 2^64 + low.
  const std::uint64_t a = (m >> 32) * 1000000;         // below 2^41
  const std::uint64_t b = (m & 0xffffffff) * 1000000;  // below 2^52
  const std::uint64_t low = (a << 32) + b;
  const std::uint64_t high = (a >> 32) + (low < b ? 1 : 0);
  std::uint64_t q = 0;
  bool above_half = false;
  bool at_half = false;
  if (shift < 64) {
    q = (low >> shift) | (high << (64 - shift));
    const std::uint64_t rest = low & ((std::uint64_t{1} << shift) - 1);
    const std::uint64_t half = std::uint64_t{1} << (shift - 1);
    above_half = rest > half;
    at_half = rest == half;
  } else {
    q = high >> (shift - 64);
    const std::uint64_t rest_high = high & ((std::uint64_t{1} << (shift - 64)) - 1);
    if (shift == 64) {
      above_half = low > (std::uint64_t{1} << 63);
      at_half = low == (std::uint64_t{1} << 63);
    } else {
      const std::uint64_t half_high = std::uint64_t{1} << (shift - 65);
      above_half = rest_high > half_high || (rest_high == half_high && low != 0);
      at_half = rest_high == half_high && low == 0;
    }
  }
  if (above_half || (at_half && (q & 1) != 0)) ++q;
  return q;
}

}  // namespace

std::uint64_t magnitude_millionths(double value) {
  return value == 0.0 ? 0 : millionths(value);
}

char* format_real(char* out, double value) {
  if (std::isnan(value)) {
    std::memcpy(out, "nan", 3);
    return out + 3;
  }
  if (value == 0.0) {
    std::memcpy(out, "0.000000", 8);
    return out + 8;
  }
  if (std::fabs(value) < kFastLimit) {
    // The millionths in integer arithmetic; a negative value keeps its sign even when it rounds
    // to zero, as "%f" writes it.
    const std::uint64_t q = millionths(value);
    if (value < 0) *out++ = '-';
    out = std::to_chars(out, out + 24, q / 1000000).ptr;
    *out++ = '.';
    std::uint64_t fraction = q % 1000000;
    for (int i = 5; i >= 0; --i) {
      out[i] = static_cast<char>('0' + fraction % 10);
      fraction /= 10;
    }
    return out + 6;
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

std::string real_text(double value) {
  char text[kRealTextMax];
  return std::string(text, format_real(text, value));
}

}  // namespace basinpost
