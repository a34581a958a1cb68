#pragma once

// budget.txt: one tab-separated row per output step (the six basin means, then the river flux
// file 1 value of every outlet segment), and after the last step one summary row of four values
// with no line end. Every value is followed by a tab.

#include <array>
#include <cstdint>

#include "geometry/river_network.hpp"
#include "textio/checked_writer.hpp"

namespace basinpost {

// Writes the step's row: out[0] to out[5], then each outlet segment's value, then "\n".
void write_budget_row(CheckedWriter& iproj, const std::array<double, 22>& out, const double* river1,
                      const OutletList& outlets);

// Writes budget[0] / ii, budget[1] / ii, budget[2] and budget[3] / totalarea (a run without steps
// gives nan for the means) and closes the file; ok only when every write succeeded.
Status write_budget_summary(CheckedWriter& iproj, std::array<double, 4> budget, std::int64_t ii,
                            double totalarea);

}  // namespace basinpost
