#pragma once

// How the series of the NetCDF file keep the model's six-decimal values exactly and yet compress
// well. The model writes every value with six decimals, so a value is known only to a millionth;
// of all the doubles that "%f" writes as the same text, the file stores the one that is a
// multiple of 2^-20 (a little under a millionth), the nearest to the six-decimal value. Such a
// double has its lowest 52 - 20 - log2(|value|) significand bits zero, which shuffle and deflate
// squeeze away, and any reader gets a plain float64 back that "%f" writes as the model's text.

#include <cmath>

namespace basinpost::report {

// Values of this magnitude and beyond have no bits below 2^-20 to spare; they are kept as they
// are, and so are infinities and values that are not numbers.
inline constexpr double kGridLimit = 8589934592.0;  // 2^33

// The multiple of 2^-20 nearest the six-decimal value that "%f" writes for `value`, with the sign
// of `value` (a negative value that "%f" writes as -0.000000 gives -0.0); `value` itself when its
// magnitude is kGridLimit or more, or it is not finite. "%f" writes the result exactly as it
// writes `value`.
double six_decimal_grid(double value);

// The same, the common case inline: below 2^19, |value| × 10^6 is formed with an error far below
// a quarter, so a product within a quarter of an integer is the millionths that "%f" writes, and
// that integer times 2^20 / 10^6 (1.048576) is formed within 0.001 of its exact value, so the
// nearest multiple of 2^-20 to it lies within 4.8e-7 of the six-decimal value, inside the half
// millionth around it that "%f" writes the same. Integers are rounded by adding and taking away
// 1.5 × 2^52, in the default rounding mode (std::nearbyint is a library call on processors
// without SSE4.1). Everything else goes the exact way.
inline double six_decimal_grid_quick(double value) {
  constexpr double kShift = 6755399441055744.0;  // 1.5 × 2^52
  const double magnitude = std::fabs(value);
  if (magnitude < 524288.0) {
    const double product = magnitude * 1e6;
    const double millionths = (product + kShift) - kShift;
    if (std::fabs(product - millionths) < 0.25) {
      const double steps = (millionths * 1.048576 + kShift) - kShift;
      return std::copysign(steps * 0x1p-20, value);
    }
  }
  return six_decimal_grid(value);
}

}  // namespace basinpost::report
