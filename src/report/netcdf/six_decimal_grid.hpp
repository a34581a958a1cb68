#pragma once

// How the series of the NetCDF file keep the model's six-decimal values exactly and yet compress
// well. The model writes every value with six decimals, so a value is known only to a millionth;
// of all the doubles that "%f" writes as the same text, the file stores the one that is a
// multiple of 2^-20 (a little under a millionth), the nearest to the six-decimal value. Such a
// double has its lowest 52 - 20 - log2(|value|) significand bits zero, which shuffle and deflate
// squeeze away, and any reader gets a plain float64 back that "%f" writes as the model's text.

namespace basinpost::report {

// Values of this magnitude and beyond have no bits below 2^-20 to spare; they are kept as they
// are, and so are infinities and values that are not numbers.
inline constexpr double kGridLimit = 8589934592.0;  // 2^33

// The multiple of 2^-20 nearest the six-decimal value that "%f" writes for `value`, with the sign
// of `value` (a negative value that "%f" writes as -0.000000 gives -0.0); `value` itself when its
// magnitude is kGridLimit or more, or it is not finite. "%f" writes the result exactly as it
// writes `value`.
double six_decimal_grid(double value);

}  // namespace basinpost::report
