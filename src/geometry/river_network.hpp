#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "geometry/model_records.hpp"
#include "textio/status.hpp"
#include "textio/text_reader.hpp"

namespace basinpost {

// The outlet segments: nriv holds their 0-based positions in Riv in file order; its size is the
// model's nriver.
struct OutletList {
  std::vector<std::int32_t> nriv;
};

// Reads NumRiv and the segment records of the river network file into DS and lists the outlet
// segments (down of -3). On failure names the file `name`, the segment that broke off and why.
Status read_river_network(TextReader& riv_file, const std::string& name, Model_Data& DS,
                          OutletList& outlets);

// The outlet choice nooutlet: -1 without an outlet selection file (`outlet_file` is null), else
// the 1-based segment number it holds. Fails when the file holds no integer, when the number
// names no segment (other than -1), or when the choice falls to the first outlet segment and the
// network has none. `chosen` receives the 0-based position of the chosen segment in Riv.
// Messages name the outlet selection file `name`, or the river network file `riv_name` when the
// network lacks an outlet.
Status read_outlet_choice(TextReader* outlet_file, const std::string& name,
                          const std::string& riv_name, const Model_Data& DS,
                          const OutletList& outlets, std::int32_t& nooutlet, std::int32_t& chosen);

}  // namespace basinpost
