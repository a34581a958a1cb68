#pragma once

// The GeoPackage writer is built with GDAL into a module of its own, basinpost-report-gdal.so,
// and loaded (report/modules/report_module.hpp) only when a run asks for a GeoPackage: GDAL
// brings about a hundred shared libraries, whose loading would add a tenth of a second and 30 MB
// to every run of basinpost-report. The module and the program come from one build;
// `kGeopackageModuleVersion` tells a module of another build apart.

#include <string>
#include <vector>

#include "report/inputs/catchment.hpp"
#include "textio/status.hpp"

namespace basinpost::report {

inline constexpr int kGeopackageModuleVersion = 2;

// The file name of the module.
inline constexpr const char* kGeopackageModuleName = "basinpost-report-gdal.so";

// What the module offers: check_geopackage and make_geopackage of geopackage.hpp, after the
// version, which every module's table begins with.
struct GeopackageModule {
  int version;
  Status (*check)(const std::string& crs);
  Status (*make)(const Catchment& catchment, const std::string& crs, std::string& bytes);
};

}  // namespace basinpost::report

// The module's one entry: its GeopackageModule.
extern "C" const void* basinpost_report_geopackage_module();
