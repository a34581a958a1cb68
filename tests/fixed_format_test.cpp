// The "%f" writer against the C library's printf, and the integer writer against "%0Nd".

#include "textio/fixed_format.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace basinpost {
namespace {

// Compares real_text with snprintf's "%f", on a list of hard values and on pseudo-random ones, and
// format_int with "%0*lld" on pairs of value and width. printf_text gives the reference for the
// reals. Zeros, NaN and the infinities have their expected text spelled out in a test of their
// own, since a negated zero and a NaN need not come out as printf writes them.
std::string printf_text(double v) {
  // The largest double takes 309 digits, and with a sign, the point, six decimals and the
  // terminator 318 characters.
  char out[400];
  std::snprintf(out, sizeof out, "%f", v);
  return out;
}

TEST(FormatReal, MatchesPrintfOnHardValues) {
  // Rounding may carry through every digit or stop just short: 1.9999996 becomes 2.000000, while
  // 0.99999949999 stays 0.999999.
  const double cases[] = {1.0,
                          -1.0,
                          0.5,
                          0.0000005,
                          0.0000015,
                          0.0000025,
                          0.9999995,
                          0.99999949999,
                          1.9999996,
                          123456.7890125,
                          -0.0000004,
                          0.0000002,
                          1e-7,
                          -1e-9,
                          2.5e-7,
                          1e15,
                          1e16 + 2,
                          1.7976931348623157e308,
                          -1e300,
                          4.9406564584124654e-324,
                          1234567890.123456789,
                          0.1,
                          0.3,
                          2.675,
                          1.0000005,
                          999999.9999995};
  for (double v : cases) {
    SCOPED_TRACE(printf_text(v));
    EXPECT_EQ(real_text(v), printf_text(v));
  }
}

TEST(FormatReal, WritesZerosAndSpecialValuesByTheModelConvention) {
  EXPECT_EQ(real_text(0.0), "0.000000");
  EXPECT_EQ(real_text(-0.0), "0.000000");    // a negated zero sum carries no sign
  EXPECT_EQ(real_text(-1e-9), "-0.000000");  // a tiny negative value keeps its sign, as printf does
  EXPECT_EQ(real_text(std::numeric_limits<double>::quiet_NaN()), "nan");
  EXPECT_EQ(real_text(-std::numeric_limits<double>::quiet_NaN()), "nan");
  EXPECT_EQ(real_text(std::numeric_limits<double>::infinity()), "inf");
  EXPECT_EQ(real_text(-std::numeric_limits<double>::infinity()), "-inf");
}

TEST(FormatReal, MatchesPrintfOnRandomValues) {
  // The fixed seed brings a failing value up again when the same binary is rerun.
  std::mt19937_64 random(7);
  for (int i = 0; i < 300000; ++i) {
    double v;
    // Odd rounds draw k below 2000000000 and take (k + 0.5) / 1e6: k = 1234567 gives about
    // 1.2345675, midway between two six-decimal texts.
    if (i % 2 == 0) {
      // Any bit pattern: every magnitude, subnormals included.
      const std::uint64_t bits = random();
      std::memcpy(&v, &bits, sizeof v);
      // Left out because printf may sign a NaN or a zero where real_text does not.
      if (!std::isfinite(v) || v == 0.0) continue;
    } else {
      // Values near six-decimal rounding boundaries.
      v = (static_cast<double>(random() % 2000000000) + 0.5) / 1e6 * (random() % 2 ? 1 : -1);
    }
    ASSERT_EQ(real_text(v), printf_text(v));
  }
}

TEST(FormatInt, PadsLikePercentZeroNd) {
  // The width is a minimum that counts the sign: -4 at width 4 is "-004", while 12345 at width 4
  // keeps all its digits.
  const struct {
    std::int64_t value;
    int width;
  } cases[] = {{2004, 4}, {5, 4},     {0, 2}, {7, 2},  {12, 2},        {-4, 4},
               {-12, 2},  {12345, 4}, {0, 0}, {-1, 0}, {INT64_MIN, 4}, {INT64_MAX, 2}};
  for (const auto& c : cases) {
    char expected[64];
    std::snprintf(expected, sizeof expected, "%0*lld", c.width, static_cast<long long>(c.value));
    char out[64];
    // format_int returns the end of its text, so the string is built from two pointers and needs
    // no terminator.
    EXPECT_EQ(std::string(out, format_int(out, c.value, c.width)), expected);
  }
}

}  // namespace
}  // namespace basinpost
