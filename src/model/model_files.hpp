#pragma once

// The files of a model run that the post-processor and the report command share.

#include <array>
#include <string>
#include <string_view>

namespace basinpost {

// ---- The run's files ----------------------------------------------------------------------
// The model's files are named by the project name followed by a fixed suffix; the start date,
// observation and outlet selection files and every output file have fixed names in the working
// directory.

inline constexpr int kElementFiles = 6;  // groundwater, unsat, et0, et1, et2, recharge
inline constexpr int kRiverFiles = 6;    // river flux files 1 to 6
inline constexpr int kModelOutputFiles = kElementFiles + kRiverFiles;

// Suffixes of the twelve model output files, in reading order: element output files j = 0 to 5,
// then river flux files f = 1 to 6.
inline constexpr std::array<std::string_view, kModelOutputFiles> kModelOutputSuffixes = {
    ".GW.txt",      ".unsat.txt",   ".et0.txt",     ".et1.txt",     ".et2.txt",     ".Rech.txt",
    ".rivFlx1.txt", ".rivFlx2.txt", ".rivFlx3.txt", ".rivFlx4.txt", ".rivFlx5.txt", ".rivFlx6.txt"};

inline constexpr std::string_view kMeshSuffix = ".mesh";
inline constexpr std::string_view kRiverSuffix = ".riv";
inline constexpr std::string_view kCalibrationSuffix = ".calib";
inline constexpr std::string_view kParameterSuffix = ".para";

inline constexpr const char* kStartDateFile = "start.txt";
inline constexpr const char* kObservationFile = "obs";
inline constexpr const char* kOutletFile = "outletID";

// The project name immediately followed by the suffix ("sh" and ".mesh" give "sh.mesh").
std::string project_file_name(const std::string& project, std::string_view suffix);

}  // namespace basinpost
