#pragma once

// budget.txt: one tab-separated row per output step (the six basin means, then the river flux
// file 1 value of every outlet segment), and after the last step one summary row of four values
// with no line end. Every value is followed by a tab; the file has no header.

#include <array>
#include <cstdint>
#include <string_view>

#include "geometry/river_network.hpp"
#include "steps/step_record.hpp"
#include "textio/checked_writer.hpp"

namespace basinpost {

// The leading columns of a budget row, before each outlet segment's river flux file 1 value.
inline constexpr StepField kBudgetBasinColumns[] = {
    &StepRecord::groundwater,   &StepRecord::unsaturated, &StepRecord::interception,
    &StepRecord::transpiration, &StepRecord::evaporation, &StepRecord::recharge};
inline constexpr std::size_t kBudgetBasinColumnCount = std::size(kBudgetBasinColumns);

// The values of the summary row, in order: the time mean of the basin groundwater, the time mean
// of the basin unsaturated storage, the sum over the steps of interception loss, transpiration
// and evaporation, and the outlet discharge summed over the steps and outlets ÷ totalarea.
inline constexpr std::size_t kBudgetSummaryValues = 4;

// Writes the step's row: its basin means, then each outlet segment's value, then "\n".
void write_budget_row(CheckedWriter& iproj, const StepRecord& step, const double* river1,
                      const OutletList& outlets);

// Writes budget[0] / ii, budget[1] / ii, budget[2] and budget[3] / totalarea (a run without steps
// gives nan for the means), without a line end; the file stays open for the run to close.
void write_budget_summary(CheckedWriter& iproj, std::array<double, 4> budget, std::int64_t ii,
                          double totalarea);

}  // namespace basinpost
