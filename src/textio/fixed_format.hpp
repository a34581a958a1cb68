#pragma once

// Formatting of reals as "%f" writes them and of integers as "%d" and "%0Nd" write them, into a
// caller's buffer (or as a string), without the C library's stream machinery.

#include <cstddef>
#include <cstdint>
#include <string>

namespace basinpost {

// Room for any double in fixed notation with six decimals: 309 integer digits, a sign, the point
// and the decimals.
inline constexpr std::size_t kRealTextMax = 330;

// Writes `value` in fixed notation with six decimals, correctly rounded, every digit of large
// values written; a zero of either sign is "0.000000", any NaN "nan", infinities "inf" and
// "-inf". Returns the end of the text; `out` needs kRealTextMax bytes.
char* format_real(char* out, double value);

// The same as text ("nan" when `value` is not a number).
std::string real_text(double value);

// The millionths that "%f" writes for a finite `value` of magnitude below 2^33: |value| × 10^6
// rounded to an integer on the exact binary value, half to even, without the sign.
std::uint64_t magnitude_millionths(double value);

// Writes `value` in decimal, with a minus sign when negative, zero-filled to at least `width`
// characters (the sign counts toward the width) as "%0Nd" does. `out` needs 21 bytes or `width`.
char* format_int(char* out, std::int64_t value, int width = 0);

}  // namespace basinpost
