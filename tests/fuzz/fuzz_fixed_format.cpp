// The "%f" writer against snprintf, on every 8-byte group of the input taken as a double, on
// every number the input holds as text, and the "%0Nd" writer on its 8-byte groups as integers.

#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_support.hpp"
#include "textio/fixed_format.hpp"
#include "textio/number_scanner.hpp"

using namespace basinpost;
using namespace basinpost_fuzz;

namespace {

void check_real(double value) {
  std::vector<char> out(kRealTextMax);  // exactly the room the writer asks for
  const char* end = format_real(out.data(), value);
  FUZZ_CHECK(end > out.data() && end <= out.data() + out.size());
  const std::string text(out.data(), static_cast<std::size_t>(end - out.data()));
  std::string expected;
  if (std::isnan(value)) {
    expected = "nan";
  } else if (value == 0.0) {
    expected = "0.000000";
  } else {
    std::vector<char> reference(400);
    std::snprintf(reference.data(), reference.size(), "%f", value);
    expected = reference.data();
  }
  FUZZ_CHECK(text == expected);
}

void check_int(std::int64_t value, int width) {
  std::vector<char> out(static_cast<std::size_t>(width > 21 ? width : 21));
  const char* end = format_int(out.data(), value, width);
  FUZZ_CHECK(end > out.data() && end <= out.data() + out.size());
  char reference[64];
  std::snprintf(reference, sizeof reference, "%0*" PRId64, width, value);
  FUZZ_CHECK(std::string(out.data(), static_cast<std::size_t>(end - out.data())) == reference);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (std::size_t at = 0; at + 8 <= size; at += 8) {
    double real = 0.0;
    std::memcpy(&real, data + at, sizeof real);
    check_real(real);
    std::int64_t integer = 0;
    std::memcpy(&integer, data + at, sizeof integer);
    check_int(integer, data[at] % 32);
  }
  // Decimal text gives the values near ties and carries that random bits rarely hit.
  const Bytes input = exact(data, size);
  const char* const end = input.data() + input.size();
  for (const char* p = input.data(); p < end;) {
    double value = 0.0;
    const char* stop = scan_real(p, end, value);
    if (stop == nullptr) {
      ++p;
      continue;
    }
    check_real(value);
    check_real(std::nextafter(value, 0.0));
    check_real(std::nextafter(value, value * 2));
    p = stop;
  }
  return 0;
}
