#include "report/fit_metrics.hpp"

#include "textio/fixed_format.hpp"

namespace basinpost::report {

namespace {

// Whether the 0-based step `step`, stamped `stamp`, lies in the scored window.
bool in_window(const ScoreWindow& window, std::size_t step, const CalendarTime& stamp) {
  if (step < window.warmup) return false;
  const std::int64_t day = days_from_civil(stamp.year, stamp.month, stamp.day);
  if (window.has_from && day < window.from_day) return false;
  if (window.has_to && day > window.to_day) return false;
  return true;
}

}  // namespace

ScoredPairs select_pairs(const std::vector<StepRecord>& steps, const Observations& obs,
                         const ScoreWindow& window) {
  ScoredPairs pairs;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (!in_window(window, i, steps[i].stamp)) continue;
    if (pairs.window_steps == 0) pairs.first_step = i;
    pairs.last_step = i;
    ++pairs.window_steps;
    // Past the end of the obs file the post-processor carries 0; that is no measurement.
    const bool observed =
        obs.given && i < obs.values.size() && !is_missing_observation(obs.values[i]);
    const double sim = steps[i].chosen_outlet;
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
  double sum = 0.0;
  for (double v : values)
    sum += v;
  return sum / static_cast<double>(values.size());
}

// The sample of the pairs `sim` and `obs`, its sums formed in pair order.
FitSample fit_sample(std::span<const double> sim, std::span<const double> obs, double step_days) {
  FitSample s{sim, obs, step_days};
  s.mean_sim = mean_of(sim);
  s.mean_obs = mean_of(obs);
  for (std::size_t i = 0; i < obs.size(); ++i) {
    const double ds = sim[i] - s.mean_sim;
    const double d_o = obs[i] - s.mean_obs;
    s.sum_obs += obs[i];
    s.sum_diff += sim[i] - obs[i];
    s.squared_error += (sim[i] - obs[i]) * (sim[i] - obs[i]);
    s.var_sim += ds * ds;
    s.var_obs += d_o * d_o;
    s.covariance += ds * d_o;
  }
  return s;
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

// Pearson's r. Without variance in the observations nothing can correlate with them. A constant
// simulation against varying observations explains none of their variation: r is 0.
double correlation(const FitSample& s) {
  if (!(s.var_obs > 0.0)) return NAN;
  return s.var_sim > 0.0 ? s.covariance / std::sqrt(s.var_sim * s.var_obs) : 0.0;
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

double distance_from_ideal(double a, double b, double c) {
  return std::sqrt((a - 1.0) * (a - 1.0) + (b - 1.0) * (b - 1.0) + (c - 1.0) * (c - 1.0));
}

// The offset that keeps zero flows finite on the log scale: a hundredth of the mean observed
// discharge, so it hardly moves the flows that matter.
double log_epsilon(const FitSample& s) {
  return 0.01 * s.mean_obs;
}

// NSE of ln(s + epsilon) against ln(o + epsilon); NaN when a flow lies at or below -epsilon.
double log_nash_sutcliffe(const FitSample& s) {
  const double epsilon = log_epsilon(s);
  if (!(epsilon > 0.0)) return NAN;
  const std::size_t n = s.obs.size();
  std::vector<double> log_sim(n);
  std::vector<double> log_obs(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (!(s.sim[i] + epsilon > 0.0 && s.obs[i] + epsilon > 0.0)) return NAN;
    log_sim[i] = std::log(s.sim[i] + epsilon);
    log_obs[i] = std::log(s.obs[i] + epsilon);
  }
  return nash_sutcliffe(log_sim, log_obs);
}

// The fit metrics. A metric is one row: its names, its definition and its value over the sample;
// a figure that needs a sum not yet in the sample adds it to FitSample and fit_sample.
constexpr FitMetric kMetricTable[] = {
    {.name = "nse",
     .label = "NSE",
     .box = "NSE",
     .definition = "1 − Σ(sim − obs)² ÷ Σ(obs − mean obs)²; 1 is perfect, 0 is no better than "
                   "the observed mean",
     .value =
         [](const FitSample& s) {
           return s.var_obs > 0.0 ? 1.0 - s.squared_error / s.var_obs : NAN;
         }},
    {.name = "kge",
     .label = "KGE (2009)",
     .box = "KGE",
     .definition = "1 − √((r − 1)² + (α − 1)² + (β − 1)²)",
     .value =
         [](const FitSample& s) {
           return 1.0 - distance_from_ideal(correlation(s), variability_ratio(s), bias_ratio(s));
         }},
    {.name = "kge_r",
     .label = "r",
     .definition = "Pearson correlation of sim and obs",
     .value = correlation},
    {.name = "kge_alpha",
     .label = "α",
     .definition = "standard deviation of sim ÷ that of obs",
     .value = variability_ratio},
    {.name = "kge_beta", .label = "β", .definition = "mean sim ÷ mean obs", .value = bias_ratio},
    {.name = "kge_prime",
     .label = "KGE′ (2012)",
     .box = "KGE'",
     .definition = "1 − √((r − 1)² + (γ − 1)² + (β − 1)²)",
     .value =
         [](const FitSample& s) {
           return 1.0 - distance_from_ideal(correlation(s), variation_ratio(s), bias_ratio(s));
         }},
    {.name = "kge_prime_r", .label = "r", .definition = "as above", .value = correlation},
    {.name = "kge_prime_gamma",
     .label = "γ",
     .definition = "coefficient of variation of sim ÷ that of obs",
     .value = variation_ratio},
    {.name = "kge_prime_beta", .label = "β", .definition = "as above", .value = bias_ratio},
    {.name = "log_nse",
     .label = "log-NSE",
     .box = "log-NSE",
     .definition = "NSE of ln(sim + ε) against ln(obs + ε)",
     .value = log_nash_sutcliffe},
    {.name = "log_nse_epsilon(cmd)",
     .label = "ε",
     .definition = "0.01 × mean obs, the offset of log-NSE",
     .value = log_epsilon},
    {.name = "pbias(%;positive=overestimation)",
     .label = "PBIAS (%)",
     .box = "PBIAS %",
     .definition = "100 × Σ(sim − obs) ÷ Σ obs; positive means the model overestimates",
     .value =
         [](const FitSample& s) {
           return s.sum_obs != 0.0 ? 100.0 * s.sum_diff / s.sum_obs : NAN;
         }},
    {.name = "rmse(cmd)",
     .label = "RMSE (m³/day)",
     .definition = "√(Σ(sim − obs)² ÷ n)",
     .value =
         [](const FitSample& s) {
           return std::sqrt(s.squared_error / static_cast<double>(s.obs.size()));
         }},
    {.name = "r2",
     .label = "r²",
     .definition = "square of r",
     .value = [](const FitSample& s) { return correlation(s) * correlation(s); }},
    {.name = "volume_error(m3;positive=overestimation)",
     .label = "Volume error (m³)",
     .definition = "Σ(sim − obs) × output interval in days; positive means too much water",
     .value = [](const FitSample& s) { return s.sum_diff * s.step_days; }},
};

}  // namespace

constinit const std::span<const FitMetric> kFitMetrics{kMetricTable};

FitMetrics compute_fit_metrics(const std::vector<double>& sim, const std::vector<double>& obs,
                               double step_days) {
  FitMetrics metrics;
  metrics.n_pairs = obs.size();
  // Without pairs every figure is undefined.
  const FitSample sample = fit_sample(sim, obs, step_days);
  for (const FitMetric& metric : kFitMetrics)
    metrics.values.push_back({&metric, obs.empty() ? NAN : metric.value(sample)});
  return metrics;
}

FitMetrics score_pairs(const ScoredPairs& pairs, double step_days) {
  FitMetrics metrics = compute_fit_metrics(pairs.sim, pairs.obs, step_days);
  metrics.n_missing = pairs.n_missing;
  return metrics;
}

std::string metrics_csv(const FitMetrics& metrics) {
  std::string text = "metric,value,n_pairs,n_missing\n";
  char number[kRealTextMax];
  std::string counts = ",";
  counts += std::to_string(metrics.n_pairs);
  counts += ',';
  counts += std::to_string(metrics.n_missing);
  counts += '\n';
  for (const MetricValue& row : metrics.values) {
    text += row.metric->name;
    text += ',';
    text.append(number, format_real(number, row.value));
    text += counts;
  }
  return text;
}

}  // namespace basinpost::report
