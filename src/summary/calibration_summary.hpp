#pragma once

// calib.txt: sixteen labelled values of the model's calibration file, "[label:value]" each
// followed by a tab, in one line without a line end.

#include <array>
#include <string>

#include "textio/checked_writer.hpp"
#include "textio/text_reader.hpp"

namespace basinpost {

inline constexpr int kCalibrationNumbers = 27;

// The first 27 numbers of the calibration file, as far as it holds them.
struct CalibrationValues {
  std::array<double, kCalibrationNumbers> value{};
  int count = 0;  // how many numbers were read (up to 27)
};

// Reads up to 27 numbers; stops early at the end of the file or at text that is not a number.
// Fails only on a read error.
Status read_calibration(TextReader& calib, const std::string& name, CalibrationValues& values);

// Writes the sixteen labelled fields; a label whose number the file did not hold shows nan.
void write_calibration_summary(CheckedWriter& summary, const CalibrationValues& values);

}  // namespace basinpost
