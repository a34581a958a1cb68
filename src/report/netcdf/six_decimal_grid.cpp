#include "report/netcdf/six_decimal_grid.hpp"

#include <cmath>
#include <cstdint>

#include "textio/fixed_format.hpp"

namespace basinpost::report {

namespace {

// Below this magnitude (2^19) |value| × 10^6 is formed with an error far below a quarter, so a
// product within a quarter of an integer rounds, as "%f" rounds, to that integer.
constexpr double kQuickLimit = 524288.0;

// `x` (at least 0, below 2^51) rounded to the nearest integer, ties to even: adding and taking
// away 1.5 × 2^52 leaves no bits below the units, in the default rounding mode. (std::nearbyint
// is a library call on processors without SSE4.1.)
double nearest_integer(double x) {
  constexpr double kShift = 6755399441055744.0;  // 1.5 × 2^52
  return (x + kShift) - kShift;
}

// The millionths of |value|, as "%f" rounds them; |value| below kGridLimit.
std::uint64_t millionths_of(double magnitude) {
  if (magnitude < kQuickLimit) {
    const double product = magnitude * 1e6;
    const double nearest = nearest_integer(product);
    if (std::fabs(product - nearest) < 0.25) return static_cast<std::uint64_t>(nearest);
  }
  return magnitude_millionths(magnitude);
}

// The integer nearest k × 2^20 / 10^6 (within one half and a little, which is all that is
// needed: the multiple of 2^-20 then lies within 4.8e-7 of k millionths, inside the half
// millionth around them that "%f" writes as k).
std::uint64_t grid_steps(std::uint64_t k) {
  // k × 2^14 is exact in a double below 2^53; 2^20 / 10^6 = 2^14 / 5^6.
  if (k < (std::uint64_t{1} << 39)) {
    return static_cast<std::uint64_t>(nearest_integer(static_cast<double>(k << 14) / 15625.0));
  }
  const std::uint64_t whole = k / 1000000, part = k % 1000000;
  return (whole << 20) + (part * 1048576 + 500000) / 1000000;
}

}  // namespace

double six_decimal_grid(double value) {
  const double magnitude = std::fabs(value);
  if (!(magnitude < kGridLimit)) return value;
  const std::uint64_t steps = grid_steps(millionths_of(magnitude));
  // Below 2^53, so exact.
  return std::copysign(static_cast<double>(steps) * 0x1p-20, value);
}

}  // namespace basinpost::report
