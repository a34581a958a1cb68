#include "report/scoring/fit_metrics.hpp"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "textio/fixed_format.hpp"

namespace basinpost::report {

bool in_score_window(const ScoreWindow& window, std::size_t step, const CalendarTime& stamp) {
  if (step < window.warmup) return false;
  const std::int64_t day = days_from_civil(stamp.year, stamp.month, stamp.day);
  if (window.has_from && day < window.from_day) return false;
  if (window.has_to && day > window.to_day) return false;
  return true;
}

double series_mean(std::span<const double> values) {
  double sum = 0.0;
  bool constant = true;
  for (double v : values) {
    sum += v;
    constant = constant && v == values.front();
  }
  // A sum of equal values divided by their count can miss their value by a rounding error, and
  // the spread of a constant series would then not be exactly 0.
  if (constant && !values.empty()) return values.front();
  return sum / static_cast<double>(values.size());
}

ScoredPairs select_pairs(const std::vector<StepRecord>& steps, const Observations& obs,
                         const ScoreWindow& window) {
  std::vector<double> sim(steps.size());
  for (std::size_t i = 0; i < steps.size(); ++i)
    sim[i] = steps[i].chosen_outlet;
  return select_pairs(steps, sim, obs, window);
}

ScoredPairs select_pairs(const std::vector<StepRecord>& steps, std::span<const double> simulated,
                         const Observations& obs, const ScoreWindow& window) {
  ScoredPairs pairs;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (!in_score_window(window, i, steps[i].stamp)) continue;
    if (pairs.window_steps == 0) {
      pairs.first_step = i;
      pairs.first_stamp = steps[i].stamp;
    }
    pairs.last_step = i;
    pairs.last_stamp = steps[i].stamp;
    ++pairs.window_steps;
    // Past the end of the obs file the post-processor carries 0; that is no measurement.
    const bool observed =
        obs.given && i < obs.values.size() && !is_missing_observation(obs.values[i]);
    const double sim = simulated[i];
    if (!observed) {
      ++pairs.n_missing;
    } else if (!std::isfinite(sim)) {
      ++pairs.n_bad_sim;
    } else {
      pairs.sim.push_back(sim);
      pairs.obs.push_back(obs.values[i]);
      pairs.steps.push_back(i);
    }
  }
  return pairs;
}

