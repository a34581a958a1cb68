#pragma once

// The scoring of one run over the scored window: its pairs of simulated and observed discharge,
// the length of its output step and its fit, and what the observations it is scored against say
// of themselves.

#include <optional>
#include <vector>

#include "report/inputs/report_inputs.hpp"
#include "report/scoring/fit_metrics.hpp"
#include "steps/step_record.hpp"
#include "textio/status.hpp"

namespace basinpost::report {

// One run scored over a window.
struct WindowScore {
  ScoredPairs pairs;
  double step_days = NAN;  // the length of an output step in days
  FitMetrics metrics;
};

// Scores the simulated discharge of `steps` against `obs` over `window`.
WindowScore score_in_window(const std::vector<StepRecord>& steps, const Observations& obs,
                            const ScoreWindow& window);

// The length of one output step in days, from the first and the last date stamp; NaN for a run
// of fewer than two steps.
double output_interval_days(const std::vector<StepRecord>& steps);

// The warning for a word in the obs file where a number belongs; none when it holds none.
std::optional<Warning> obs_word_warning(const Observations& obs);
// The warning for an obs file that no longer matches the observed column of discharge.txt (it
// was replaced after basinpost ran); none when they match or there is no obs file.
std::optional<Warning> obs_mismatch_warning(const std::vector<StepRecord>& steps,
                                            const Observations& obs);

}  // namespace basinpost::report
