#pragma once

// The catchment as a GeoPackage for GIS, written with GDAL when basinpost-report is built with
// it (an optional part of the build):
// - layer "elements": one polygon per element, its corners a, b, c as the mesh lists them; the
//   feature id column "element" holds the element number; the columns of jointable.txt under
//   their descriptive names (kJoinFields), the element's plan area (positive) and its orientation,
//   and its mean bed and surface elevations;
// - layer "river": one line string per segment from its FromNode to its ToNode; feature id
//   column "segment", the segment's number, to which `down_segment` refers; its nodes, its index
//   as written, its stream order and its time-mean discharge;
// - layer "outlets": one point per outlet segment (and for the segment whose discharge basinpost
//   reports, when that is no outlet) at its downstream end.
// Every layer has a description, and every attribute a title, its unit and a description in the
// GeoPackage's schema extension (gpkg_data_columns). The file is made in GDAL's memory file system
// and handed over as bytes, so that it is written to the disk like every other output of the
// report.

#include <string>
#include <string_view>
#include <vector>

#include "report/inputs/catchment.hpp"
#include "textio/status.hpp"

namespace basinpost::report {

// Whether a file that begins with `head` is a GeoPackage: an SQLite database whose application
// id is "GPKG".
bool is_geopackage(std::string_view head);

// Checks that a GeoPackage can be made in the coordinate system `crs` (EPSG:N, WKT or a PROJ
// string; empty: the undefined Cartesian one): fails with one line naming --gpkg when this
// basinpost-report was built without GDAL, or naming --crs when GDAL knows no such coordinate
// system. GDAL is not let read files or the network for it.
Status check_geopackage(const std::string& crs);

// The GeoPackage of the catchment, whose river network must have been read and whose nodes lie
// at finite coordinates (check_plan_coordinates), as the bytes of the file. The segments' time-mean
// discharge is the catchment's `discharge`, left out when that is empty. A value that is not a
// number is written as NULL, like the join table's. The layers are in the coordinate system
// `crs`, as for check_geopackage. Fails with GDAL's reason.
Status make_geopackage(const Catchment& catchment, const std::string& crs, std::string& bytes);

}  // namespace basinpost::report