namespace {

double mean_of(std::span<const double> values) {
  return series_mean(values);
}

// A series sorted once, for what needs its order: the ranks 1 to n of its values, tied values
// sharing the mean of the ranks they span, and its values from the highest to the lowest (its
// flow-duration curve). The values are sorted beside their positions, so the sort reads no value
// through an index; the order of tied values does not matter, as they share one rank and one
// value.
struct SeriesOrder {
  std::vector<double> ranks;
  std::vector<double> high_to_low;
};

SeriesOrder series_order(std::span<const double> values) {
  const std::size_t n = values.size();
  std::vector<std::pair<double, std::size_t>> order(n);
  for (std::size_t i = 0; i < n; ++i)
    order[i] = {values[i], i};
  std::sort(order.begin(), order.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  SeriesOrder sorted;
  sorted.ranks.resize(n);
  sorted.high_to_low.resize(n);
  for (std::size_t i = 0; i < n;) {
    std::size_t j = i;
    while (j + 1 < n && order[j + 1].first == order[i].first)
      ++j;
    const double rank = 0.5 * static_cast<double>(i + j) + 1.0;
    for (std::size_t k = i; k <= j; ++k)
      sorted.ranks[order[k].second] = rank;
    i = j + 1;
  }
  for (std::size_t k = 0; k < n; ++k)
    sorted.high_to_low[k] = order[n - 1 - k].first;
  return sorted;
}

// Pearson's r of two series of equal length, from their sums of squares and products. Without
// variance in the observations nothing can correlate with them. A constant simulation against
// varying observations explains none of their variation: r is 0.
double pearson(double var_sim, double var_obs, double covariance) {
  if (!(var_obs > 0.0)) return NAN;
  return var_sim > 0.0 ? covariance / std::sqrt(var_sim * var_obs) : 0.0;
}

// Spearman's rank correlation: Pearson's r of the mean ranks.
double spearman(const std::vector<double>& rs, const std::vector<double>& ro) {
  const double mean_rank = mean_of(rs);  // (n + 1) / 2 for both
  double var_sim = 0.0, var_obs = 0.0, covariance = 0.0;
  for (std::size_t i = 0; i < rs.size(); ++i) {
    var_sim += (rs[i] - mean_rank) * (rs[i] - mean_rank);
    var_obs += (ro[i] - mean_rank) * (ro[i] - mean_rank);
    covariance += (rs[i] - mean_rank) * (ro[i] - mean_rank);
  }
  return pearson(var_sim, var_obs, covariance);
}

// The sample of the pairs `sim` and `obs`, its sums formed in pair order.
FitSample fit_sample(std::span<const double> sim, std::span<const double> obs,
                     std::span<const std::size_t> steps, double step_days,
                     std::span<const double> pair_days) {
  FitSample s;
  s.sim = sim;
  s.obs = obs;
  s.steps = steps;
  s.step_days = step_days;
  s.mean_sim = mean_of(sim);
  s.mean_obs = mean_of(obs);
  for (std::size_t i = 0; i < obs.size(); ++i) {
    const double ds = sim[i] - s.mean_sim;
    const double d_o = obs[i] - s.mean_obs;
    const double spread = std::fabs(sim[i] - s.mean_obs) + std::fabs(d_o);
    s.sum_obs += obs[i];
    s.sum_diff += sim[i] - obs[i];
    s.sum_abs_error += std::fabs(sim[i] - obs[i]);
    s.squared_error += (sim[i] - obs[i]) * (sim[i] - obs[i]);
    s.var_sim += ds * ds;
    s.var_obs += d_o * d_o;
    s.covariance += ds * d_o;
    s.agreement_spread += spread * spread;
  }
  // The volume of the differences: one step's length each, or each pair's own period.
  if (pair_days.empty()) {
    s.volume_difference = s.sum_diff * step_days;
  } else {
    for (std::size_t i = 0; i < obs.size(); ++i)
      s.volume_difference += (sim[i] - obs[i]) * pair_days[i];
  }
  SeriesOrder sim_order = series_order(sim);
  SeriesOrder obs_order = series_order(obs);
  s.rank_correlation = spearman(sim_order.ranks, obs_order.ranks);
  s.sim_high_to_low = std::move(sim_order.high_to_low);
  s.obs_high_to_low = std::move(obs_order.high_to_low);
  return s;
}

double pair_count(const FitSample& s) {
  return static_cast<double>(s.obs.size());
}

// Nash-Sutcliffe efficiency of `sim` against `obs`: 1 - sum (s - o)^2 / sum (o - mean o)^2; NaN
// when the observations do not vary (the NSE row forms the same from the sample's moments).
double nash_sutcliffe(std::span<const double> sim, std::span<const double> obs) {
  const double mean_obs = mean_of(obs);
  double error = 0.0;
  double spread = 0.0;
  for (std::size_t i = 0; i < obs.size(); ++i) {
    error += (sim[i] - obs[i]) * (sim[i] - obs[i]);
    spread += (obs[i] - mean_obs) * (obs[i] - mean_obs);
  }
  return spread > 0.0 ? 1.0 - error / spread : NAN;
}

double correlation(const FitSample& s) {
  return pearson(s.var_sim, s.var_obs, s.covariance);
}

double rank_correlation(const FitSample& s) {
  return s.rank_correlation;
}

// alpha, the ratio of the standard deviations.
double variability_ratio(const FitSample& s) {
  return s.var_obs > 0.0 ? std::sqrt(s.var_sim / s.var_obs) : NAN;
}

// beta, the ratio of the means.
double bias_ratio(const FitSample& s) {
  return s.mean_obs != 0.0 ? s.mean_sim / s.mean_obs : NAN;
}

// gamma, the ratio of the coefficients of variation, (sd_sim / mean_sim) / (sd_obs / mean_obs).
double variation_ratio(const FitSample& s) {
  if (!(s.var_obs > 0.0 && s.mean_sim != 0.0 && s.mean_obs != 0.0)) return NAN;
  return (std::sqrt(s.var_sim / s.var_obs)) * (s.mean_obs / s.mean_sim);
}

// The bias of the 2021 KGE: the difference of the means in standard deviations of the
// observations, (mean sim − mean obs) / sd obs.
double standardised_bias(const FitSample& s) {
  if (!(s.var_obs > 0.0)) return NAN;
  return (s.mean_sim - s.mean_obs) / std::sqrt(s.var_obs / pair_count(s));
}

// alpha of the non-parametric KGE: one minus half the summed absolute difference of the two
// flow-duration curves, each divided by its total (n times its mean).
double duration_curve_agreement(const FitSample& s) {
  const double total_sim = s.mean_sim * pair_count(s);
  const double total_obs = s.mean_obs * pair_count(s);
  if (total_sim == 0.0 || total_obs == 0.0) return NAN;
  double difference = 0.0;
  for (std::size_t k = 0; k < s.obs_high_to_low.size(); ++k)
    difference += std::fabs(s.sim_high_to_low[k] / total_sim - s.obs_high_to_low[k] / total_obs);
  return 1.0 - 0.5 * difference;
}

double distance_from_ideal(double a, double b, double c) {
  return std::sqrt((a - 1.0) * (a - 1.0) + (b - 1.0) * (b - 1.0) + (c - 1.0) * (c - 1.0));
}

// The offset that keeps zero flows finite on the log scale: a hundredth of the mean observed
// discharge, so it hardly moves the flows that matter.
double log_offset(double mean_obs) {
  return 0.01 * mean_obs;
}

// Whether a pair has a logarithm with the offset `epsilon`: both flows above -epsilon.
bool has_log(double sim, double obs, double epsilon) {
  return sim + epsilon > 0.0 && obs + epsilon > 0.0;
}

double log_epsilon(const FitSample& s) {
  return log_offset(s.mean_obs);
}

// NSE of ln(s + epsilon) against ln(o + epsilon); NaN when a flow lies at or below -epsilon.
double log_nash_sutcliffe(const FitSample& s) {
  const double epsilon = log_epsilon(s);
  if (!(epsilon > 0.0)) return NAN;
  const std::size_t n = s.obs.size();
  std::vector<double> log_sim(n);
  std::vector<double> log_obs(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (!has_log(s.sim[i], s.obs[i], epsilon)) return NAN;
    log_sim[i] = std::log(s.sim[i] + epsilon);
    log_obs[i] = std::log(s.obs[i] + epsilon);
  }
  return nash_sutcliffe(log_sim, log_obs);
}

// ---- Flow-duration signatures -----------------------------------------------------------
// The k-th highest of n values (k = 1 to n) has the exceedance probability k / (n + 1). Tied
// values keep consecutive ranks: they are equal, so the curve is the same either way.

double exceedance(std::size_t rank, std::size_t n) {
  return static_cast<double>(rank) / static_cast<double>(n + 1);
}

// The flow of a duration curve at the exceedance probability p, linear between the plotting
// positions of its neighbours, and the highest (lowest) flow before the first (after the last).
double flow_at(const std::vector<double>& high_to_low, double p) {
  const std::size_t n = high_to_low.size();
  const double position = p * static_cast<double>(n + 1);  // a rank, 1 to n inside the curve
  if (position <= 1.0) return high_to_low.front();
  if (position >= static_cast<double>(n)) return high_to_low.back();
  const auto below = static_cast<std::size_t>(std::floor(position));  // rank at or before p
  const double t = position - static_cast<double>(below);
  return high_to_low[below - 1] + t * (high_to_low[below] - high_to_low[below - 1]);
}

// Percent bias of the slope of the duration curve's middle, between the exceedance
// probabilities 0.33 and 0.66, on the log scale; NaN for a flow there that is not positive, or
// an observed curve that is flat there.
double mid_slope_bias(const FitSample& s) {
  const double sim_hi = flow_at(s.sim_high_to_low, 0.33);
  const double sim_lo = flow_at(s.sim_high_to_low, 0.66);
  const double obs_hi = flow_at(s.obs_high_to_low, 0.33);
  const double obs_lo = flow_at(s.obs_high_to_low, 0.66);
  if (!(sim_hi > 0.0 && sim_lo > 0.0 && obs_hi > 0.0 && obs_lo > 0.0)) return NAN;
  const double slope_sim = std::log(sim_hi) - std::log(sim_lo);
  const double slope_obs = std::log(obs_hi) - std::log(obs_lo);
  return slope_obs != 0.0 ? 100.0 * (slope_sim - slope_obs) / slope_obs : NAN;
}

// Percent bias of the high flows, the flows whose exceedance probability lies below 0.02;
// NaN when there are none (fewer than 50 pairs) or their observed sum is 0.
double high_flow_bias(const FitSample& s) {
  const std::size_t n = s.obs.size();
  double sum_sim = 0.0, sum_obs = 0.0;
  std::size_t high = 0;
  for (std::size_t k = 1; k <= n && exceedance(k, n) < 0.02; ++k) {
    sum_sim += s.sim_high_to_low[k - 1];
    sum_obs += s.obs_high_to_low[k - 1];
    ++high;
  }
  if (high == 0 || sum_obs == 0.0) return NAN;
  return 100.0 * (sum_sim - sum_obs) / sum_obs;
}

// Percent bias of the low flows, the flows whose exceedance probability is 0.7 or more, in the
// log form: the summed log distance of each from the lowest flow, sim against obs, with the sign
// reversed; NaN for a low flow that is not positive or observed low flows that are all equal.
double low_flow_bias(const FitSample& s) {
  const std::size_t n = s.obs.size();
  const double min_sim = s.sim_high_to_low.empty() ? NAN : s.sim_high_to_low.back();
  const double min_obs = s.obs_high_to_low.empty() ? NAN : s.obs_high_to_low.back();
  if (!(min_sim > 0.0 && min_obs > 0.0)) return NAN;
  const double log_min_sim = std::log(min_sim);
  const double log_min_obs = std::log(min_obs);
  double above_sim = 0.0, above_obs = 0.0;
  std::size_t low = 0;
  for (std::size_t k = n; k >= 1 && exceedance(k, n) >= 0.7; --k) {
    above_sim += std::log(s.sim_high_to_low[k - 1]) - log_min_sim;
    above_obs += std::log(s.obs_high_to_low[k - 1]) - log_min_obs;
    ++low;
  }
  if (low == 0 || above_obs == 0.0) return NAN;
  return -100.0 * (above_sim - above_obs) / above_obs;
}

// ---- Baseflow index ---------------------------------------------------------------------

// The Lyne-Hollick filter's parameter.
constexpr double kFilterAlpha = 0.925;

// One pass of the filter over `flow[first..last)`, forward or backward, in place: the quickflow
// starts at 0, follows q = α q' + (1 + α) / 2 (x − x'), from the previous step' of the pass, and
// is held between 0 and the flow, so that the baseflow x − q that remains lies between 0 and x.
void filter_pass(std::vector<double>& flow, std::size_t first, std::size_t last, bool forward) {
  const std::size_t n = last - first;
  double quick = 0.0;
  double previous = 0.0;
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t i = forward ? first + k : last - 1 - k;
    const double x = flow[i];
    if (k > 0) quick = kFilterAlpha * quick + 0.5 * (1.0 + kFilterAlpha) * (x - previous);
    quick = std::clamp(quick, 0.0, x);
    previous = x;
    flow[i] = x - quick;
  }
}

// The baseflow index of `flow`: the baseflow left by three passes of the filter (forward,
// backward, forward) summed over the steps and divided by the summed flow. Each run of steps
// without a gap is filtered on its own. NaN for a negative flow or a total flow of 0.
double baseflow_index(std::span<const double> flow, std::span<const std::size_t> steps) {
  double total = 0.0;
  for (double q : flow) {
    if (q < 0.0) return NAN;
    total += q;
  }
  if (!(total > 0.0)) return NAN;
  std::vector<double> base(flow.begin(), flow.end());
  double total_base = 0.0;
  for (std::size_t first = 0; first < base.size();) {
    std::size_t last = first + 1;
    while (last < base.size() && (steps.empty() || steps[last] == steps[last - 1] + 1))
      ++last;
    filter_pass(base, first, last, true);
    filter_pass(base, first, last, false);
    filter_pass(base, first, last, true);
    for (std::size_t i = first; i < last; ++i)
      total_base += base[i];
    first = last;
  }
  return total_base / total;
}

// The fit metrics. A metric is one row: its names, its unit, its definition and its value over
// the sample; a figure that needs a sum not yet in the sample adds it to FitSample and
// fit_sample.
constexpr FitMetric kMetricTable[] = {
    {.name = "nse",
     .unit = "-",
     .label = "NSE",
     .box = "NSE",
     .definition = "1 − Σ(sim − obs)² ÷ Σ(obs − mean obs)²; 1 is perfect, 0 is no better than "
                   "the observed mean",
     .reference = "Nash and Sutcliffe 1970",
     .ideal = 1.0,
     .value =
         [](const FitSample& s) {
           return s.var_obs > 0.0 ? 1.0 - s.squared_error / s.var_obs : NAN;
         }},
    {.name = "kge",
     .unit = "-",
     .label = "KGE (2009)",
     .box = "KGE",
     .definition = "1 − √((r − 1)² + (α − 1)² + (β − 1)²)",
     .reference = "Gupta et al. 2009",
     .ideal = 1.0,
     .value =
         [](const FitSample& s) {
           return 1.0 - distance_from_ideal(correlation(s), variability_ratio(s), bias_ratio(s));
         }},
    {.name = "kge_r",
     .unit = "-",
     .label = "r",
     .definition = "Pearson correlation of sim and obs (0 for a constant simulation); the r of "
                   "every KGE but the non-parametric one",
     .ideal = 1.0,
     .value = correlation},
    {.name = "kge_alpha",
     .unit = "-",
     .label = "α",
     .definition = "standard deviation of sim ÷ that of obs",
     .ideal = 1.0,
     .value = variability_ratio},
    {.name = "kge_beta",
     .unit = "-",
     .label = "β",
     .definition = "mean sim ÷ mean obs",
     .ideal = 1.0,
     .value = bias_ratio},
    {.name = "kge_prime",
     .unit = "-",
     .label = "KGE′ (2012)",
     .box = "KGE'",
     .definition = "1 − √((r − 1)² + (γ − 1)² + (β − 1)²)",
     .reference = "Kling et al. 2012",
     .ideal = 1.0,
     .value =
         [](const FitSample& s) {
           return 1.0 - distance_from_ideal(correlation(s), variation_ratio(s), bias_ratio(s));
         }},
    {.name = "kge_prime_gamma",
     .unit = "-",
     .label = "γ",
     .definition = "coefficient of variation of sim ÷ that of obs",
     .ideal = 1.0,
     .value = variation_ratio},
    {.name = "kge2021",
     .unit = "-",
     .label = "KGE″ (2021)",
     .definition = "1 − √((r − 1)² + (α − 1)² + B²), with the bias B in place of β − 1",
     .reference = "Tang et al. 2021",
     .ideal = 1.0,
     .value =
         [](const FitSample& s) {
           const double r = correlation(s);
           const double a = variability_ratio(s);
           const double b = standardised_bias(s);
           return 1.0 - std::sqrt((r - 1.0) * (r - 1.0) + (a - 1.0) * (a - 1.0) + b * b);
         }},
    {.name = "kge2021_bias",
     .unit = "-",
     .label = "B",
     .definition = "(mean sim − mean obs) ÷ standard deviation of obs; positive means the model "
                   "overestimates",
     .ideal = 0.0,
     .value = standardised_bias},
    {.name = "kge_np",
     .unit = "-",
     .label = "KGE, non-parametric",
     .definition = "1 − √((rₛ − 1)² + (αₙₚ − 1)² + (β − 1)²)",
     .reference = "Pool et al. 2018",
     .ideal = 1.0,
     .value =
         [](const FitSample& s) {
           return 1.0 - distance_from_ideal(rank_correlation(s), duration_curve_agreement(s),
                                            bias_ratio(s));
         }},
    {.name = "kge_np_r",
     .unit = "-",
     .label = "rₛ",
     .definition = "Spearman rank correlation of sim and obs (tied values share their mean rank)",
     .ideal = 1.0,
     .value = rank_correlation},
    {.name = "kge_np_alpha",
     .unit = "-",
     .label = "αₙₚ",
     .definition = "1 − ½ Σₖ |simₖ ÷ Σsim − obsₖ ÷ Σobs|, simₖ and obsₖ the k-th highest flows: "
                   "the agreement of the flow-duration curves, each divided by its total",
     .ideal = 1.0,
     .value = duration_curve_agreement},
    {.name = "log_nse",
     .unit = "-",
     .label = "log-NSE",
     .box = "log-NSE",
     .definition = "NSE of ln(sim + ε) against ln(obs + ε), which weighs the low flows",
     .ideal = 1.0,
     .value = log_nash_sutcliffe},
    {.name = "log_nse_epsilon",
     .unit = "m3/day",
     .label = "ε",
     .definition = "0.01 × mean obs, the offset of log-NSE",
     .value = log_epsilon},
    {.name = "pbias",
     .unit = "%",
     .label = "PBIAS",
     .box = "PBIAS %",
     .box_note = " > 0: sim too high",
     .definition = "100 × Σ(sim − obs) ÷ Σ obs; positive means the model overestimates",
     .ideal = 0.0,
     .value =
         [](const FitSample& s) {
           return s.sum_obs != 0.0 ? 100.0 * s.sum_diff / s.sum_obs : NAN;
         }},
    {.name = "me",
     .unit = "m3/day",
     .label = "Mean error",
     .definition = "Σ(sim − obs) ÷ n; positive means the model overestimates",
     .ideal = 0.0,
     .value = [](const FitSample& s) { return s.sum_diff / pair_count(s); }},
    {.name = "mae",
     .unit = "m3/day",
     .label = "Mean absolute error",
     .definition = "Σ|sim − obs| ÷ n",
     .ideal = 0.0,
     .value = [](const FitSample& s) { return s.sum_abs_error / pair_count(s); }},
    {.name = "rmse",
     .unit = "m3/day",
     .label = "RMSE",
     .definition = "√(Σ(sim − obs)² ÷ n)",
     .ideal = 0.0,
     .value = [](const FitSample& s) { return std::sqrt(s.squared_error / pair_count(s)); }},
    {.name = "nrmse",
     .unit = "-",
     .label = "Normalised RMSE",
     .definition = "RMSE ÷ mean obs",
     .ideal = 0.0,
     .value =
         [](const FitSample& s) {
           return s.mean_obs != 0.0 ? std::sqrt(s.squared_error / pair_count(s)) / s.mean_obs : NAN;
         }},
    {.name = "rsr",
     .unit = "-",
     .label = "RSR",
     .definition = "RMSE ÷ standard deviation of obs, which is √(1 − NSE)",
     .reference = "Moriasi et al. 2007",
     .ideal = 0.0,
     .value =
         [](const FitSample& s) {
           return s.var_obs > 0.0 ? std::sqrt(s.squared_error / s.var_obs) : NAN;
         }},
    {.name = "r2",
     .unit = "-",
     .label = "r²",
     .definition = "square of r (not 1 − Σ(sim − obs)² ÷ Σ(obs − mean obs)², which is NSE)",
     .ideal = 1.0,
     .value = [](const FitSample& s) { return correlation(s) * correlation(s); }},
    {.name = "d",
     .unit = "-",
     .label = "Index of agreement d",
     .definition = "1 − Σ(sim − obs)² ÷ Σ(|sim − mean obs| + |obs − mean obs|)²; 1 is perfect, "
                   "0 no agreement",
     .reference = "Willmott 1981",
     .ideal = 1.0,
     .value =
         [](const FitSample& s) {
           return s.agreement_spread > 0.0 ? 1.0 - s.squared_error / s.agreement_spread : NAN;
         }},
    {.name = "volume_error",
     .unit = "m3",
     .label = "Volume error",
     .definition = "Σ(sim − obs) × length of a step in days, the simulated minus the observed "
                   "volume; positive means too much water",
     .ideal = 0.0,
     .value = [](const FitSample& s) { return s.volume_difference; }},
    {.name = "fdc_slope",
     .unit = "%",
     .label = "Bias of the flow-duration curve's mid-segment slope",
     .definition = "100 × (S(sim) − S(obs)) ÷ S(obs), S = ln Q₃₃ − ln Q₆₆ with Qₚ the flow "
                   "exceeded p % of the time; positive means a steeper simulated curve",
     .reference = "Yilmaz et al. 2008",
     .ideal = 0.0,
     .value = mid_slope_bias},
    {.name = "fhv",
     .unit = "%",
     .label = "Bias of the high flows",
     .definition = "100 × Σ(simₕ − obsₕ) ÷ Σ obsₕ over the flows exceeded less than 2 % of the "
                   "time, each series' own highest flows (at least 50 pairs); positive means too "
                   "high peaks",
     .reference = "Yilmaz et al. 2008",
     .value = high_flow_bias},
    {.name = "flv",
     .unit = "%",
     .label = "Bias of the low flows",
     .definition = "−100 × (Σ(ln simₗ − ln simₘᵢₙ) − Σ(ln obsₗ − ln obsₘᵢₙ)) ÷ Σ(ln obsₗ − ln "
                   "obsₘᵢₙ) over the flows exceeded 70 % of the time or more; positive means "
                   "simulated low flows that stay closer to their minimum",
     .reference = "Yilmaz et al. 2008",
     .ideal = 0.0,
     .value = low_flow_bias},
    {.name = "bfi_sim",
     .unit = "-",
     .label = "Baseflow index of sim",
     .definition = "baseflow ÷ flow, summed over the pairs, the baseflow by the Lyne–Hollick "
                   "filter (α = 0.925, three passes)",
     .reference = "Lyne and Hollick 1979",
     .value = [](const FitSample& s) { return baseflow_index(s.sim, s.steps); }},
    {.name = "bfi_obs",
     .unit = "-",
     .label = "Baseflow index of obs",
     .definition = "the same of the observed discharge",
     .reference = "Lyne and Hollick 1979",
     .value = [](const FitSample& s) { return baseflow_index(s.obs, s.steps); }},
};

// Whether the simulation equals the observations at every pair and the observations are
// constant: then the figures that divide by the observations' spread divide 0 by 0.
bool equal_constant_pairs(const FitSample& s) {
  for (std::size_t i = 0; i < s.obs.size(); ++i) {
    if (s.sim[i] != s.obs[i] || s.obs[i] != s.obs[0]) return false;
  }
  return !s.obs.empty();
}

}  // namespace

