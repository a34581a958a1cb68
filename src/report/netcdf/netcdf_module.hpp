#pragma once

// The NetCDF writer is built with netCDF-C and HDF5 into a module of its own,
// basinpost-report-netcdf.so, and loaded (report/modules/report_module.hpp) only when a run asks
// for a NetCDF file, so that the other runs do not load HDF5. The module and the program come from
// one build; `kNetcdfModuleVersion` tells a module of another build apart.

#include <array>
#include <cstddef>
#include <memory>
#include <string>

#include "report/netcdf/netcdf_layout.hpp"
#include "textio/status.hpp"

namespace basinpost::report {

inline constexpr int kNetcdfModuleVersion = 1;

// The file name of the module.
inline constexpr const char* kNetcdfModuleName = "basinpost-report-netcdf.so";

// Where the steps of the series go once the file is defined. Steps come in blocks of
// ChunkShape::steps steps (the last block may be shorter): the caller asks for the room of a
// block, fills it and puts it; the writer compresses and writes each block in the background
// while the next is filled.
class NetcdfSeriesSink {
 public:
  virtual ~NetcdfSeriesSink() = default;

  // The room of the next block: for each series of kSeriesVariables, ChunkShape::steps rows of
  // its width (the faces or the edges), row after row. Waits until that room is free; fails when
  // writing an earlier block failed.
  virtual Status next_block(std::array<double*, kSeries>& rows) = 0;
  // The first `steps` rows of the room are filled.
  virtual void put_block(std::size_t steps) = 0;
  // Waits until every block is written and closes the file; fails naming what failed (a full
  // disk: "LABEL: write error: No space left on device").
  virtual Status finish() = 0;
};

// What the module offers, after the version, which every module's table begins with.
struct NetcdfModule {
  int version;
  // Creates the file `path` (named `label` in messages), defines every variable, writes all but
  // the series and gives the sink of the series, which compresses with `threads` threads.
  Status (*open)(const std::string& path, const std::string& label, const NetcdfContents& contents,
                 unsigned threads, std::unique_ptr<NetcdfSeriesSink>& sink);
  // The coordinate system `crs` (EPSG:N, WKT, a PROJ string) as WKT, or why it cannot be had.
  Status (*crs_wkt)(const std::string& crs, std::string& wkt);
};

}  // namespace basinpost::report

// The module's one entry: its NetcdfModule.
extern "C" const void* basinpost_report_netcdf_module();
