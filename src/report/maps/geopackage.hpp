#pragma once

// The catchment as a GeoPackage for GIS, written with GDAL when basinpost-report is built with
// it (an optional part of the build):
// - layer "elements": one polygon per element, its corners a, b, c as the mesh lists them; the
//   columns of jointable.txt under their header names, the element's signed plan area and its
//   mean bed and surface elevations (zmin, zmax); feature id = element number;
// - layer "river": one line string per segment from its FromNode to its ToNode, with the
//   segment's index as written, its downstream segment and its time-mean discharge; feature id =
//   the segment's number, to which `down` refers.
// The file is made in GDAL's memory file system and handed over as bytes, so that it is written
// to the disk like every other output of the report.

#include <string>
#include <string_view>
#include <vector>

#include "report/inputs/catchment.hpp"
#include "textio/status.hpp"

namespace basinpost::report {

// Whether a file that begins with `head` is a GeoPackage: an SQLite database whose application
// id is "GPKG".
bool is_geopackage(std::string_view head);

// Checks that a GeoPackage can be made in the coordinate system EPSG:`epsg` (0: the undefined
// Cartesian one): fails with one line naming --gpkg when this basinpost-report was built without
// GDAL, or naming --crs when GDAL knows no such coordinate system.
Status check_geopackage(int epsg);

// The GeoPackage of the catchment, whose river network must have been read, as the bytes of the
// file. `discharge_means` holds one value per segment (a value that is not a number is written
// as NULL, like the join table's), or is empty to leave the attribute out. The layers are in the
// coordinate system EPSG:`epsg`, or in the undefined Cartesian one when `epsg` is 0. Fails with
// GDAL's reason.
Status make_geopackage(const Catchment& catchment, const std::vector<double>& discharge_means,
                       int epsg, std::string& bytes);

}  // namespace basinpost::report