constinit const std::span<const FitMetric> kFitMetrics{kMetricTable};

const FitMetric* find_metric(std::string_view name) {
  for (const FitMetric& metric : kFitMetrics) {
    if (metric.name == name) return &metric;
  }
  return nullptr;
}

double metric_value(const FitMetrics& metrics, std::string_view name) {
  for (const MetricValue& row : metrics.values) {
    if (row.metric->name == name) return row.value;
  }
  return NAN;
}

FitMetrics compute_fit_metrics(std::span<const double> sim, std::span<const double> obs,
                               double step_days, std::span<const std::size_t> steps,
                               std::span<const double> pair_days) {
  FitMetrics metrics;
  metrics.n_pairs = obs.size();
  // Without pairs every figure is undefined.
  const FitSample sample = fit_sample(sim, obs, steps, step_days, pair_days);
  const bool equal_constant = equal_constant_pairs(sample);
  for (const FitMetric& metric : kFitMetrics) {
    double value = obs.empty() ? NAN : metric.value(sample);
    if (std::isnan(value) && equal_constant) value = metric.ideal;
    metrics.values.push_back({&metric, value});
  }
  return metrics;
}

FitMetrics score_pair_range(const ScoredPairs& pairs, std::size_t first, std::size_t count,
                            double step_days) {
  // Pairs of period means tell their gaps by their periods' numbers, steps by the steps'.
  const std::span<const std::size_t> order =
      pairs.periods.empty() ? std::span<const std::size_t>(pairs.steps) : pairs.periods;
  const std::span<const double> days =
      pairs.period_days.empty() ? std::span<const double>() : std::span(pairs.period_days);
  return compute_fit_metrics(
      std::span(pairs.sim).subspan(first, count), std::span(pairs.obs).subspan(first, count),
      step_days, order.subspan(first, count), days.empty() ? days : days.subspan(first, count));
}

