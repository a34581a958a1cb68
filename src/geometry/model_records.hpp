#pragma once

// The records of the simulation model that the post-processor reads: one Model_Data instance
// holds the counts and the tables of elements, nodes and river segments. Tables are 0-based;
// references in the model's files are 1-based, so a reference r addresses entry r - 1. Only the
// fields that the post-processor reads or fills are declared.

#include <cstdint>
#include <vector>

namespace basinpost {

// One triangular element of the mesh.
struct element_type {
  std::int32_t index = 0;     // the element's number as written in the mesh file; not for lookup
  std::int32_t node[3] = {};  // 1-based references of the corner nodes a, b and c
  std::int32_t nabr[3] = {};  // neighbour references as written; kept, not used
  double area = 0.0;          // signed plan area: positive when a, b, c run counterclockwise
  double zmin = 0.0;          // mean bottom elevation of the corner nodes
  double zmax = 0.0;          // mean surface elevation of the corner nodes
};

// One mesh node.
struct nodes_type {
  std::int32_t index = 0;  // the node's number as written; not for lookup
  double x = 0.0;          // plan coordinates
  double y = 0.0;
  double zmin = 0.0;  // bottom elevation
  double zmax = 0.0;  // surface elevation
};

// One river segment.
struct river_segment_type {
  std::int32_t index = 0;  // the segment's number as written; not for lookup
  std::int32_t FromNode = 0;
  std::int32_t ToNode = 0;
  std::int32_t down = 0;  // downstream segment; -3 marks an outlet
  std::int32_t LeftEle = 0;
  std::int32_t RightEle = 0;
  std::int32_t shape = 0;
  std::int32_t material = 0;
  std::int32_t IC = 0;
  std::int32_t BC = 0;
  std::int32_t reservoir = 0;
};

// Tables grow with the records that are actually read; a count in a file reserves at most this many
// entries ahead, so a short file that claims billions of records costs no memory.
inline constexpr std::int32_t kReserveLimit = 1 << 16;

// The value of `down` that marks an outlet segment.
inline constexpr std::int32_t kOutletMark = -3;

struct model_data_structure {
  std::int32_t NumEle = 0;              // number of elements, from the mesh header
  std::int32_t NumNode = 0;             // number of nodes, from the mesh header
  std::int32_t NumRiv = 0;              // number of river segments, from the river network file
  std::vector<element_type> Ele;        // in mesh file order
  std::vector<nodes_type> Node;         // in mesh file order
  std::vector<river_segment_type> Riv;  // in river network file order
};
using Model_Data = model_data_structure;

}  // namespace basinpost
