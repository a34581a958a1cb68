/*
 * Writes the rows of budget.txt through a CheckedWriter, taking a step's basin means by member
 * pointer from the shared column list.
 */
#include "summary/budget_file.hpp"

namespace basinpost {

void write_budget_row(CheckedWriter& iproj, const StepRecord& step, const double* river1,
                      const OutletList& outlets) {
  for (const StepField field : kBudgetBasinColumns) {
    iproj.put_real(step.*field);
    iproj.put('\t');
  }
  for (std::int32_t p : outlets.nriv) {
    iproj.put_real(river1[p]);
    iproj.put('\t');
  }
  iproj.put('\n');
}

void write_budget_summary(CheckedWriter& iproj, std::array<double, 4> budget, std::int64_t ii,
                          double totalarea) {
  const double steps = static_cast<double>(ii);
  // The array is a by-value copy, so dividing in place leaves the caller's totals as they were.
  budget[0] = budget[0] / steps;
  budget[1] = budget[1] / steps;
  budget[3] = budget[3] / totalarea;
  for (double value : budget) {
    iproj.put_real(value);
    iproj.put('\t');
  }
}

}  // namespace basinpost
