#include "summary/join_table.hpp"

namespace basinpost {

void open_join_table(CheckedWriter& table) {
  table.put("\"ID\",\"GW\",\"unsat\",\"is\",\"trans\",\"evapo\",\"maxGW\"\n");
}

void write_join_table(CheckedWriter& table, const Model_Data& DS, const RunSums& sums) {
  const double steps = static_cast<double>(sums.ii);
  for (std::int32_t k = 0; k < DS.NumEle; ++k) {
    table.put_int(k + 1);
    for (int j = 0; j < 5; ++j) {
      table.put(',');
      table.put_real(sums.spatial[static_cast<std::size_t>(j)][static_cast<std::size_t>(k)] /
                     steps);
    }
    table.put(',');
    table.put_int(sums.wet[static_cast<std::size_t>(k)]);
    table.put('\n');
  }
}

}  // namespace basinpost