FitMetrics score_pairs(const ScoredPairs& pairs, double step_days) {
  FitMetrics metrics = score_pair_range(pairs, 0, pairs.sim.size(), step_days);
  metrics.n_missing = pairs.n_missing;
  metrics.has_window = pairs.window_steps > 0;
  metrics.window_first = pairs.first_stamp;
  metrics.window_last = pairs.last_stamp;
  return metrics;
}

std::size_t count_below_log_offset(std::span<const double> sim, std::span<const double> obs) {
  if (obs.empty()) return 0;
  const double epsilon = log_offset(mean_of(obs));
  if (!(epsilon > 0.0)) return 0;
  std::size_t below = 0;
  for (std::size_t i = 0; i < obs.size(); ++i) {
    if (!has_log(sim[i], obs[i], epsilon)) ++below;
  }
  return below;
}

double stamp_number(const CalendarTime& stamp) {
  const double day =
      static_cast<double>(std::abs(stamp.year) * 10000 + stamp.month * 100 + stamp.day) +
      static_cast<double>(stamp.hour * 100 + stamp.minute) / 10000.0;
  return stamp.year < 0 ? -day : day;
}

namespace {

// The rows of metrics.csv after the metrics: the scored window's first and last date stamp.
struct WindowRow {
  std::string_view name;
  CalendarTime FitMetrics::*stamp;
};

constexpr WindowRow kWindowRows[] = {{"window_first", &FitMetrics::window_first},
                                     {"window_last", &FitMetrics::window_last}};

constexpr std::string_view kStampNumberUnit = "yyyymmdd.hhmm";

}  // namespace

