// The mesh reader against a plain reading of the mesh format: the header (element and node
// counts), seven integers per element, an integer and four reals per node, every corner
// reference within 1 to NumNode. On success the element geometry is computed as well.

#include <cstdint>
#include <string>

#include "fuzz_support.hpp"
#include "geometry/mesh_reader.hpp"

using namespace basinpost;
using namespace basinpost_fuzz;

namespace {

// The plain reading: true when the whole mesh is there; `record` names where it broke off.
bool ref_mesh(const Bytes& input, Model_Data& DS, std::string& record) {
  RefCursor in(input);
  record = "header";
  if (in.read_int(DS.NumEle) != Scan::ok || in.read_int(DS.NumNode) != Scan::ok) return false;
  if (DS.NumEle < 0 || DS.NumNode < 0) return false;
  for (std::int32_t k = 0; k < DS.NumEle; ++k) {
    record = "element " + std::to_string(k + 1);
    element_type e;
    for (std::int32_t* f :
         {&e.index, &e.node[0], &e.node[1], &e.node[2], &e.nabr[0], &e.nabr[1], &e.nabr[2]})
      if (in.read_int(*f) != Scan::ok) return false;
    DS.Ele.push_back(e);
  }
  for (std::int32_t k = 0; k < DS.NumNode; ++k) {
    record = "node " + std::to_string(k + 1);
    nodes_type n;
    if (in.read_int(n.index) != Scan::ok) return false;
    for (double* f : {&n.x, &n.y, &n.zmin, &n.zmax})
      if (in.read_real(*f) != Scan::ok) return false;
    DS.Node.push_back(n);
  }
  for (std::size_t k = 0; k < DS.Ele.size(); ++k) {
    record = "element " + std::to_string(k + 1);
    for (std::int32_t r : DS.Ele[k].node)
      if (r < 1 || r > DS.NumNode) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Bytes input = exact(data, size);
  TextReader mesh_file(input);
  Model_Data DS;
  const Status status = read_mesh(mesh_file, "sh.mesh", DS);

  Model_Data expected;
  std::string record;
  const bool complete = ref_mesh(input, expected, record);
  FUZZ_CHECK(status.ok() == complete);
  if (!status.ok()) {
    const std::string& message = status.message();
    FUZZ_CHECK(message.rfind("sh.mesh: " + record, 0) == 0);
    FUZZ_CHECK(message.find('\n') == std::string::npos);
    return 0;
  }

  FUZZ_CHECK(DS.NumEle == expected.NumEle && DS.NumNode == expected.NumNode);
  FUZZ_CHECK(DS.Ele.size() == static_cast<std::size_t>(DS.NumEle));
  FUZZ_CHECK(DS.Node.size() == static_cast<std::size_t>(DS.NumNode));
  for (std::size_t k = 0; k < DS.Ele.size(); ++k) {
    const element_type& a = DS.Ele[k];
    const element_type& b = expected.Ele[k];
    FUZZ_CHECK(a.index == b.index);
    for (int i = 0; i < 3; ++i)
      FUZZ_CHECK(a.node[i] == b.node[i] && a.nabr[i] == b.nabr[i]);
  }
  for (std::size_t k = 0; k < DS.Node.size(); ++k) {
    const nodes_type& a = DS.Node[k];
    const nodes_type& b = expected.Node[k];
    FUZZ_CHECK(a.index == b.index && same_double(a.x, b.x) && same_double(a.y, b.y) &&
               same_double(a.zmin, b.zmin) && same_double(a.zmax, b.zmax));
  }

  const double totalarea = compute_element_geometry(DS);
  double sum = 0.0;
  for (const element_type& e : DS.Ele)
    sum = sum + e.area;
  FUZZ_CHECK(same_double(sum, totalarea));
  return 0;
}
