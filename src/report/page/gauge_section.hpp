#pragma once

// The page's sections of the gauges beside the chosen outlet: for each, where its observations
// came from, its hydrograph with the fit, every figure of its fit and the fit of each water year.

#include <string>
#include <vector>

#include "report/scoring/gauge_scores.hpp"
#include "steps/step_record.hpp"

namespace basinpost::report {

// One section per gauge, in their order; empty without gauges.
std::string gauge_sections(const std::vector<GaugeScore>& gauges,
                           const std::vector<StepRecord>& steps, ScorePeriod score_at);

}  // namespace basinpost::report
