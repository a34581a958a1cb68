#include "report/fit_metrics.hpp"

#include "textio/fixed_format.hpp"

namespace basinpost::report {

bool in_window(const ScoreWindow& window, std::size_t step, const CalendarTime& stamp) {
  if (step < window.warmup) return false;
  const std::int64_t day = days_from_civil(stamp.year, stamp.month, stamp.day);
  if (window.has_from && day < window.from_day) return false;
  if (window.has_to && day > window.to_day) return false;
  return true;
}

ScoredPairs select_pairs(const std::vector<double>& sim, const Observations& obs,
                         const std::vector<CalendarTime>& stamps, const ScoreWindow& window) {
  ScoredPairs pairs;
  for (std::size_t i = 0; i < sim.size() && i < stamps.size(); ++i) {
    if (!in_window(window, i, stamps[i])) continue;
    if (pairs.window_steps == 0) pairs.first_step = i;
    pairs.last_step = i;
    ++pairs.window_steps;
    // Past the end of the obs file the post-processor carries 0; that is no measurement.
    const bool observed =
        obs.given && i < obs.values.size() && !is_missing_observation(obs.values[i]);
    if (!observed) {
      ++pairs.n_missing;
    } else if (!std::isfinite(sim[i])) {
      ++pairs.n_bad_sim;
    } else {
      pairs.sim.push_back(sim[i]);
      pairs.obs.push_back(obs.values[i]);
      pairs.steps.push_back(i);
    }
  }
  return pairs;
}

namespace {

double mean_of(const std::vector<double>& values) {
  double sum = 0.0;
  for (double v : values)
    sum += v;
  return sum / static_cast<double>(values.size());
}

// Nash-Sutcliffe efficiency of `sim` against `obs`: 1 - sum (s - o)^2 / sum (o - mean o)^2; NaN
// when the observations do not vary.
double nash_sutcliffe(const std::vector<double>& sim, const std::vector<double>& obs) {
  const double mean_obs = mean_of(obs);
  double error = 0.0;
  double spread = 0.0;
  for (std::size_t i = 0; i < obs.size(); ++i) {
    error += (sim[i] - obs[i]) * (sim[i] - obs[i]);
    spread += (obs[i] - mean_obs) * (obs[i] - mean_obs);
  }
  return spread > 0.0 ? 1.0 - error / spread : NAN;
}

double distance_from_ideal(double a, double b, double c) {
  return std::sqrt((a - 1.0) * (a - 1.0) + (b - 1.0) * (b - 1.0) + (c - 1.0) * (c - 1.0));
}

}  // namespace

FitMetrics compute_fit_metrics(const std::vector<double>& sim, const std::vector<double>& obs,
                               double step_days) {
  FitMetrics m;
  const std::size_t n = obs.size();
  m.n_pairs = n;
  if (n == 0) return m;

  const double mean_sim = mean_of(sim);
  const double mean_obs = mean_of(obs);
  double sum_obs = 0.0;
  double sum_diff = 0.0;
  double squared_error = 0.0;
  double var_sim = 0.0;  // sums of squared deviations from the mean
  double var_obs = 0.0;
  double covariance = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double ds = sim[i] - mean_sim;
    const double d_o = obs[i] - mean_obs;
    sum_obs += obs[i];
    sum_diff += sim[i] - obs[i];
    squared_error += (sim[i] - obs[i]) * (sim[i] - obs[i]);
    var_sim += ds * ds;
    var_obs += d_o * d_o;
    covariance += ds * d_o;
  }

  m.nse = nash_sutcliffe(sim, obs);
  // Without variance in the observations nothing can correlate with them. A constant simulation
  // against varying observations explains none of their variation: r is 0.
  if (var_obs > 0.0) m.r = var_sim > 0.0 ? covariance / std::sqrt(var_sim * var_obs) : 0.0;
  if (var_obs > 0.0) m.alpha = std::sqrt(var_sim / var_obs);
  if (mean_obs != 0.0) m.beta = mean_sim / mean_obs;
  // The ratio of the coefficients of variation, (sd_sim / mean_sim) / (sd_obs / mean_obs).
  if (var_obs > 0.0 && mean_sim != 0.0 && mean_obs != 0.0)
    m.gamma = (std::sqrt(var_sim / var_obs)) * (mean_obs / mean_sim);
  m.kge = 1.0 - distance_from_ideal(m.r, m.alpha, m.beta);
  m.kge_prime = 1.0 - distance_from_ideal(m.r, m.gamma, m.beta);

  // The offset keeps zero flows finite on the log scale; it is a hundredth of the mean observed
  // discharge, so it hardly moves the flows that matter.
  m.log_epsilon = 0.01 * mean_obs;
  bool loggable = m.log_epsilon > 0.0;
  std::vector<double> log_sim(n);
  std::vector<double> log_obs(n);
  for (std::size_t i = 0; i < n && loggable; ++i) {
    loggable = sim[i] + m.log_epsilon > 0.0 && obs[i] + m.log_epsilon > 0.0;
    if (loggable) {
      log_sim[i] = std::log(sim[i] + m.log_epsilon);
      log_obs[i] = std::log(obs[i] + m.log_epsilon);
    }
  }
  if (loggable) m.log_nse = nash_sutcliffe(log_sim, log_obs);

  if (sum_obs != 0.0) m.pbias = 100.0 * sum_diff / sum_obs;
  m.rmse = std::sqrt(squared_error / static_cast<double>(n));
  m.r2 = m.r * m.r;
  m.volume_error = sum_diff * step_days;
  return m;
}

FitMetrics score_pairs(const ScoredPairs& pairs, double step_days) {
  FitMetrics metrics = compute_fit_metrics(pairs.sim, pairs.obs, step_days);
  metrics.n_missing = pairs.n_missing;
  return metrics;
}

std::vector<MetricRow> metric_rows(const FitMetrics& m) {
  return {
      {"nse", m.nse},
      {"kge", m.kge},
      {"kge_r", m.r},
      {"kge_alpha", m.alpha},
      {"kge_beta", m.beta},
      {"kge_prime", m.kge_prime},
      {"kge_prime_r", m.r},
      {"kge_prime_gamma", m.gamma},
      {"kge_prime_beta", m.beta},
      {"log_nse", m.log_nse},
      {"log_nse_epsilon(cmd)", m.log_epsilon},
      {"pbias(%;positive=overestimation)", m.pbias},
      {"rmse(cmd)", m.rmse},
      {"r2", m.r2},
      {"volume_error(m3;positive=overestimation)", m.volume_error},
  };
}

std::string metrics_csv(const FitMetrics& metrics) {
  std::string text = "metric,value,n_pairs,n_missing\n";
  char number[kRealTextMax];
  std::string counts = ",";
  counts += std::to_string(metrics.n_pairs);
  counts += ',';
  counts += std::to_string(metrics.n_missing);
  counts += '\n';
  for (const MetricRow& row : metric_rows(metrics)) {
    text += row.name;
    text += ',';
    text.append(number, format_real(number, row.value));
    text += counts;
  }
  return text;
}

}  // namespace basinpost::report
