/*
 * Reads the river segments into Model_Data and settles which one has its discharge reported.
 * read_river_network fills the segment table and collects the positions of the outlet segments;
 * read_outlet_choice needs that list and NumRiv, so it runs second. A segment named in the
 * selection file wins, and otherwise the first collected outlet is taken.
 */
#include "geometry/river_network.hpp"

#include <algorithm>

namespace basinpost {

Status read_river_network(TextReader& riv_file, const std::string& name, Model_Data& DS,
                          OutletList& outlets) {
  Scan result = riv_file.read_int(DS.NumRiv);
  if (result != Scan::ok) {
    return Status::failure(name +
                           ": segment count: " + describe_scan(result, riv_file, "an integer"));
  }
  if (DS.NumRiv < 0) {
    return Status::failure(name + ": negative segment count " + std::to_string(DS.NumRiv));
  }

  // Grow with the records that are actually read, whatever the count claims.
  DS.Riv.clear();
  DS.Riv.reserve(static_cast<std::size_t>(std::min(DS.NumRiv, kReserveLimit)));
  for (std::int32_t k = 0; k < DS.NumRiv; ++k) {
    river_segment_type s;
    // The order of these pointers is the column order of a segment record; swapping two would
    // silently swap their values.
    std::int32_t* fields[11] = {&s.index, &s.FromNode, &s.ToNode, &s.down, &s.LeftEle,  &s.RightEle,
                                &s.shape, &s.material, &s.IC,     &s.BC,   &s.reservoir};
    for (std::int32_t* field : fields) {
      result = riv_file.read_int(*field);
      if (result != Scan::ok) {
        return Status::failure(name + ": segment " + std::to_string(k + 1) + ": " +
                               describe_scan(result, riv_file, "an integer"));
      }
    }
    DS.Riv.push_back(s);
  }

  // Reached only once all records are read, so after an earlier failure outlets still holds what
  // it held before the call.
  outlets.nriv.clear();
  for (std::int32_t k = 0; k < DS.NumRiv; ++k) {
    if (DS.Riv[static_cast<std::size_t>(k)].down == kOutletMark) outlets.nriv.push_back(k);
  }
  return Status();
}

Status read_outlet_choice(TextReader* outlet_file, const std::string& name,
                          const std::string& riv_name, const Model_Data& DS,
                          const OutletList& outlets, std::int32_t& nooutlet, std::int32_t& chosen) {
  nooutlet = -1;
  if (outlet_file != nullptr) {
    const Scan result = outlet_file->read_int(nooutlet);
    if (result != Scan::ok) {
      return Status::failure(name + ": " + describe_scan(result, *outlet_file, "a segment number"));
    }
    // -1 passes as a request for the first outlet; with 5 segments, 1 to 5 pass too, while 0, -2
    // and 6 fail.
    if (nooutlet != -1 && (nooutlet < 1 || nooutlet > DS.NumRiv)) {
      return Status::failure(
          name + ": segment " + std::to_string(nooutlet) + " does not exist; " +
          (DS.NumRiv == 0 ? std::string("the river network has no segments")
                          : "the river network has segments 1 to " + std::to_string(DS.NumRiv)));
    }
  }
  if (nooutlet == -1) {
    if (outlets.nriv.empty()) {
      return Status::failure(riv_name + ": no outlet segment (down -3), and no " + name +
                             " names the segment whose discharge is reported");
    }
    chosen = outlets.nriv[0];
  } else {
    // The named segment need not be an outlet: its down value is not looked at.
    chosen = nooutlet - 1;
  }
  return Status();
}

}  // namespace basinpost
