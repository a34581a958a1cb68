// The river network reader and the outlet choice against a plain reading. The input is the
// river network file, then, after a '|', the outlet selection file; without a '|' there is no
// outlet selection file.

#include <algorithm>
#include <cstdint>
#include <string>

#include "fuzz_support.hpp"
#include "geometry/river_network.hpp"

using namespace basinpost;
using namespace basinpost_fuzz;

namespace {

// Fills DS and returns true only if the count and all eleven integers of each segment can be read.
// `record` is set before each read or check, so on failure it still names the item that stopped
// the reading; DS then keeps the segments completed before it.
bool ref_network(const Bytes& input, Model_Data& DS, std::string& record) {
  RefCursor in(input);
  record = "segment count";
  if (in.read_int(DS.NumRiv) != Scan::ok) return false;
  record = "negative segment count";
  if (DS.NumRiv < 0) return false;
  for (std::int32_t k = 0; k < DS.NumRiv; ++k) {
    record = "segment " + std::to_string(k + 1);
    river_segment_type s;
    for (std::int32_t* f : {&s.index, &s.FromNode, &s.ToNode, &s.down, &s.LeftEle, &s.RightEle,
                            &s.shape, &s.material, &s.IC, &s.BC, &s.reservoir})
      if (in.read_int(*f) != Scan::ok) return false;
    DS.Riv.push_back(s);
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Bytes input = exact(data, size);
  // split() gives an empty second piece both for a missing '|' and for nothing after it, so the
  // two cases are told apart here: no file, or an empty one.
  const bool has_outlet_file = std::find(input.begin(), input.end(), '|') != input.end();
  const std::vector<Bytes> pieces = split(input, '|', 2);

  TextReader riv_file(pieces[0]);
  Model_Data DS;
  OutletList outlets;
  const Status status = read_river_network(riv_file, "sh.riv", DS, outlets);
  Model_Data expected;
  std::string record;
  const bool complete = ref_network(pieces[0], expected, record);
  FUZZ_CHECK(status.ok() == complete);
  if (!status.ok()) {
    FUZZ_CHECK(status.message().rfind("sh.riv: " + record, 0) == 0);
    FUZZ_CHECK(status.message().find('\n') == std::string::npos);
    return 0;
  }
  FUZZ_CHECK(DS.NumRiv == expected.NumRiv);
  FUZZ_CHECK(DS.Riv.size() == static_cast<std::size_t>(DS.NumRiv));
  std::vector<std::int32_t> nriv;
  // Both tables hold NumRiv entries by now, so k is valid in each.
  for (std::size_t k = 0; k < DS.Riv.size(); ++k) {
    const river_segment_type& a = DS.Riv[k];
    const river_segment_type& b = expected.Riv[k];
    FUZZ_CHECK(a.index == b.index && a.FromNode == b.FromNode && a.ToNode == b.ToNode &&
               a.down == b.down && a.LeftEle == b.LeftEle && a.RightEle == b.RightEle &&
               a.shape == b.shape && a.material == b.material && a.IC == b.IC && a.BC == b.BC &&
               a.reservoir == b.reservoir);
    // The outlet list holds 0-based positions in Riv, not the segments' own index values: if only
    // the second segment has down == -3, nriv is {1}.
    if (b.down == -3) nriv.push_back(static_cast<std::int32_t>(k));
  }
  FUZZ_CHECK(outlets.nriv == nriv);

  // The outlet choice.
  TextReader outlet_file(pieces[1]);
  std::int32_t nooutlet = 12345, chosen = 12345;
  const Status choice = read_outlet_choice(has_outlet_file ? &outlet_file : nullptr, "outletID",
                                           "sh.riv", DS, outlets, nooutlet, chosen);
  // Without an outlet file the number stays -1, which asks for the first outlet in the list.
  std::int32_t number = -1;
  bool readable = true;
  if (has_outlet_file) {
    RefCursor in(pieces[1]);
    readable = in.read_int(number) == Scan::ok;
  }
  // `readable` has to be tested first: a failed read leaves number at -1, which would otherwise
  // pass as a request for the first outlet.
  if (!readable || (number != -1 && (number < 1 || number > DS.NumRiv))) {
    FUZZ_CHECK(!choice.ok());
    FUZZ_CHECK(choice.message().rfind("outletID: ", 0) == 0);
  } else if (number == -1 && nriv.empty()) {
    FUZZ_CHECK(!choice.ok());
    FUZZ_CHECK(choice.message().rfind("sh.riv: ", 0) == 0);
  } else {
    FUZZ_CHECK(choice.ok());
    FUZZ_CHECK(nooutlet == number);
    // A given number counts segments from 1, so 3 chooses position 2; with -1 and outlets {4, 7},
    // position 4 is chosen.
    FUZZ_CHECK(chosen == (number == -1 ? nriv[0] : number - 1));
    FUZZ_CHECK(chosen >= 0 && chosen < DS.NumRiv);
  }
  if (!choice.ok()) FUZZ_CHECK(choice.message().find('\n') == std::string::npos);
  return 0;
}
