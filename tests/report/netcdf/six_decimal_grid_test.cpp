// The six-decimal grid of the NetCDF series: whatever the value, "%f" must write the value kept
// exactly as it writes the model's value, and below 2^33 the value kept must be a multiple of
// 2^-20 (which is what lets the series compress). The C library's "%f" is the reference, on a
// table of hard values and on many drawn ones, through the quick inline way and the exact one.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "report/netcdf/six_decimal_grid.hpp"

namespace {

using basinpost::report::kGridLimit;
using basinpost::report::six_decimal_grid;
using basinpost::report::six_decimal_grid_quick;

std::string printf_f(double value) {
  char text[400];
  std::snprintf(text, sizeof text, "%f", value);
  return text;
}

// Checks one value through both ways; returns false after the first failure.
bool kept_exactly(double value) {
  for (int quick = 0; quick < 2; ++quick) {
    const double kept = quick ? six_decimal_grid_quick(value) : six_decimal_grid(value);
    const std::string way = quick ? "quick" : "exact";
    if (printf_f(kept) != printf_f(value)) {
      ADD_FAILURE() << way << ": " << printf_f(value) << " (" << std::hexfloat << value
                    << ") kept as " << printf_f(kept);
      return false;
    }
    if (std::fabs(value) < kGridLimit && std::ldexp(kept, 20) != std::trunc(std::ldexp(kept, 20))) {
      ADD_FAILURE() << way << ": " << printf_f(value) << " kept as " << std::hexfloat << kept
                    << ", no multiple of 2^-20";
      return false;
    }
    if (std::signbit(kept) != std::signbit(value)) {
      ADD_FAILURE() << way << ": the sign of " << printf_f(value) << " is lost";
      return false;
    }
  }
  return true;
}

TEST(SixDecimalGrid, HardValuesAreWrittenAsTheModelWroteThem) {
  const double inf = std::numeric_limits<double>::infinity();
  const double cases[] = {
      0.0, -0.0, 1.0, -1.0, 2.261186, -0.112558, 0.000001, -0.000001, 0.0000004, -0.0000004,
      0.0000005, -0.0000005, 0.0000015, 0.0000025, 0.9999995, 1.0000005, 0.1234565, 2.5e-7,
      // Where a millionth's ends sit closest to a multiple of 2^-20.
      122.0703125, 122.07031, 122.070313, 0.476837158203125, 0.000000476837,
      // The edges of the quick way, and of the grid itself.
      524287.999999, 524288.0, 524288.000001, -524288.000001, 1e6 + 0.5e-6, 123456789.123456,
      -987654321.000001, 8589934591.999999, 8589934592.0, -8589934592.0, 12345678901.5, 1e15, 1e300,
      std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::min(),
      std::numeric_limits<double>::max(), inf, -inf};
  for (double value : cases) {
    SCOPED_TRACE(printf_f(value));
    kept_exactly(value);
  }
  EXPECT_TRUE(std::isnan(six_decimal_grid(std::nan(""))));
  EXPECT_TRUE(std::isnan(six_decimal_grid_quick(-std::nan(""))));
  // A value beyond the grid is kept as it is.
  EXPECT_EQ(six_decimal_grid(12345678901.123457), 12345678901.123457);
}

TEST(SixDecimalGrid, DrawnValuesAreWrittenAsTheModelWroteThem) {
  std::mt19937_64 draw(20041231);
  // Six-decimal texts of every magnitude, as the model writes them, read as strtod reads them.
  for (int i = 0; i < 200000; ++i) {
    const int digits = 1 + static_cast<int>(draw() % 16);
    const auto scale = static_cast<std::uint64_t>(std::pow(10.0, digits));
    const std::uint64_t millionths = draw() % scale;
    char text[64];
    std::snprintf(text, sizeof text, "%s%llu.%06llu", draw() % 2 ? "-" : "",
                  static_cast<unsigned long long>(millionths / 1000000),
                  static_cast<unsigned long long>(millionths % 1000000));
    if (!kept_exactly(std::strtod(text, nullptr))) {
      ADD_FAILURE() << "from the text " << text;
      break;
    }
  }
  // Any double at all, by its bits, and values with more decimals than six.
  for (int i = 0; i < 200000; ++i) {
    double value = 0.0;
    const std::uint64_t bits = draw();
    std::memcpy(&value, &bits, sizeof value);
    if (std::isnan(value)) continue;
    if (!kept_exactly(value)) break;
    if (!kept_exactly(
            std::ldexp(static_cast<double>(draw() >> 11), -40 + static_cast<int>(draw() % 60))))
      break;
  }
}

}  // namespace
