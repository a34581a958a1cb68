#pragma once

// The whole run as one NetCDF-4 file for the field's tools (--netcdf FILE): the mesh and the
// river network as UGRID topologies, the report files' steps as the CF time coordinate and their
// basin series, the join table's time means per element, and every value of the twelve model
// output files per element and per segment and step (netcdf_layout.hpp). The model output files
// are read once, with the post-processor's own step source, a block of steps at a time, which
// the NetCDF module compresses and writes while the next block is read.
//
// The module is built with netCDF-C when basinpost-report is built with it (an optional part of
// the build, like GDAL); without it --netcdf says that it is not built in.

#include <string>
#include <string_view>
#include <vector>

#include "report/inputs/catchment.hpp"
#include "report/inputs/report_inputs.hpp"
#include "textio/status.hpp"

namespace basinpost::report {

// Whether a file that begins with `head` is a NetCDF-4 file: an HDF5 file, whose signature
// opens it.
bool is_netcdf4(std::string_view head);

// Checks that a NetCDF file can be written in the coordinate system `crs` (EPSG:N, WKT, a PROJ
// string; empty: none): fails with one line naming --netcdf when this basinpost-report was built
// without netCDF or cannot load its module, or naming --crs when PROJ knows no such system.
Status check_netcdf(const std::string& crs);

// The paths in `dir` of the twelve model output files of `project`, which the NetCDF file reads.
std::vector<std::string> netcdf_input_paths(const std::string& dir, const std::string& project);

// What the NetCDF file is made of besides the model output files.
struct NetcdfRun {
  std::string dir;                       // the model directory
  const Catchment* catchment = nullptr;  // read, with its river network
  const ReportInputs* inputs = nullptr;  // the report files' steps and obs
  std::string crs;                       // --crs, or empty
  unsigned threads = 0;                  // the threads that read and compress; 0: every core
};

// Writes the NetCDF file of `run` to `path`, named `label` in messages. Reads the model output
// files of the catchment's project, as many steps as the report files hold; fails when one
// cannot be read, holds fewer complete steps, or the file cannot be written.
Status write_netcdf(const NetcdfRun& run, const std::string& path, const std::string& label);

}  // namespace basinpost::report
