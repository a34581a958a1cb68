#pragma once

// The coordinate system of the NetCDF file as PROJ reads a user's definition (EPSG:N, WKT, a
// PROJ string; part of the NetCDF module): the attributes of its CF grid-mapping variable `crs`.
// Every system gets its WKT (crs_wkt, WKT 2, and spatial_ref, the older WKT that GDAL reads) and,
// when the registry names it, its code (epsg_code); the
// common map projections (transverse Mercator, and so UTM; Lambert conformal conic with two
// standard parallels; Albers equal-area; Lambert azimuthal equal-area; polar and oblique
// stereographic) and plain latitude and longitude also get their CF grid_mapping_name with its
// parameters and the ellipsoid.

#include <string>
#include <utility>
#include <vector>

#include "textio/status.hpp"

namespace basinpost::report {

struct CrsFacts {
  std::string wkt;          // WKT 2
  bool geographic = false;  // latitude and longitude, not a projection
  std::vector<std::pair<std::string, std::string>> texts;  // attributes, in order
  std::vector<std::pair<std::string, std::vector<double>>> reals;
};

// The facts of `crs`; fails when it is no coordinate system PROJ knows.
Status crs_facts(const std::string& crs, CrsFacts& facts);

}  // namespace basinpost::report
