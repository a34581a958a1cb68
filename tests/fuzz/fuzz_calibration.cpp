// The calibration numbers against a plain reading, and calib.txt as written from them against
// snprintf's "%f". The first byte sizes the writer's buffer, so that its flushes fall anywhere
// in the line; the rest is the calibration file.

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "summary/calibration_summary.hpp"
#include "textio/fixed_format.hpp"

using namespace basinpost;
using namespace basinpost_fuzz;

namespace {

// Reads the input after its first byte twice, with read_calibration and number by number with
// RefCursor, and requires the same count and values. The values then go through a CheckedWriter
// into a memory file, which is read back and compared with a line built here from the reference
// numbers. f6 formats those, writing NaN and both zeros without a sign.
std::string f6(double value) {
  if (std::isnan(value)) return "nan";
  if (value == 0.0) return "0.000000";
  std::vector<char> text(400);
  std::snprintf(text.data(), text.size(), "%f", value);
  return text.data();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // Between 0 and 765 bytes more than the longest real needs.
  const std::size_t buffer = kRealTextMax + data[0] * 3;
  const Bytes text = exact(data + 1, size - 1);

  TextReader calib(text);
  CalibrationValues values;
  const Status status = read_calibration(calib, "sh.calib", values);
  FUZZ_CHECK(status.ok());  // memory has no read errors
  RefCursor ref(text);
  int count = 0;
  std::vector<double> expected;
  // Reading ends at the first thing that is not a number, so "1 2 x 4" counts 2.
  for (; count < kCalibrationNumbers; ++count) {
    double v = 0.0;
    if (ref.read_real(v) != Scan::ok) break;
    expected.push_back(v);
  }
  FUZZ_CHECK(values.count == count);
  for (int i = 0; i < count; ++i)
    FUZZ_CHECK(same_double(values.value[static_cast<std::size_t>(i)],
                           expected[static_cast<std::size_t>(i)]));

  const int fd = memory_file({});
  if (fd < 0) return 0;
  {
    // The descriptor must outlive the writer's close, as it is rewound and read below.
    CheckedWriter summary(fd, "calib.txt", false, buffer);
    write_calibration_summary(summary, values);
    FUZZ_CHECK(summary.close().ok());
  }
  std::string written;
  ::lseek(fd, 0, SEEK_SET);
  char part[4096];
  for (ssize_t n; (n = ::read(fd, part, sizeof part)) > 0;)
    written.append(part, static_cast<std::size_t>(n));
  ::close(fd);

  static const struct {
    // Positions count from 1; numbers 6, 7, 12 to 19 and 25 are read but have no label in the
    // line.
    int position;
    const char* label;
  } kLabels[] = {{1, "geolKsatH"}, {2, "geolKsatV"},      {3, "soilKsatV"},    {4, "macKsatH"},
                 {5, "macKsatV"},  {8, "MacroporeDepth"}, {9, "Porosity"},     {10, "Alpha"},
                 {11, "Beta"},     {20, "Transpiration"}, {21, "Evaporation"}, {22, "rivRough"},
                 {23, "rivKsatH"}, {24, "rivKsatV"},      {26, "rivDepth"},    {27, "rivWidCoeff"}};
  std::string line;
  for (const auto& l : kLabels) {
    // A label past the last number read still appears: with four numbers, position 5 gives
    // "[macKsatV:nan]".
    const double v =
        l.position <= count ? expected[static_cast<std::size_t>(l.position - 1)] : std::nan("");
    // A tab follows every entry, the last included, and no newline ends the line.
    line += std::string("[") + l.label + ":" + f6(v) + "]\t";
  }
  FUZZ_CHECK(written == line);
  return 0;
}