std::vector<MetricsCsvRow> metrics_csv_rows(const FitMetrics& metrics) {
  std::vector<MetricsCsvRow> rows;
  rows.reserve(metrics.values.size() + std::size(kWindowRows) + 1);
  for (const MetricValue& metric : metrics.values)
    rows.push_back({metric.metric->name, metric.value, metric.metric->unit});
  for (const WindowRow& row : kWindowRows) {
    rows.push_back(
        {row.name, metrics.has_window ? stamp_number(metrics.*row.stamp) : NAN, kStampNumberUnit});
  }
  rows.push_back({kUnitRow, metrics.obs_unit.factor, metrics.obs_unit.factor_unit});
  return rows;
}

std::vector<std::string_view> metrics_csv_names() {
  std::vector<std::string_view> names;
  for (const FitMetric& metric : kFitMetrics)
    names.push_back(metric.name);
  for (const WindowRow& row : kWindowRows)
    names.push_back(row.name);
  names.push_back(kUnitRow);
  return names;
}

double metrics_csv_value(const std::vector<MetricsCsvRow>& rows, std::string_view name) {
  for (const MetricsCsvRow& row : rows) {
    if (row.name == name) return row.value;
  }
  return NAN;
}

std::string metrics_csv_rows_text(const FitMetrics& metrics, std::string_view prefix) {
  std::string text;
  char number[kRealTextMax];
  std::string counts = ",";
  counts += std::to_string(metrics.n_pairs);
  counts += ',';
  counts += std::to_string(metrics.n_missing);
  counts += '\n';
  auto row = [&](std::string_view name, double value, std::string_view row_unit) {
    text += prefix;
    text += name;
    text += ',';
    text.append(number, format_real(number, value));
    text += ',';
    text += row_unit;
    text += counts;
  };
  for (const MetricsCsvRow& r : metrics_csv_rows(metrics))
    row(r.name, r.value, r.unit);
  return text;
}

std::string metrics_csv(const FitMetrics& metrics) {
  return "metric,value,unit,n_pairs,n_missing\n" + metrics_csv_rows_text(metrics, "");
}

}  // namespace basinpost::report
