// The number scanner against the plain grammar and strtod, at every place of the input where a
// reader would try a number, each scan free to run to the end of the input.

#include <cstdint>
#include <limits>

#include "fuzz_support.hpp"
#include "textio/number_scanner.hpp"

using namespace basinpost;
using namespace basinpost_fuzz;

namespace {

void check_real_at(const char* p, const char* end) {
  const double untouched = -0.0;
  double value = untouched;
  const char* stop = scan_real(p, end, value);
  const std::size_t length = ref_real_length(p, end);
  if (length == 0) {
    FUZZ_CHECK(stop == nullptr);
    FUZZ_CHECK(same_double(value, untouched));
    return;
  }
  FUZZ_CHECK(stop != nullptr);
  FUZZ_CHECK(stop >= p && stop <= end);
  FUZZ_CHECK(static_cast<std::size_t>(stop - p) == length);
  FUZZ_CHECK(same_double(value, ref_real_value(p, length)));
}

void check_int_at(const char* p, const char* end) {
  constexpr std::int32_t kUntouched = 0x5eed;
  std::int32_t value = kUntouched;
  const char* stop = nullptr;
  const IntScan result = scan_int(p, end, value, stop);
  std::int32_t expected = 0;
  std::size_t length = 0;
  switch (ref_int(p, end, expected, length)) {
    case RefInt::not_a_number:
      FUZZ_CHECK(result == IntScan::not_a_number);
      FUZZ_CHECK(value == kUntouched);
      return;
    case RefInt::out_of_range:
      FUZZ_CHECK(result == IntScan::out_of_range);
      FUZZ_CHECK(value == kUntouched);
      break;
    case RefInt::ok:
      FUZZ_CHECK(result == IntScan::ok);
      FUZZ_CHECK(value == expected);
      break;
  }
  FUZZ_CHECK(stop >= p && stop <= end);
  FUZZ_CHECK(static_cast<std::size_t>(stop - p) == length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Bytes input = exact(data, size);
  const char* const begin = input.data();
  const char* const end = begin + input.size();
  // The empty range, then a walk as a reader makes it: at each place a number is tried; after a
  // number the walk goes on where it ended, else one character further.
  check_real_at(end, end);
  check_int_at(end, end);
  for (const char* p = begin; p < end;) {
    check_real_at(p, end);
    check_int_at(p, end);
    const std::size_t length = ref_real_length(p, end);
    p += length > 0 ? length : 1;
  }
  return 0;
}
