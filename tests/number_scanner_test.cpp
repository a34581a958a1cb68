// The number scanner against the C library: every conversion must equal strtod's, and the scan
// must stop exactly where "%lf" and "%d" stop.

#include "textio/number_scanner.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace basinpost {
namespace {

// Scans `text` from an exact-size buffer, so that a read past its end is an overread.
struct RealResult {
  bool found;
  double value;
  // Zero when nothing was found, so a caller tells failure by `found` and not by this count.
  std::size_t used;
};
// Copies the characters without a terminating NUL, so the scanner can rely only on the end
// pointer. For an empty text begin and end are equal.
RealResult scan(const std::string& text) {
  std::vector<char> bytes(text.begin(), text.end());
  // A marker that no case scans to: if it is still there after a failed scan, the scanner did not
  // write to its output.
  double value = -12345.0;
  const char* stop = scan_real(bytes.data(), bytes.data() + bytes.size(), value);
  return {stop != nullptr, value, stop ? static_cast<std::size_t>(stop - bytes.data()) : 0};
}

// Compares bit patterns because == holds 0.0 and -0.0 equal, and the cases "-0" and "-1e-400" must
// keep their sign.
bool same_double(double a, double b) {
  // NaNs count as equal whatever their sign or payload, so "-NaN" and "nan(123)" need only give
  // some NaN.
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(ScanReal, AgreesWithStrtodOnHardCases) {
  // Text, then how many characters "%lf" takes.
  const std::vector<std::pair<std::string, std::size_t>> cases = {
      {"0", 1},
      {"-0", 2},
      {"+1.5", 4},
      {"0.123456", 8},
      {"-12.500000", 10},
      {".5", 2},
      {"5.", 2},
      {"1e5", 3},
      {"1E-5", 4},
      {"1.5e+300", 8},
      {"2.2250738585072011e-308", 23},  // near the smallest normal
      {"2.4703282292062327e-324", 23},  // below half the smallest subnormal: rounds to 0
      {"2.4703282292062328e-324", 23},  // just above half: the smallest subnormal
      {"4.9406564584124654e-324", 23},
      {"1.7976931348623157e308", 22},
      {"1.7976931348623159e308", 22},  // rounds to infinity
      {"1e400", 5},
      {"-1e400", 6},
      {"1e-400", 6},
      {"-1e-400", 7},
      {"9007199254740993", 16},  // 2^53 + 1: a tie, to even
      {"9007199254740992.5", 18},
      {"123456789012345678901234567890", 30},
      {"0.000000000000000000000000000001", 32},
      {"3.141592653589793238462643383279", 32},
      {"1e22", 4},
      {"1e23", 4},
      {"4.35679e-10", 11},
      {"123456.789e-22", 14},
      {"0.1", 3},
      {"00000000000000000000000000001.5", 31},
      {"inf", 3},
      {"-INF", 4},
      {"Infinity", 8},
      {"+iNfInItY", 9},
      {"nan", 3},
      {"-NaN", 4},
      {"nan(123)", 8},
      {"1.5abc", 3},  // the number ends where the word begins
      {"1e", 1},      // an exponent needs a digit
      {"1e+", 1},
      {"2.5E-x", 3},
      {"12,5", 2},
      {"7\t8", 1},
      {"infinit", 3},
      {"0x1p3", 1},  // decimal only
  };
  for (const auto& [text, used] : cases) {
    SCOPED_TRACE(text);
    const RealResult r = scan(text);
    ASSERT_TRUE(r.found);
    EXPECT_EQ(r.used, used);
    // strtod gets only the characters the scan should take, since on the whole text it may read
    // further: it takes "0x1p3" as hexadecimal 8, while the scan must stop after "0" and give 0.
    const std::string taken = text.substr(0, used);
    EXPECT_TRUE(same_double(r.value, std::strtod(taken.c_str(), nullptr)))
        << r.value << " vs " << std::strtod(taken.c_str(), nullptr);
  }
}

// Unlike strtod, the scanner skips no leading blanks: " 1" is refused, so its caller has to step
// over them first. The one-character NUL string is a different case from the empty one, as the
// length comes from the buffer and not from a terminator.
TEST(ScanReal, RejectsTextThatIsNotANumber) {
  for (const std::string& text :
       std::vector<std::string>{"", "-", "+", ".", "-.", "+.e5", "e5", "abc", "in", "na", "--1",
                                "+-1", "\x01", std::string(1, '\0'), " 1"}) {
    SCOPED_TRACE(text);
    const RealResult r = scan(text);
    EXPECT_FALSE(r.found);
    EXPECT_EQ(r.value, -12345.0) << "a failed scan must store nothing";
  }
}

TEST(ScanReal, AgreesWithStrtodOnRandomDecimals) {
  // The fixed seed gives the same decimals on every run, so a failing text can be reproduced.
  std::mt19937_64 random(20261218);
  char text[64];
  for (int i = 0; i < 200000; ++i) {
    // Up to 17 digits, which goes beyond 2^53 (16 digits), so many of these integers have no exact
    // double and the rounding is put to the test.
    const std::uint64_t digits = random() % 100000000000000000ULL;
    const int decimals = static_cast<int>(random() % 20);
    // The cast comes before the subtraction: in unsigned arithmetic a remainder below 30 would
    // wrap round instead of giving an exponent from -30 to 29.
    const int exponent = static_cast<int>(random() % 60) - 30;
    const char* sign = random() % 2 ? "-" : "";
    int n = 0;
    switch (i % 3) {
      case 0:  // model output as "%lf" writes it
        n = std::snprintf(text, sizeof text, "%s%.6f", sign,
                          static_cast<double>(digits % 100000000) / 1000.0);
        break;
      case 1:  // a digit string with a point somewhere
        n = std::snprintf(text, sizeof text, "%s%llu", sign,
                          static_cast<unsigned long long>(digits));
        // Places the point only if more than one character stays before it, so a sign is always
        // followed by a digit; otherwise the text stays an integer. Zero decimals leave a trailing
        // point, as in "1234.".
        if (decimals < n - 1) {
          // Moves the last digits and the terminating NUL one place right to make room. For
          // "-1234" with 2 decimals, n is 5: "34" and the NUL move from index 3 to 4, the point
          // goes in at 3, and "-12.34" has length 6.
          std::memmove(text + n - decimals + 1, text + n - decimals,
                       static_cast<std::size_t>(decimals) + 1);
          text[n - decimals] = '.';
          ++n;
        }
        break;
      default:  // scientific notation
        n = std::snprintf(text, sizeof text, "%s%llue%d", sign,
                          static_cast<unsigned long long>(digits), exponent);
        break;
    }
    // Built from the tracked length, so n has to count an inserted point or the last digit would
    // be cut off.
    const std::string s(text, static_cast<std::size_t>(n));
    const RealResult r = scan(s);
    ASSERT_TRUE(r.found) << s;
    ASSERT_EQ(r.used, s.size()) << s;
    // strtod can read the buffer itself here, because the check above has shown that the scan took
    // the whole text.
    ASSERT_TRUE(same_double(r.value, std::strtod(text, nullptr))) << s;
  }
}

TEST(ScanInt, ReadsWhatPercentDReads) {
  struct Case {
    std::string text;
    IntScan result;
    // Compared only when the result is ok; the zeros in the other rows are placeholders.
    std::int32_t value;
    // An out-of-range number still counts all its digits, 23 for the longest row, so the scan has
    // to run on to the end of the number after it overflows.
    std::size_t used;
  };
  const std::vector<Case> cases = {
      {"17", IntScan::ok, 17, 2},
      {"-3", IntScan::ok, -3, 2},
      {"+42 ", IntScan::ok, 42, 3},
      {"2147483647", IntScan::ok, 2147483647, 10},
      {"-2147483648", IntScan::ok, -2147483647 - 1, 11},
      {"2147483648", IntScan::out_of_range, 0, 10},
      {"-2147483649", IntScan::out_of_range, 0, 11},
      {"99999999999999999999999", IntScan::out_of_range, 0, 23},
      {"12.5", IntScan::ok, 12, 2},  // the point starts the next field
      {"7e3", IntScan::ok, 7, 1},
      {"x1", IntScan::not_a_number, 0, 0},
      {"-", IntScan::not_a_number, 0, 0},
      {"+-1", IntScan::not_a_number, 0, 0},
      {"", IntScan::not_a_number, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<char> bytes(c.text.begin(), c.text.end());
    std::int32_t value = 0;
    const char* stop = nullptr;
    EXPECT_EQ(scan_int(bytes.data(), bytes.data() + bytes.size(), value, stop), c.result);
    if (c.result == IntScan::ok) {
      EXPECT_EQ(value, c.value);
    }
    // The stop position is checked for ok and out_of_range alike, but not for not_a_number, where
    // nothing is required of it.
    if (c.result != IntScan::not_a_number) {
      EXPECT_EQ(stop - bytes.data(), static_cast<std::ptrdiff_t>(c.used));
    }
  }
}

}  // namespace
}  // namespace basinpost
