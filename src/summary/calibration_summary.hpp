#pragma once

// calib.txt: sixteen labelled values of the model's calibration file, "[label:value]" each
// followed by a tab, in one line without a line end.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "textio/checked_writer.hpp"
#include "textio/status.hpp"
#include "textio/text_reader.hpp"

namespace basinpost {

inline constexpr int kCalibrationNumbers = 27;

// One field of calib.txt: the 1-based position of its number in the calibration file, and its
// label.
struct CalibrationLabel {
  int position;
  std::string_view label;
};

inline constexpr std::array<CalibrationLabel, 16> kCalibrationLabels = {{
    {1, "geolKsatH"},
    {2, "geolKsatV"},
    {3, "soilKsatV"},
    {4, "macKsatH"},
    {5, "macKsatV"},
    {8, "MacroporeDepth"},
    {9, "Porosity"},
    {10, "Alpha"},
    {11, "Beta"},
    {20, "Transpiration"},
    {21, "Evaporation"},
    {22, "rivRough"},
    {23, "rivKsatH"},
    {24, "rivKsatV"},
    {26, "rivDepth"},
    {27, "rivWidCoeff"},
}};

// The first 27 numbers of the calibration file, as far as it holds them.
struct CalibrationValues {
  std::array<double, kCalibrationNumbers> value{};
  int count = 0;  // how many numbers were read (up to 27)
};

// Reads up to 27 numbers; stops early at the end of the file or at text that is not a number.
// Fails only on a read error.
Status read_calibration(TextReader& calib, const std::string& name, CalibrationValues& values);

// The warning for a calibration file `name` that held fewer than 27 numbers; none otherwise.
std::optional<Warning> short_calibration_warning(const CalibrationValues& values,
                                                 const std::string& name);

// Writes the sixteen labelled fields; a label whose number the file did not hold shows nan.
void write_calibration_summary(CheckedWriter& summary, const CalibrationValues& values);

}  // namespace basinpost
