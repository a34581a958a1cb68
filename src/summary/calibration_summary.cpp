/*
 * Reads the leading numbers of a calibration file into a fixed array and prints selected ones with
 * their labels. The count set while reading links the functions: it decides whether a warning is
 * due and which labels have a number to show.
 */
#include "summary/calibration_summary.hpp"

#include <cmath>

namespace basinpost {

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

std::optional<Warning> short_calibration_warning(const CalibrationValues& values,
                                                 const std::string& name) {
  if (values.count >= kCalibrationNumbers) return std::nullopt;
  return Warning{"warning: " + name + " holds " + std::to_string(values.count) +
                 " numbers, not 27; labels beyond them are written as nan"};
}

void write_calibration_summary(CheckedWriter& summary, const CalibrationValues& values) {
  for (const CalibrationLabel& field : kCalibrationLabels) {
    summary.put('[');
    summary.put(field.label);
    summary.put(':');
    // Positions are 1-based: with a count of 20, position 20 prints value[19], and position 21
    // prints nan rather than an element this reading never filled.
    summary.put_real(field.position <= values.count
                         ? values.value[static_cast<std::size_t>(field.position - 1)]
                         : std::nan(""));
    summary.put("]\t");
  }
}

}  // namespace basinpost
