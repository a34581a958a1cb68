#include "summary/budget_file.hpp"

namespace basinpost {

void write_budget_row(CheckedWriter& iproj, const std::array<double, 22>& out, const double* river1,
                      const OutletList& outlets) {
  for (int j = 0; j < 6; ++j) {
    iproj.put_real(out[static_cast<std::size_t>(j)]);
    iproj.put('\t');
  }
  for (std::int32_t p : outlets.nriv) {
    iproj.put_real(river1[p]);
    iproj.put('\t');
  }
  iproj.put('\n');
}

Status write_budget_summary(CheckedWriter& iproj, std::array<double, 4> budget, std::int64_t ii,
                            double totalarea) {
  const double steps = static_cast<double>(ii);
  budget[0] = budget[0] / steps;
  budget[1] = budget[1] / steps;
  budget[3] = budget[3] / totalarea;
  for (double value : budget) {
    iproj.put_real(value);
    iproj.put('\t');
  }
  return iproj.close();
}

}  // namespace basinpost
