/*
 * Ranks the scored runs by how far their objective lies from its ideal, which ideal_objective gets
 * by scoring the frame's perfect pairs. It needs runs that fit_runs_together has been through,
 * since a run's problem decides whether it counts.
 */
#include "report/ensemble/ensemble_summary.hpp"

#include <algorithm>
#include <cmath>

namespace basinpost::report {

double ideal_objective(const EnsembleFrame& frame, const FitMetric& objective) {
  return metric_value(score_pairs(frame.perfect, frame.step_days), objective.name);
}

EnsembleRanking rank_runs(const std::vector<EnsembleRun>& runs, const FitMetric& objective,
                          double ideal, bool has_threshold, double threshold) {
  EnsembleRanking ranking;
  ranking.objective = &objective;
  ranking.ideal = ideal;
  ranking.has_threshold = has_threshold;
  ranking.threshold = threshold;
  // With an ideal of 1 and a threshold of 0.5 the reach is 0.5, on both sides of the ideal.
  // Without a threshold it is infinite.
  ranking.reach = has_threshold ? std::fabs(threshold - ideal) : INFINITY;
  ranking.behavioural.assign(runs.size(), false);
  ranking.value.resize(runs.size());
  for (std::size_t i = 0; i < runs.size(); ++i)
    ranking.value[i] = metrics_csv_value(runs[i].metrics, objective.name);
  auto distance = [&](std::size_t run) { return std::fabs(ranking.value[run] - ideal); };
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (!runs[i].problem.ok() || runs[i].n_pairs == 0) continue;
    ranking.scored.push_back(i);
    // NaN must stay out, because it would break the ordering that the sort relies on.
    if (std::isfinite(ideal) && std::isfinite(ranking.value[i])) ranking.ranked.push_back(i);
  }
  std::stable_sort(ranking.ranked.begin(), ranking.ranked.end(),
                   [&](std::size_t a, std::size_t b) { return distance(a) < distance(b); });
  for (std::size_t run : ranking.ranked) {
    if (distance(run) <= ranking.reach) {
      ranking.behavioural[run] = true;
      ++ranking.behavioural_count;
    }
  }
  return ranking;
}

}  // namespace basinpost::report
