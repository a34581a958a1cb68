#pragma once

#include <string>

#include "geometry/model_records.hpp"
#include "textio/status.hpp"
#include "textio/text_reader.hpp"

namespace basinpost {

// Reads the mesh header, the element records and the node records into DS. Counts are trusted
// only as far as records actually follow. On failure names the file `name`, the record that broke
// off and why (the file ends early, a word where a number belongs, a negative count, an integer
// outside 32 bits, a node reference outside 1 to NumNode).
Status read_mesh(TextReader& mesh_file, const std::string& name, Model_Data& DS);

// Gives every element its signed area and mean elevations from its three corner nodes and
// returns totalarea, the sum of the signed areas in element order. Needs valid node references.
double compute_element_geometry(Model_Data& DS);

}  // namespace basinpost
