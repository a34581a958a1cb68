#include "report/ensemble/ensemble_summary.hpp"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <thread>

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
  ranking.reach = has_threshold ? std::fabs(threshold - ideal) : INFINITY;
  ranking.behavioural.assign(runs.size(), false);
  ranking.value.resize(runs.size());
  for (std::size_t i = 0; i < runs.size(); ++i)
    ranking.value[i] = metrics_csv_value(runs[i].metrics, objective.name);
  auto distance = [&](std::size_t run) { return std::fabs(ranking.value[run] - ideal); };
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (!runs[i].problem.ok() || runs[i].n_pairs == 0) continue;
    ranking.scored.push_back(i);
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

double quantile_of_sorted(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return NAN;
  const double h = static_cast<double>(sorted.size() - 1) * p;
  const auto k = static_cast<std::size_t>(std::floor(h));
  if (k + 1 >= sorted.size()) return sorted.back();
  return sorted[k] + (h - static_cast<double>(k)) * (sorted[k + 1] - sorted[k]);
}

namespace {

// The quantile `p` of `values` (in any order; they are reordered), as quantile_of_sorted gives it
// for the sorted values: only the two order statistics around (n − 1) × p are found.
double quantile_of(std::vector<double>& values, double p) {
  if (values.empty()) return NAN;
  const double h = static_cast<double>(values.size() - 1) * p;
  const auto k = static_cast<std::size_t>(std::floor(h));
  const auto at = values.begin() + static_cast<std::ptrdiff_t>(k);
  std::nth_element(values.begin(), at, values.end());
  const double below = *at;
  if (k + 1 >= values.size()) return below;
  const double above = *std::min_element(at + 1, values.end());
  return below + (h - static_cast<double>(k)) * (above - below);
}

}  // namespace

EnsembleBand behavioural_band(const std::vector<EnsembleRun>& runs, const EnsembleRanking& ranking,
                              std::size_t steps, unsigned threads, double low_share,
                              double high_share) {
  EnsembleBand band;
  band.low_share = low_share;
  band.high_share = high_share;
  band.low.assign(steps, NAN);
  band.high.assign(steps, NAN);
  std::vector<const std::vector<float>*> members;
  for (std::size_t run : ranking.ranked) {
    if (ranking.behavioural[run] && runs[run].sim.size() == steps)
      members.push_back(&runs[run].sim);
  }
  // Each thread takes a block of steps; a step's quantiles depend on that step alone.
  auto work = [&](std::size_t first, std::size_t last) {
    std::vector<double> values;
    values.reserve(members.size());
    for (std::size_t t = first; t < last; ++t) {
      values.clear();
      for (const std::vector<float>* sim : members) {
        if (std::isfinite((*sim)[t])) values.push_back((*sim)[t]);
      }
      band.low[t] = quantile_of(values, low_share);
      band.high[t] = quantile_of(values, high_share);
    }
  };
  const std::size_t blocks = std::clamp<std::size_t>(threads, 1, std::max<std::size_t>(steps, 1));
  std::vector<std::thread> pool;
  std::size_t done = 0;  // steps handed to the threads so far
  for (std::size_t b = 1; b < blocks; ++b) {
    const std::size_t last = steps * b / blocks;
    try {
      pool.emplace_back(work, done, last);
      done = last;
    } catch (const std::system_error&) {
      break;  // the rest is done in this thread
    }
  }
  work(done, steps);
  for (std::thread& thread : pool)
    thread.join();
  return band;
}

}  // namespace basinpost::report
