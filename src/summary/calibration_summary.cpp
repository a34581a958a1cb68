#include "summary/calibration_summary.hpp"

#include <cmath>

namespace basinpost {

namespace {

struct Label {
  int position;  // 1-based position in the calibration file
  const char* text;
};

constexpr Label kLabels[] = {
    {1, "[geolKsatH:"}, {2, "[geolKsatV:"},      {3, "[soilKsatV:"},    {4, "[macKsatH:"},
    {5, "[macKsatV:"},  {8, "[MacroporeDepth:"}, {9, "[Porosity:"},     {10, "[Alpha:"},
    {11, "[Beta:"},     {20, "[Transpiration:"}, {21, "[Evaporation:"}, {22, "[rivRough:"},
    {23, "[rivKsatH:"}, {24, "[rivKsatV:"},      {26, "[rivDepth:"},    {27, "[rivWidCoeff:"}};

}  // namespace

Status read_calibration(TextReader& calib, const std::string& name, CalibrationValues& values) {
  values.count = 0;
  while (values.count < kCalibrationNumbers) {
    const Scan result = calib.read_real(values.value[static_cast<std::size_t>(values.count)]);
    if (result == Scan::read_error)
      return Status::failure(name + ": " + describe_scan(result, calib));
    if (result != Scan::ok) break;
    ++values.count;
  }
  return Status();
}

void write_calibration_summary(CheckedWriter& summary, const CalibrationValues& values) {
  for (const Label& label : kLabels) {
    summary.put(label.text);
    summary.put_real(label.position <= values.count
                         ? values.value[static_cast<std::size_t>(label.position - 1)]
                         : std::nan(""));
    summary.put("]\t");
  }
}

}  // namespace basinpost
