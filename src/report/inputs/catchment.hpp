#pragma once

// The catchment that basinpost-report maps and exports: the project's mesh and river network,
// read with the post-processor's own readers, the outlet segment that basinpost reports (the one
// outletID names, else the first outlet), each segment's stream order and time-mean discharge,
// and the per-element time means of jointable.txt, which must hold one row per element of the
// mesh.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "geometry/model_records.hpp"
#include "geometry/river_network.hpp"
#include "summary/join_table.hpp"
#include "textio/status.hpp"

namespace basinpost::report {

// The values of jointable.txt, one vector per column of kJoinColumns (the element numbers
// included), each with one value per row.
struct JoinTableValues {
  std::size_t rows = 0;
  std::array<std::vector<double>, kJoinColumns.size()> columns;
};

struct Catchment {
  std::string project;    // the project name, the stem of the mesh and river network files
  std::string mesh_name;  // the mesh file's name as messages give it ("sh.mesh")
  std::string riv_name;   // the river network file's name ("sh.riv")
  Model_Data DS;          // the elements with their area and mean elevations, the nodes, Riv
  double totalarea = 0.0;
  bool has_mesh = false;  // the mesh was read: the elements, the nodes and totalarea hold
  JoinTableValues table;  // one row per element
  // Ok when the river network was read and each segment's FromNode and ToNode is a node of the
  // mesh; else why not (then Riv is not drawn, and no GeoPackage can be made).
  Status river;
  OutletList outlets;
  // Ok when the outlet segment is known: `chosen`, its position in Riv, chosen by outletID or,
  // without it, the first outlet segment; else why it is not.
  Status outlet;
  std::int32_t chosen = 0;
  bool chosen_by_file = false;  // outletID chose it
  // Per segment of Riv: its Strahler stream order (0 for a segment on a loop of `down`
  // references).
  std::vector<std::int32_t> stream_order;
  // Per segment of Riv: its time-mean discharge from river flux file 1, or empty when it was not
  // read; `discharge_read` then says why (ok while nothing was tried).
  std::vector<double> discharge;
  Status discharge_read;
};

// The largest wet count that jointable.txt can hold: the count is written as a C int.
inline constexpr double kMaxWetCount = 2147483647.0;

// The project in the model directory `dir`: `given` when it is not empty, else the stem of the
// one *.mesh file there. Fails saying why there is none: no mesh file, or several.
Status find_project(const std::string& dir, const std::string& given, std::string& project);

// The paths in `dir` of the files that read_catchment reads for `project`: the mesh, the river
// network, the outlet selection file and jointable.txt.
std::vector<std::string> catchment_input_paths(const std::string& dir, const std::string& project);

// Parses the text of jointable.txt (named `name` in messages): the header line of kJoinColumns,
// then rows of as many comma-separated fields, the first the row's number 1, 2, ..., the wet
// count a whole number from 0 to kMaxWetCount, the others numbers. Fails naming the line and what
// was wrong.
Status parse_join_table(std::string_view text, const std::string& name, JoinTableValues& table);

// Reads the catchment of `project` in `dir`. Fails when the mesh or jointable.txt cannot be read
// or is broken, or when jointable.txt does not hold one row per element of the mesh; when only
// jointable.txt fails, the mesh, its area and the river network are read all the same (has_mesh).
// A river network that cannot be read or does not fit the mesh, or an outlet that cannot be
// chosen, is not a failure: `river` and `outlet` say why.
Status read_catchment(const std::string& dir, const std::string& project, Catchment& catchment);

// The Strahler stream order of every segment of DS.Riv: 1 for a segment into which no other
// drains; below the meeting of two or more segments of the highest order among those draining
// into it, one more than that order; else that order. A segment drains into the one its `down`
// names (1-based, another segment of Riv); other values of `down` drain out of the network.
// Segments on a loop of references get 0.
std::vector<std::int32_t> stream_orders(const Model_Data& DS);

// Checks that every corner node of every element, and both nodes of every segment of a river
// network that was read, lie at finite plan coordinates. Fails naming the first element (or
// segment) that has a node elsewhere, the node and its coordinates.
Status check_plan_coordinates(const Catchment& catchment);

// The time mean of every segment's discharge: the first `steps` records of river flux file 1
// (the file `path`, named `name` in messages), each of `segments` values, summed in step order
// and divided by `steps` (NaN without steps). Reads the file front to back, holding one sum per
// segment. Fails when the file cannot be read or holds fewer values.
Status read_discharge_means(const std::string& path, const std::string& name, std::size_t segments,
                            std::size_t steps, std::vector<double>& means);

}  // namespace basinpost::report
