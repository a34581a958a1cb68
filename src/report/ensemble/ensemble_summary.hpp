#pragma once

// How the scored runs of an ensemble rank by an objective, and which of them are behavioural.
//
// Any metric can be the objective. Its ideal is its value for a simulation equal to the
// observations (1 for NSE and KGE, 0 for PBIAS and RMSE, the observed base flow index for the
// simulated one), and a run is the better the closer its objective lies to the ideal. A
// threshold marks the behavioural runs: those whose objective lies at least as close to the ideal
// as the threshold does (KGE ≥ 0.5 for a threshold of 0.5, |PBIAS| ≤ 10 for 10).

#include <cstddef>
#include <string_view>
#include <vector>

#include "report/ensemble/ensemble_runs.hpp"

namespace basinpost::report {

// The value of the objective for a simulation equal to the observations of the frame.
double ideal_objective(const EnsembleFrame& frame, const FitMetric& objective);

struct EnsembleRanking {
  const FitMetric* objective = nullptr;
  double ideal = NAN;
  bool has_threshold = false;
  double threshold = NAN;
  double reach = NAN;  // how far from the ideal the objective of a behavioural run may lie
  std::vector<std::size_t> scored;  // the runs in the ensemble with a scored pair, in run order
  std::vector<std::size_t> ranked;  // those with a finite objective, closest to the ideal first
  std::vector<double> value;        // per run: its objective; NaN for a run left out
  std::vector<bool> behavioural;    // per run
  std::size_t behavioural_count = 0;
};

// Ranks the runs by their objective; ties keep the runs' order. Without a threshold every ranked
// run is behavioural. Without a finite ideal no run can be ranked.
EnsembleRanking rank_runs(const std::vector<EnsembleRun>& runs, const FitMetric& objective,
                          double ideal, bool has_threshold, double threshold);

}  // namespace basinpost::report
