// The map of the catchment over any mesh, join table, river network and discharge: the input is
// the mesh file, then after a '|' jointable.txt, after the next '|' the river network file and
// after the last the segments' time-mean discharges. A join table that does not read, or does
// not fit the mesh, is replaced by the nodes' coordinates, so that whatever numbers the mesh holds
// are mapped as values too. The map must be drawn, at a sane size with finite coordinates, exactly
// when check_map_drawable says so, and otherwise say why. Meshes of 1, 9, 17, ... elements are
// drawn as images, the others as paths: an image of the whole frame takes a tenth of a second
// here, which would slow the search down if every other mesh were one.

#include <cmath>
#include <cstdint>
#include <string>

#include "fuzz_support.hpp"
#include "geometry/mesh_reader.hpp"
#include "geometry/river_network.hpp"
#include "report/inputs/catchment.hpp"
#include "report/maps/catchment_map.hpp"

using namespace basinpost;
using namespace basinpost::report;
using namespace basinpost_fuzz;

namespace {

// The number that follows `at` in `text` up to the closing quote (a width or height attribute).
double attribute_number(const std::string& text, std::size_t at) {
  const std::size_t close = text.find('"', at);
  FUZZ_CHECK(close != std::string::npos);
  const std::string number = text.substr(at, close - at);
  char* end = nullptr;
  const double value = std::strtod(number.c_str(), &end);
  FUZZ_CHECK(end == number.c_str() + number.size());
  return value;
}

// Every width and height of the drawn map lies within its largest frame, and no path runs
// through a coordinate that is not a number.
void check_drawn(const std::string& section) {
  for (const char* name : {" width=\"", " height=\""}) {
    const std::string attribute(name);
    for (std::size_t at = section.find(attribute); at != std::string::npos;
         at = section.find(attribute, at + 1)) {
      const double pixels = attribute_number(section, at + attribute.size());
      FUZZ_CHECK(pixels >= 0.0 && pixels <= 1100.0);
    }
  }
  const std::string d = " d=\"";
  for (std::size_t at = section.find(d); at != std::string::npos; at = section.find(d, at + 1)) {
    const std::size_t close = section.find('"', at + d.size());
    FUZZ_CHECK(close != std::string::npos);
    const std::string path = section.substr(at + d.size(), close - at - d.size());
    FUZZ_CHECK(path.find_first_of("naif") == std::string::npos);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<Bytes> pieces = split(exact(data, size), '|', 4);
  Catchment c;
  c.project = "sh";
  c.mesh_name = "sh.mesh";
  c.riv_name = "sh.riv";
  TextReader mesh_file(pieces[0]);
  if (!read_mesh(mesh_file, c.mesh_name, c.DS).ok()) return 0;
  // Large meshes only slow the search down; their drawing is the same loop.
  if (c.DS.Ele.size() > 400) return 0;
  c.totalarea = compute_element_geometry(c.DS);

  const std::string table(pieces[1].begin(), pieces[1].end());
  if (!parse_join_table(table, "jointable.txt", c.table).ok() || c.table.rows != c.DS.Ele.size()) {
    c.table = JoinTableValues{};
    c.table.rows = c.DS.Ele.size();
    for (std::size_t k = 0; k < c.DS.Ele.size(); ++k) {
      c.table.columns[0].push_back(static_cast<double>(k + 1));
      for (std::size_t i = 1; i < kJoinColumns.size(); ++i) {
        const nodes_type& n = c.DS.Node[static_cast<std::size_t>(c.DS.Ele[k].node[i % 3] - 1)];
        c.table.columns[i].push_back(i % 2 == 0 ? n.x : n.y);
      }
    }
  }

  TextReader riv_file(pieces[2]);
  c.river = read_river_network(riv_file, c.riv_name, c.DS, c.outlets);
  for (const river_segment_type& s : c.DS.Riv) {
    if (!c.river.ok()) break;
    for (std::int32_t r : {s.FromNode, s.ToNode}) {
      if (r < 1 || r > c.DS.NumNode) c.river = Status::failure("sh.riv: a node off the mesh");
    }
  }
  if (!c.river.ok()) {
    c.DS.Riv.clear();
    c.outlet = Status::failure("no river network");
  } else {
    std::int32_t nooutlet = -1;
    c.outlet =
        read_outlet_choice(nullptr, "outletID", c.riv_name, c.DS, c.outlets, nooutlet, c.chosen);
    c.stream_order = stream_orders(c.DS);
    for (std::int32_t order : c.stream_order)
      FUZZ_CHECK(order >= 0 && order <= static_cast<std::int32_t>(c.DS.Riv.size()));
    TextReader flux(pieces[3]);
    std::vector<double> discharge(c.DS.Riv.size());
    Scan last = Scan::ok;
    if (flux.read_reals(discharge.data(), discharge.size(), last) == discharge.size())
      c.discharge = discharge;
  }

  const Status drawable = check_map_drawable(c);
  FUZZ_CHECK(drawable.message().find('\n') == std::string::npos);
  const std::string style = map_style(c);
  const std::string section = map_section(c, c.DS.Ele.size() % 8 == 1 ? 0 : kVectorMapLimit);
  const bool drawn = section.find("class=\"map\"") != std::string::npos;
  FUZZ_CHECK(drawn == (drawable.ok() && !c.DS.Ele.empty()));
  if (drawn) {
    check_drawn(section);
  } else if (!drawable.ok()) {
    FUZZ_CHECK(section.find("The map cannot be drawn") != std::string::npos);
  }
  return 0;
}
