#pragma once

// Goodness-of-fit of the simulated against the observed outlet discharge: which steps are scored,
// which observations are missing, and the usual efficiency, bias and error figures over the pairs
// that remain. Each figure is one row of the metric table, which metrics.csv, the console's table
// and the page all iterate.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "report/inputs/report_inputs.hpp"

namespace basinpost::report {

// The value that gauging records use for "no reading".
inline constexpr double kMissingSentinel = -9999.0;

// An observation that cannot be scored: not a finite number, or the sentinel -9999.
inline bool is_missing_observation(double value) {
  return !std::isfinite(value) || value == kMissingSentinel;
}

// The observation of the 0-based step `step`: NaN when there is none that can be scored.
inline double observation_at(const Observations& obs, std::size_t step) {
  if (!obs.given || step >= obs.values.size() || is_missing_observation(obs.values[step]))
    return NAN;
  return obs.values[step];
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
bool in_score_window(const ScoreWindow& window, std::size_t step, const CalendarTime& stamp);

// The mean of `values`: exactly their value when they are all equal, so that the spread of a
// constant series is exactly 0; NaN without values.
double series_mean(std::span<const double> values);

// The pairs of simulated and observed discharge that are scored, and what was left out. A pair
// is one output step, or, when the scores are taken over calendar periods, the means of one
// period.
struct ScoredPairs {
  std::vector<double> sim;         // simulated discharge of each scored pair
  std::vector<double> obs;         // observed discharge of each scored pair
  std::vector<std::size_t> steps;  // the 0-based step of each pair (a period's earliest)
  // Pairs of period means only: each period's number, consecutive for periods that follow one
  // another, and its length in days.
  std::vector<std::size_t> periods;
  std::vector<double> period_days;
  std::size_t window_steps = 0;  // steps in the scored window
  std::size_t first_step = 0;    // first and last step of the window, when it holds any
  std::size_t last_step = 0;
  CalendarTime first_stamp;  // their date stamps
  CalendarTime last_stamp;
  std::size_t n_missing = 0;  // window steps (periods) without an observation that can be scored
  std::size_t n_bad_sim = 0;  // window steps with an observation but a non-finite simulation
  std::size_t n_short = 0;    // periods whose steps in the window are too few to be scored
};

// Pairs the simulated discharge of the steps (their chosen outlet) with the raw observations,
// step by step from the first, inside the window. A step beyond the end of the observations is
// missing, as is every step without an obs file; a pair is scored only when both values are
// usable, never with a missing value as 0.
ScoredPairs select_pairs(const std::vector<StepRecord>& steps, const Observations& obs,
                         const ScoreWindow& window);
// The same with the simulated discharge `sim` of each step (a gauge's segment).
ScoredPairs select_pairs(const std::vector<StepRecord>& steps, std::span<const double> sim,
                         const Observations& obs, const ScoreWindow& window);

// The scored pairs, and the sums and moments that the metrics share, each formed once in pair
// order.
struct FitSample {
  std::span<const double> sim;
  std::span<const double> obs;
  // The step of each pair, which tells where a gap in the observations breaks the series; empty
  // when the pairs are consecutive steps.
  std::span<const std::size_t> steps;
  double step_days = NAN;  // the length of one output step in days
  // The length of each pair's period in days, for pairs of period means; empty for steps.
  std::span<const double> pair_days;
  double mean_sim = NAN;
  double mean_obs = NAN;
  double sum_obs = 0.0;            // Σo
  double sum_diff = 0.0;           // Σ(s − o)
  double volume_difference = 0.0;  // Σ(s − o) × the length of each pair in days
  double sum_abs_error = 0.0;      // Σ|s − o|
  double squared_error = 0.0;      // Σ(s − o)²
  double var_sim = 0.0;            // Σ(s − s̄)²
  double var_obs = 0.0;            // Σ(o − ō)²
  double covariance = 0.0;         // Σ(s − s̄)(o − ō)
  double agreement_spread = 0.0;   // Σ(|s − ō| + |o − ō|)², Willmott's potential error
  double rank_correlation = NAN;   // Spearman's r of the pairs
  // The flow-duration curves: each series sorted from its highest value to its lowest.
  std::vector<double> sim_high_to_low;
  std::vector<double> obs_high_to_low;
};

// One fit metric: a row of metrics.csv, of the console's table and of the page's table.
struct FitMetric {
  std::string_view name;            // the metrics.csv name
  std::string_view unit;            // the metrics.csv unit; "-" for a figure without a unit
  std::string_view label;           // the page's name of the figure
  std::string_view box = {};        // its name in the box on the hydrograph; empty when not there
  std::string_view box_note = {};   // a line under it in the box (its sign convention)
  std::string_view definition;      // how it is formed, in words, for the page
  std::string_view reference = {};  // where it is defined, in short
  // Its value when the simulation equals constant observations at every pair, where the
  // definition divides 0 by 0; NaN for a figure that stays undefined then.
  double ideal = NAN;
  // The figure over a sample of at least one pair; NaN when its definition divides by zero.
  double (*value)(const FitSample& sample);
};

// Every fit metric, in the order of metrics.csv, the console's table and the page.
extern const std::span<const FitMetric> kFitMetrics;

// A metric's value over the scored pairs.
struct MetricValue {
  const FitMetric* metric;
  double value;
};

struct FitMetrics {
  std::vector<MetricValue> values;  // one per row of kFitMetrics, in its order
  std::size_t n_pairs = 0;
  std::size_t n_missing = 0;
  bool has_window = false;    // the scored window holds a step
  CalendarTime window_first;  // then the date stamps of its first and last step
  CalendarTime window_last;
  ObservedUnit obs_unit;  // the unit the observations were read in
};

// The metric named `name` (its metrics.csv name), or null when there is none.
const FitMetric* find_metric(std::string_view name);

// The value of the metric named `name` in `metrics`; NaN when there is no such row.
double metric_value(const FitMetrics& metrics, std::string_view name);

// Scores `sim` against `obs` (pairs of equal length, all finite). `step_days` is the length of
// one output step in days, for the volume error, unless `pair_days` gives each pair's own length.
// `steps`, when given, holds each pair's step (or period), so that the baseflow filter restarts
// after a gap. A figure whose definition divides by zero (no
// pairs, observations without variance, a zero mean) is NaN, never a made-up number; but when the
// simulation equals constant observations at every pair, each figure that compares the two takes
// its ideal value.
FitMetrics compute_fit_metrics(std::span<const double> sim, std::span<const double> obs,
                               double step_days, std::span<const std::size_t> steps = {},
                               std::span<const double> pair_days = {});

// Scores the selected pairs; n_missing is the pairs' count of missing observations, and the
// window is theirs.
FitMetrics score_pairs(const ScoredPairs& pairs, double step_days);

// Scores the `count` pairs from the 0-based pair `first` on (n_missing and the window left
// empty): the fit of a part of the run, such as a water year.
FitMetrics score_pair_range(const ScoredPairs& pairs, std::size_t first, std::size_t count,
                            double step_days);

// The pairs whose flow lies at or below −ε, the offset of log-NSE, which leave log-NSE undefined;
// 0 when ε is not positive (then log-NSE is undefined for every sample).
std::size_t count_below_log_offset(std::span<const double> sim, std::span<const double> obs);

// A calendar time as the number YYYYMMDD.hhmm (2004/03/15 12:30 is 20040315.123).
double stamp_number(const CalendarTime& stamp);

// One row of metrics.csv: a metric, or the first or last date stamp of the scored window.
struct MetricsCsvRow {
  std::string_view name;
  double value;
  std::string_view unit;
};

// The rows of metrics.csv in order: every metric of kFitMetrics, then `window_first` and
// `window_last`, the scored window's first and last date stamp as numbers YYYYMMDD.hhmm (nan
// when the window holds no step), then kUnitRow.
std::vector<MetricsCsvRow> metrics_csv_rows(const FitMetrics& metrics);

// The names of those rows, in their order, without scoring anything.
std::vector<std::string_view> metrics_csv_names();

// The value of the row named `name` among `rows`; NaN when there is no such row.
double metrics_csv_value(const std::vector<MetricsCsvRow>& rows, std::string_view name);

// The last row of metrics.csv: not a figure of the fit but how the observations were read, the
// factor that turned them into m³/day, with the unit "m3/day per UNIT" naming the unit they were
// read in.
inline constexpr std::string_view kUnitRow = "obs_unit_factor";

// The rows of metrics.csv as text, each line beginning with `prefix`: those of metrics_csv_rows,
// values in fixed notation with six decimals ("nan" when undefined), each followed by the
// numbers of pairs and of missing observations.
std::string metrics_csv_rows_text(const FitMetrics& metrics, std::string_view prefix);

// The text of metrics.csv: the header metric,value,unit,n_pairs,n_missing, then one row per
// metric, then the rows window_first and window_last (the scored window's first and last date
// stamp as YYYYMMDD.hhmm), then the row kUnitRow.
std::string metrics_csv(const FitMetrics& metrics);

}  // namespace basinpost::report
