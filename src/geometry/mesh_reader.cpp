/*
 * Loads a mesh into the shared Model_Data and derives each element's geometry from it. read_mesh
 * takes the two counts, then the element records, then the node records, and lastly checks the
 * corner references against the node count. compute_element_geometry indexes the node table by
 * those references unchecked, so it may run only after read_mesh has succeeded.
 */
#include "geometry/mesh_reader.hpp"

#include <algorithm>

namespace basinpost {

namespace {

Status record_failure(const std::string& name, const std::string& record, Scan result,
                      TextReader& in, const char* what) {
  return Status::failure(name + ": " + record + ": " + describe_scan(result, in, what));
}

}  // namespace

// On failure DS is left half filled: counts may already be overwritten while the tables hold only
// the records before the break.
Status read_mesh(TextReader& mesh_file, const std::string& name, Model_Data& DS) {
  Scan result = mesh_file.read_int(DS.NumEle);
  if (result == Scan::ok) result = mesh_file.read_int(DS.NumNode);
  if (result != Scan::ok) return record_failure(name, "header", result, mesh_file, "an integer");
  // Must precede the reserve below, where a count of -1 would turn into a huge std::size_t and
  // make the reserve throw.
  if (DS.NumEle < 0) {
    return Status::failure(name + ": header: negative element count " + std::to_string(DS.NumEle));
  }
  if (DS.NumNode < 0) {
    return Status::failure(name + ": header: negative node count " + std::to_string(DS.NumNode));
  }

  DS.Ele.clear();
  DS.Ele.reserve(static_cast<std::size_t>(std::min(DS.NumEle, kReserveLimit)));
  for (std::int32_t k = 0; k < DS.NumEle; ++k) {
    // index, n1, n2, n3, nabr1, nabr2, nabr3
    std::int32_t fields[7];
    mesh_file.read_ints(fields, 7, result);
    if (result != Scan::ok) {
      return record_failure(name, "element " + std::to_string(k + 1), result, mesh_file,
                            "an integer");
    }
    element_type e;
    e.index = fields[0];
    for (int c = 0; c < 3; ++c) {
      e.node[c] = fields[1 + c];
      e.nabr[c] = fields[4 + c];
    }
    DS.Ele.push_back(e);
  }

  DS.Node.clear();
  DS.Node.reserve(static_cast<std::size_t>(std::min(DS.NumNode, kReserveLimit)));
  for (std::int32_t k = 0; k < DS.NumNode; ++k) {
    // index, then x, y, zmin, zmax
    nodes_type n;
    result = mesh_file.read_int(n.index);
    // Follows the read in progress, so that a failed index is reported against "an integer" and a
    // failed coordinate against "a number".
    const char* what = "an integer";
    if (result == Scan::ok) {
      what = "a number";
      double reals[4];
      if (mesh_file.read_reals(reals, 4, result) == 4) {
        n.x = reals[0];
        n.y = reals[1];
        n.zmin = reals[2];
        n.zmax = reals[3];
      }
    }
    if (result != Scan::ok) {
      return record_failure(name, "node " + std::to_string(k + 1), result, mesh_file, what);
    }
    DS.Node.push_back(n);
  }

  // Every corner must name a node of the file: reference r addresses the r-th node record.
  for (std::int32_t k = 0; k < DS.NumEle; ++k) {
    // By now Node holds exactly NumNode entries, so a reference that passes is a valid index once
    // 1 is subtracted; with 4 nodes, 0 and 5 are refused.
    for (std::int32_t r : DS.Ele[static_cast<std::size_t>(k)].node) {
      if (r < 1 || r > DS.NumNode) {
        return Status::failure(name + ": element " + std::to_string(k + 1) + ": node reference " +
                               std::to_string(r) + " outside 1 to " + std::to_string(DS.NumNode));
      }
    }
  }
  return Status();
}

double compute_element_geometry(Model_Data& DS) {
  double totalarea = 0.0;
  for (element_type& e : DS.Ele) {
    const nodes_type& a = DS.Node[static_cast<std::size_t>(e.node[0] - 1)];
    const nodes_type& b = DS.Node[static_cast<std::size_t>(e.node[1] - 1)];
    const nodes_type& c = DS.Node[static_cast<std::size_t>(e.node[2] - 1)];
    // The corner elevations are summed b, a, c, as the model does.
    e.zmax = (b.zmax + a.zmax + c.zmax) / 3.0;
    e.zmin = (b.zmin + a.zmin + c.zmin) / 3.0;
    // Signed: a clockwise element has a negative area and lowers the total.
    e.area = 0.5 * ((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x));
    // Corners (0,0), (4,0), (0,3) give 0.5 * (4 * 3 - 0 * 0) = 6; with b and c swapped the area is
    // -6.
    totalarea = totalarea + e.area;
  }
  return totalarea;
}

}  // namespace basinpost
