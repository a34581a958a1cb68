#include "summary/join_table.hpp"

namespace basinpost {

void open_join_table(CheckedWriter& table) {
  bool first = true;
  for (const JoinColumn& column : kJoinColumns) {
    if (!first) table.put(',');
    first = false;
    table.put('"');
    table.put(column.header);
    table.put('"');
  }
  table.put('\n');
}

void write_join_table(CheckedWriter& table, const Model_Data& DS, const RunSums& sums) {
  const double steps = static_cast<double>(sums.ii);
  for (std::int32_t k = 0; k < DS.NumEle; ++k) {
    const auto element = static_cast<std::size_t>(k);
    bool first = true;
    for (const JoinColumn& column : kJoinColumns) {
      if (!first) table.put(',');
      first = false;
      switch (column.value) {
        case JoinValue::element_number:
          table.put_int(k + 1);
          break;
        case JoinValue::time_mean:
          table.put_real(sums.spatial[static_cast<std::size_t>(column.file)][element] / steps);
          break;
        case JoinValue::wet_count:
          table.put_int(sums.wet[element]);
          break;
      }
    }
    table.put('\n');
  }
}

}  // namespace basinpost
