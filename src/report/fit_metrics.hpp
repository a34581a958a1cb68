#pragma once

// Goodness-of-fit of the simulated against the observed outlet discharge: which steps are scored,
// which observations are missing, and the usual efficiency, bias and error figures over the pairs
// that remain.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "report/report_inputs.hpp"

namespace basinpost::report {

// The value that gauging records use for "no reading".
inline constexpr double kMissingSentinel = -9999.0;

// An observation that cannot be scored: not a finite number, or the sentinel -9999.
inline bool is_missing_observation(double value) {
  return !std::isfinite(value) || value == kMissingSentinel;
}

// The scored window: the steps after the warm-up whose day lies between `from` and `to`
// (inclusive; either end may be open).
struct ScoreWindow {
  std::size_t warmup = 0;  // the first `warmup` steps are not scored
  bool has_from = false;
  bool has_to = false;
  std::int64_t from_day = 0;  // days since 1970-01-01 of the first scored day
  std::int64_t to_day = 0;    // days since 1970-01-01 of the last scored day
};

// Whether the 0-based step `step`, stamped `stamp`, lies in the scored window.
bool in_window(const ScoreWindow& window, std::size_t step, const CalendarTime& stamp);

// The pairs of simulated and observed discharge that are scored, and what was left out.
struct ScoredPairs {
  std::vector<double> sim;         // simulated discharge of each scored pair
  std::vector<double> obs;         // observed discharge of each scored pair
  std::vector<std::size_t> steps;  // the 0-based step of each pair
  std::size_t window_steps = 0;    // steps in the scored window
  std::size_t first_step = 0;      // first and last step of the window, when it holds any
  std::size_t last_step = 0;
  std::size_t n_missing = 0;  // window steps without an observation that can be scored
  std::size_t n_bad_sim = 0;  // window steps with an observation but a non-finite simulation
};

// Pairs the simulated series with the raw observations, step by step from the first, inside the
// window. A step beyond the end of the observations is missing, as is every step without an obs
// file; a pair is scored only when both values are usable, never with a missing value as 0.
ScoredPairs select_pairs(const std::vector<double>& sim, const Observations& obs,
                         const std::vector<CalendarTime>& stamps, const ScoreWindow& window);

struct FitMetrics {
  double nse = NAN;
  double kge = NAN;  // Kling-Gupta efficiency of 2009, from r, alpha and beta
  double r = NAN;    // Pearson correlation of the pairs
  double alpha = NAN;
  double beta = NAN;
  double kge_prime = NAN;  // the 2012 variant, from r, gamma and beta
  double gamma = NAN;
  double log_nse = NAN;
  double log_epsilon = NAN;  // the offset added before taking logarithms
  double pbias = NAN;
  double rmse = NAN;
  double r2 = NAN;
  double volume_error = NAN;
  std::size_t n_pairs = 0;
  std::size_t n_missing = 0;
};

// Scores `sim` against `obs` (pairs of equal length, all finite). `step_days` is the length of
// one output step in days, for the volume error. A figure whose definition divides by zero (no
// pairs, observations without variance, a zero mean) is NaN, never a made-up number.
FitMetrics compute_fit_metrics(const std::vector<double>& sim, const std::vector<double>& obs,
                               double step_days);

// Scores the selected pairs; n_missing is the pairs' count of missing observations.
FitMetrics score_pairs(const ScoredPairs& pairs, double step_days);

// One line of metrics.csv and of the console table.
struct MetricRow {
  const char* name;
  double value;
};

// The metrics in the order of metrics.csv, under their names there.
std::vector<MetricRow> metric_rows(const FitMetrics& metrics);

// The text of metrics.csv: the header metric,value,n_pairs,n_missing, then one row per metric,
// values in fixed notation with six decimals ("nan" when undefined).
std::string metrics_csv(const FitMetrics& metrics);

}  // namespace basinpost::report
