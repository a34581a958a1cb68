// Known answers of the fit metrics, the masking of missing observations and the scored window.

#include "report/scoring/fit_metrics.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace basinpost::report {
namespace {

std::vector<double> range_of(double first, double last) {
  std::vector<double> values;
  for (double v = first; v <= last; v += 1.0)
    values.push_back(v);
  return values;
}

std::map<std::string, double> by_name(const FitMetrics& metrics) {
  std::map<std::string, double> values;
  for (const MetricValue& row : metrics.values)
    values[std::string(row.metric->name)] = row.value;
  return values;
}

struct KnownAnswer {
  const char* name;
  std::vector<double> sim;
  std::vector<double> obs;
  double step_days;
  // Expected values by metrics.csv name; NAN means the figure must be undefined.
  std::map<std::string, double> expected;
};

const double kRoot2 = std::sqrt(2.0);

// 1 to 99, and their square roots: a duration curve whose log slope is half the observed one
// everywhere. With 99 values the plotting positions k / 100 fall exactly on 2 %, 33 %, 66 % and
// 70 %.
const std::vector<double> kOneTo99 = range_of(1, 99);
std::vector<double> square_roots(const std::vector<double>& values) {
  std::vector<double> roots;
  for (double v : values)
    roots.push_back(std::sqrt(v));
  return roots;
}

const KnownAnswer kKnownAnswers[] = {
    {"perfect simulation",
     range_of(1, 10),
     range_of(1, 10),
     1.0,
     {{"nse", 1.0},
      {"kge", 1.0},
      {"kge_r", 1.0},
      {"kge_alpha", 1.0},
      {"kge_beta", 1.0},
      {"kge_prime", 1.0},
      {"kge_prime_gamma", 1.0},
      {"kge2021", 1.0},
      {"kge2021_bias", 0.0},
      {"kge_np", 1.0},
      {"kge_np_r", 1.0},
      {"kge_np_alpha", 1.0},
      {"log_nse", 1.0},
      {"log_nse_epsilon", 0.055},
      {"pbias", 0.0},
      {"me", 0.0},
      {"mae", 0.0},
      {"rmse", 0.0},
      {"nrmse", 0.0},
      {"rsr", 0.0},
      {"r2", 1.0},
      {"d", 1.0},
      {"volume_error", 0.0},
      {"fdc_slope", 0.0},
      {"flv", 0.0},
      {"fhv", NAN}}},  // fewer than 50 pairs: no flow lies above 2 % exceedance
    // A constant simulation at the observed mean: no better than the mean (NSE 0), no
    // correlation and no variability (r = alpha = gamma = 0), no bias.
    {"observed mean as simulation",
     std::vector<double>(10, 5.5),
     range_of(1, 10),
     1.0,
     {{"nse", 0.0},
      {"kge", 1.0 - kRoot2},
      {"kge_r", 0.0},
      {"kge_alpha", 0.0},
      {"kge_beta", 1.0},
      {"kge_prime", 1.0 - kRoot2},
      {"kge_prime_gamma", 0.0},
      {"kge2021", 1.0 - kRoot2},
      {"kge2021_bias", 0.0},
      {"kge_np_r", 0.0},
      {"pbias", 0.0},
      {"rmse", std::sqrt(8.25)},
      {"rsr", 1.0},
      {"r2", 0.0},
      // Σ(s − o)² = 82.5 against Σ(0 + |o − 5.5|)² = 82.5.
      {"d", 0.0}}},
    // One unit too much every step: sum of squared errors 10, spread of 1..10 is 82.5, means
    // 6.5 and 5.5, equal standard deviations (√8.25); half-day steps make a volume of 10 x 0.5.
    {"observed 1..10, simulated 2..11",
     range_of(2, 11),
     range_of(1, 10),
     0.5,
     {{"nse", 1.0 - 10.0 / 82.5},
      {"kge", 1.0 - 2.0 / 11.0},
      {"kge_r", 1.0},
      {"kge_alpha", 1.0},
      {"kge_beta", 13.0 / 11.0},
      {"kge_prime", 1.0 - std::sqrt((2.0 / 11) * (2.0 / 11) + (2.0 / 13) * (2.0 / 13))},
      {"kge_prime_gamma", 11.0 / 13.0},
      {"kge2021", 1.0 - 1.0 / std::sqrt(8.25)},
      {"kge2021_bias", 1.0 / std::sqrt(8.25)},
      // r_s = 1, alpha_np as below, beta = 13 / 11.
      {"kge_np",
       1.0 - std::sqrt((0.5 * 250.0 / 3575.0) * (0.5 * 250.0 / 3575.0) + (2.0 / 11) * (2.0 / 11))},
      {"kge_np_r", 1.0},
      // Σ|(o + 1) / 65 − o / 55| over o = 1..10 = Σ|55 − 10 o| / 3575 = 250 / 3575.
      {"kge_np_alpha", 1.0 - 0.5 * 250.0 / 3575.0},
      {"log_nse", 0.8199433619832571},
      {"pbias", 100.0 * 10.0 / 55.0},
      {"me", 1.0},
      {"mae", 1.0},
      {"rmse", 1.0},
      {"nrmse", 1.0 / 5.5},
      {"rsr", std::sqrt(10.0 / 82.5)},
      {"r2", 1.0},
      // Σ(|s − 5.5| + |o − 5.5|)² = Σ(|o − 4.5| + |o − 5.5|)² over o = 1..10 = 64 + 36 + 16 +
      // 4 + 1 + 4 + 16 + 36 + 64 + 100 = 341.
      {"d", 1.0 - 10.0 / 341.0},
      {"volume_error", 5.0},
      // The middle of the curves, interpolated: Q33 and Q66 lie at ranks 3.63 and 7.26 of 10.
      {"fdc_slope", 100.0 * (std::log((7.37 + 1.0) / (3.74 + 1.0)) - std::log(7.37 / 3.74)) /
                        std::log(7.37 / 3.74)}}},
    // A zero flow stays finite on the log scale through the offset 0.01 x mean obs = 0.02:
    // log-NSE = 1 - 2 (ln^2 51 + ln^2 (4.02 / 1.02)) / ln^2 201.
    {"zero flow in log-NSE",
     {1.0, 1.0},
     {0.0, 4.0},
     1.0,
     {{"log_nse",
       1.0 -
           2.0 * (std::log(51.0) * std::log(51.0) + std::log(4.02 / 1.02) * std::log(4.02 / 1.02)) /
               (std::log(201.0) * std::log(201.0))},
      {"log_nse_epsilon", 0.02},
      {"flv", NAN}}},  // a low flow of 0 has no logarithm
    {"twice the observed flow overestimates",
     {2.0, 4.0, 6.0},
     {1.0, 2.0, 3.0},
     1.0,
     {{"pbias", 100.0},
      {"me", 2.0},
      {"kge2021_bias", 2.0 / std::sqrt(2.0 / 3.0)},
      {"volume_error", 6.0}}},
    {"half the observed flow underestimates",
     {0.5, 1.0, 1.5},
     {1.0, 2.0, 3.0},
     1.0,
     {{"pbias", -50.0}, {"me", -1.0}, {"mae", 1.0}, {"volume_error", -3.0}}},
    // The simulation equals constant observations: every figure that compares the two divides
    // 0 by 0 and takes its ideal value, as the KGE references do.
    {"constant observations matched exactly",
     {2.0, 2.0, 2.0},
     {2.0, 2.0, 2.0},
     1.0,
     {{"nse", 1.0},
      {"kge", 1.0},
      {"kge_r", 1.0},
      {"kge_alpha", 1.0},
      {"kge_prime", 1.0},
      {"kge_prime_gamma", 1.0},
      {"kge2021", 1.0},
      {"kge2021_bias", 0.0},
      {"kge_np", 1.0},
      {"kge_np_r", 1.0},
      {"log_nse", 1.0},
      {"pbias", 0.0},
      {"rsr", 0.0},
      {"r2", 1.0},
      {"d", 1.0},
      {"fdc_slope", 0.0},
      {"flv", 0.0},
      {"fhv", NAN},
      {"bfi_obs", 1.0}}},
    // Observations without variance against another simulation: efficiency and correlation are
    // undefined, not 1 or -inf.
    {"constant observations",
     {1.0, 2.0, 3.0},
     {2.0, 2.0, 2.0},
     1.0,
     {{"nse", NAN},
      {"kge", NAN},
      {"kge_r", NAN},
      {"kge2021", NAN},
      {"kge_np", NAN},
      {"rsr", NAN},
      {"kge_beta", 1.0},
      {"pbias", 0.0},
      {"mae", 2.0 / 3.0},
      // Σ(s − o)² = 2 = Σ(|s − 2| + 0)²: no agreement beyond the mean.
      {"d", 0.0}}},
    // Twelve observations of 0.3, whose sum divided by twelve is not 0.3: they are constant all
    // the same, and every figure that divides by their spread is undefined, never a huge number.
    {"constant observations whose summed mean is inexact",
     range_of(1, 12),
     std::vector<double>(12, 0.3),
     1.0,
     {{"nse", NAN},
      {"kge", NAN},
      {"kge_r", NAN},
      {"kge_alpha", NAN},
      {"kge_prime", NAN},
      {"kge_prime_gamma", NAN},
      {"kge2021", NAN},
      {"kge2021_bias", NAN},
      {"kge_np", NAN},
      {"kge_np_r", NAN},
      {"log_nse", NAN},
      {"rsr", NAN},
      {"r2", NAN},
      {"fdc_slope", NAN},
      {"flv", NAN},
      {"kge_beta", 6.5 / 0.3},
      {"d", 0.0}}},
    {"the same matched exactly",
     std::vector<double>(12, 0.3),
     std::vector<double>(12, 0.3),
     1.0,
     {{"nse", 1.0},
      {"kge", 1.0},
      {"kge_r", 1.0},
      {"kge_alpha", 1.0},
      {"kge_np_r", 1.0},
      {"log_nse", 1.0},
      {"rsr", 0.0},
      {"r2", 1.0},
      {"d", 1.0},
      {"pbias", 0.0}}},
    // Fifty observations of 5: the mean of their logarithms is inexact, and log-NSE too is
    // undefined.
    {"constant observations whose logs have an inexact mean",
     [] {
       std::vector<double> sim(50, 5.0);
       sim[7] = 6.0;
       return sim;
     }(),
     std::vector<double>(50, 5.0),
     1.0,
     {{"nse", NAN}, {"log_nse", NAN}, {"kge", NAN}, {"rsr", NAN}}},
    // All observed flows zero: every figure relative to the observed mean is undefined.
    {"zero observed mean",
     {1.0, 2.0},
     {0.0, 0.0},
     1.0,
     {{"kge_beta", NAN},
      {"kge_np_alpha", NAN},
      {"log_nse", NAN},
      {"pbias", NAN},
      {"nrmse", NAN},
      {"bfi_obs", NAN},
      {"rmse", std::sqrt(2.5)}}},
    // The flow-duration signatures on 99 values, where the plotting positions fall exactly on
    // their bounds: the square roots have half the log slope of the observations everywhere.
    {"square roots of 1..99",
     square_roots(kOneTo99),
     kOneTo99,
     1.0,
     {{"fdc_slope", -50.0},
      {"flv", 50.0},
      // Only the highest flow lies below 2 % exceedance (1 / 100; 2 / 100 is not below).
      {"fhv", 100.0 * (std::sqrt(99.0) - 99.0) / 99.0}}},
    {"49 values have no high flows", range_of(2, 50), range_of(1, 49), 1.0, {{"fhv", NAN}}},
    {"50 values have one", range_of(2, 51), range_of(1, 50), 1.0, {{"fhv", 100.0 / 50.0}}},
    {"no pairs",
     {},
     {},
     1.0,
     {{"nse", NAN},
      {"kge", NAN},
      {"rmse", NAN},
      {"pbias", NAN},
      {"kge_np", NAN},
      {"bfi_sim", NAN}}},
};

TEST(FitMetrics, KnownAnswers) {
  for (const KnownAnswer& c : kKnownAnswers) {
    SCOPED_TRACE(c.name);
    const std::map<std::string, double> got =
        by_name(compute_fit_metrics(c.sim, c.obs, c.step_days));
    for (const auto& [name, want] : c.expected) {
      ASSERT_TRUE(got.count(name)) << name;
      if (std::isnan(want)) {
        EXPECT_TRUE(std::isnan(got.at(name))) << name << " = " << got.at(name);
      } else {
        EXPECT_NEAR(got.at(name), want, 1e-12) << name;
      }
    }
  }
}

// ---- An independent, plain reading of the definitions, for series without ties of note ----

namespace plain {

double mean(const std::vector<double>& v) {
  double sum = 0.0;
  for (double x : v)
    sum += x;
  return sum / static_cast<double>(v.size());
}

double sd(const std::vector<double>& v) {  // population standard deviation
  const double m = mean(v);
  double sum = 0.0;
  for (double x : v)
    sum += (x - m) * (x - m);
  return std::sqrt(sum / static_cast<double>(v.size()));
}

double pearson(const std::vector<double>& a, const std::vector<double>& b) {
  const double ma = mean(a), mb = mean(b);
  double sab = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i)
    sab += (a[i] - ma) * (b[i] - mb);
  return sab / static_cast<double>(a.size()) / (sd(a) * sd(b));
}

// Rank of each value: 1 + the values below it + half the other values equal to it.
std::vector<double> ranks(const std::vector<double>& v) {
  std::vector<double> r;
  for (double x : v) {
    double below = 0.0, equal = 0.0;
    for (double y : v) {
      below += y < x ? 1.0 : 0.0;
      equal += y == x ? 1.0 : 0.0;
    }
    r.push_back(1.0 + below + (equal - 1.0) / 2.0);
  }
  return r;
}

std::map<std::string, double> figures(const std::vector<double>& s, const std::vector<double>& o) {
  const double n = static_cast<double>(o.size());
  double se = 0.0, ae = 0.0, spread = 0.0;
  for (std::size_t i = 0; i < o.size(); ++i) {
    se += (s[i] - o[i]) * (s[i] - o[i]);
    ae += std::fabs(s[i] - o[i]);
    const double p = std::fabs(s[i] - mean(o)) + std::fabs(o[i] - mean(o));
    spread += p * p;
  }
  const double rmse = std::sqrt(se / n);
  const double r = pearson(s, o);
  const double alpha = sd(s) / sd(o);
  const double bias = (mean(s) - mean(o)) / sd(o);
  std::vector<double> fs = s, fo = o;
  std::sort(fs.rbegin(), fs.rend());
  std::sort(fo.rbegin(), fo.rend());
  double fdc = 0.0;
  for (std::size_t k = 0; k < fo.size(); ++k)
    fdc += std::fabs(fs[k] / (n * mean(s)) - fo[k] / (n * mean(o)));
  const double alpha_np = 1.0 - 0.5 * fdc;
  const double r_s = pearson(ranks(s), ranks(o));
  const double beta = mean(s) / mean(o);
  return {{"me", (mean(s) - mean(o))},
          {"mae", ae / n},
          {"rmse", rmse},
          {"nrmse", rmse / mean(o)},
          {"rsr", rmse / sd(o)},
          {"d", 1.0 - se / spread},
          {"kge2021_bias", bias},
          {"kge2021", 1.0 - std::sqrt((r - 1) * (r - 1) + (alpha - 1) * (alpha - 1) + bias * bias)},
          {"kge_np_r", r_s},
          {"kge_np_alpha", alpha_np},
          {"kge_np", 1.0 - std::sqrt((r_s - 1) * (r_s - 1) + (alpha_np - 1) * (alpha_np - 1) +
                                     (beta - 1) * (beta - 1))}};
}

}  // namespace plain

TEST(FitMetrics, AgreeWithAPlainReadingOfTheirDefinitions) {
  const struct {
    const char* name;
    std::vector<double> sim;
    std::vector<double> obs;
  } cases[] = {
      {"a lagged, damped recession", {9, 7, 6, 5, 4.5, 4, 3.8, 3.5}, {10, 8, 5, 4, 4, 3, 3, 2.5}},
      {"ties in both series", {1, 2, 2, 3, 3, 3, 8}, {1, 1, 2, 4, 4, 5, 9}},
      {"an anticorrelated simulation", {5, 4, 3, 2, 1}, {1, 2, 3, 4, 6}},
      {"a peak missed", {2, 2, 3, 2, 2, 2}, {2, 2, 12, 6, 3, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::map<std::string, double> got = by_name(compute_fit_metrics(c.sim, c.obs, 1.0));
    for (const auto& [name, want] : plain::figures(c.sim, c.obs))
      EXPECT_NEAR(got.at(name), want, 1e-12) << name;
  }
}

TEST(FitMetrics, BaseflowIndexByTheThreePassFilter) {
  // {0, 2, 0} by hand, α = 0.925, (1 + α) / 2 = 0.9625, quickflow held between 0 and the flow:
  // forward:  q = 0, 1.925, max(0, 0.925 × 1.925 − 1.925) = 0       -> baseflow 0, 0.075, 0
  // backward: q = 0, 0.9625 × 0.075 = 0.0721875, then below 0 -> 0  -> 0, 0.0028125, 0
  // forward:  q = 0, 0.9625 × 0.0028125 = 0.00270703125, then 0    -> 0, 0.00010546875, 0
  // BFI = 0.00010546875 / 2.
  const struct {
    const char* name;
    std::vector<double> flow;
    std::vector<std::size_t> steps;  // empty: consecutive
    double bfi;
  } cases[] = {
      {"a single peak", {0, 2, 0}, {}, 0.00010546875 / 2.0},
      {"a constant flow is all baseflow", {3, 3, 3, 3}, {}, 1.0},
      {"a single step is all baseflow", {5}, {}, 1.0},
      // Each run between gaps starts the filter anew: two constant runs are all baseflow, while
      // the same flows without the gap rise by a step, which the filter takes as quickflow.
      {"the filter restarts after a gap", {1, 1, 9, 9}, {0, 1, 7, 8}, 1.0},
      {"a negative flow has no baseflow index", {1, -1, 1}, {}, NAN},
      {"nor has no flow at all", {0, 0, 0}, {}, NAN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FitMetrics m = compute_fit_metrics(c.flow, c.flow, 1.0, c.steps);
    if (std::isnan(c.bfi)) {
      EXPECT_TRUE(std::isnan(metric_value(m, "bfi_sim")));
    } else {
      EXPECT_NEAR(metric_value(m, "bfi_sim"), c.bfi, 1e-15);
    }
    EXPECT_EQ(std::isnan(metric_value(m, "bfi_obs")), std::isnan(c.bfi));
  }
  const std::vector<double> rising = {1, 1, 9, 9};
  EXPECT_LT(metric_value(compute_fit_metrics(rising, rising, 1.0), "bfi_sim"), 0.9);
}

TEST(FitMetrics, LogOffsetCountsTheFlowsThatLeaveLogNseUndefined) {
  // ε = 0.01 × mean obs = 0.05: the simulated -0.05 and -1 lie at or below −ε, -0.04 does not.
  const std::vector<double> sim = {-0.05, -1.0, -0.04, 5.0};
  const std::vector<double> obs = {5.0, 5.0, 5.0, 5.0};
  EXPECT_EQ(count_below_log_offset(sim, obs), 2u);
  EXPECT_TRUE(std::isnan(metric_value(compute_fit_metrics(sim, obs, 1.0), "log_nse")));
  EXPECT_EQ(count_below_log_offset(obs, obs), 0u);
  // A mean of 0 leaves no offset; the count is then 0 and log-NSE undefined anyway.
  EXPECT_EQ(count_below_log_offset(std::vector<double>{-1.0, 1.0}, std::vector<double>{0.0, 0.0}),
            0u);
}

// Daily steps from 2004/01/01 with the given simulated discharge.
std::vector<StepRecord> january(const std::vector<double>& sim) {
  std::vector<StepRecord> steps(sim.size());
  for (std::size_t d = 0; d < sim.size(); ++d) {
    steps[d].chosen_outlet = sim[d];
    steps[d].stamp = CalendarTime{2004, 1, static_cast<std::int64_t>(d + 1), 0, 0};
  }
  return steps;
}

TEST(FitMetrics, MissingObservationsAreLeftOutNotScoredAsZero) {
  // Steps 2 and 3 carry the sentinel and a NaN, step 5 an infinity, step 6 lies beyond the end
  // of the obs file (where discharge.txt carries 0); only steps 1 and 4 are scored.
  const std::vector<double> sim = {1.0, 2.0, 3.0, 4.0, 5.0, 6.0};
  Observations obs;
  obs.given = true;
  obs.values = {1.0, -9999.0, NAN, 4.0, INFINITY};
  const ScoredPairs pairs = select_pairs(january(sim), obs, ScoreWindow{});
  EXPECT_EQ(pairs.steps, (std::vector<std::size_t>{0, 3}));
  EXPECT_EQ(pairs.n_missing, 4u);
  EXPECT_EQ(pairs.window_steps, 6u);

  const FitMetrics metrics = score_pairs(pairs, 1.0);
  EXPECT_EQ(metrics.n_pairs, 2u);
  EXPECT_EQ(metrics.n_missing, 4u);
  EXPECT_DOUBLE_EQ(by_name(metrics).at("nse"), 1.0);
  EXPECT_DOUBLE_EQ(by_name(metrics).at("pbias"), 0.0);
}

TEST(FitMetrics, NonFiniteSimulationIsNotScoredNorCountedAsMissingObservation) {
  Observations obs;
  obs.given = true;
  obs.values = {1.0, 2.0, 3.0};
  const ScoredPairs pairs = select_pairs(january({1.0, NAN, 3.0}), obs, ScoreWindow{});
  EXPECT_EQ(pairs.steps, (std::vector<std::size_t>{0, 2}));
  EXPECT_EQ(pairs.n_missing, 0u);
  EXPECT_EQ(pairs.n_bad_sim, 1u);
}

TEST(FitMetrics, WithoutObsFileEveryWindowStepIsMissing) {
  const ScoredPairs pairs = select_pairs(january({1.0, 2.0, 3.0}), Observations{}, ScoreWindow{});
  EXPECT_TRUE(pairs.sim.empty());
  EXPECT_EQ(pairs.n_missing, 3u);
}

TEST(FitMetrics, ScoredWindow) {
  struct Case {
    const char* name;
    ScoreWindow window;
    std::vector<std::size_t> steps;
  };
  const std::int64_t jan3 = days_from_civil(2004, 1, 3);
  const std::int64_t jan4 = days_from_civil(2004, 1, 4);
  const Case cases[] = {
      {"everything", ScoreWindow{}, {0, 1, 2, 3, 4}},
      {"warm-up of two steps", ScoreWindow{2, false, false, 0, 0}, {2, 3, 4}},
      {"warm-up longer than the run", ScoreWindow{9, false, false, 0, 0}, {}},
      {"from a day on", ScoreWindow{0, true, false, jan3, 0}, {2, 3, 4}},
      {"up to a day, inclusive", ScoreWindow{0, false, true, 0, jan4}, {0, 1, 2, 3}},
      {"one day", ScoreWindow{0, true, true, jan3, jan3}, {2}},
      {"warm-up inside the date window", ScoreWindow{3, true, true, jan3, jan4}, {3}},
  };
  Observations obs;
  obs.given = true;
  obs.values = {1.0, 2.0, 3.0, 4.0, 5.0};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ScoredPairs pairs = select_pairs(january(obs.values), obs, c.window);
    EXPECT_EQ(pairs.steps, c.steps);
    EXPECT_EQ(pairs.window_steps, c.steps.size());
    if (!c.steps.empty()) {
      EXPECT_EQ(pairs.first_step, c.steps.front());
      EXPECT_EQ(pairs.last_step, c.steps.back());
    }
  }
}

TEST(FitMetrics, CsvHoldsOneRowPerMetricWithUnitsCountsAndTheWindow) {
  Observations obs;
  obs.given = true;
  obs.values = range_of(1, 10);
  std::vector<StepRecord> steps = january(range_of(2, 11));
  steps[9].stamp.hour = 12;
  steps[9].stamp.minute = 30;
  const ScoredPairs pairs = select_pairs(steps, obs, ScoreWindow{1, false, false, 0, 0});
  FitMetrics metrics = score_pairs(pairs, 1.0);
  metrics.n_missing = 3;
  const std::string csv = metrics_csv(metrics);
  EXPECT_EQ(csv.substr(0, csv.find('\n') + 1), "metric,value,unit,n_pairs,n_missing\n");
  // Observed 2..10 (mean 6, spread 60), simulated one more: NSE 1 − 9 / 60.
  EXPECT_NE(csv.find("\nnse,0.850000,-,9,3\n"), std::string::npos) << csv;
  EXPECT_NE(csv.find("\npbias,16.666667,%,9,3\n"), std::string::npos) << csv;
  EXPECT_NE(csv.find("\nlog_nse_epsilon,0.060000,m3/day,9,3\n"), std::string::npos) << csv;
  EXPECT_NE(csv.find("\nvolume_error,9.000000,m3,9,3\n"), std::string::npos) << csv;
  // The scored window: after a warm-up of one step, 2004/01/02 00:00 to 2004/01/10 12:30.
  EXPECT_NE(csv.find("\nwindow_first,20040102.000000,yyyymmdd.hhmm,9,3\n"), std::string::npos);
  EXPECT_NE(csv.find("\nwindow_last,20040110.123000,yyyymmdd.hhmm,9,3\n"), std::string::npos);

  // One row per metric and the two of the window, each name once and plain (no unit or sign in
  // it).
  std::vector<std::string> names;
  std::istringstream lines(csv.substr(csv.find('\n') + 1));
  for (std::string line; std::getline(lines, line);)
    names.push_back(line.substr(0, line.find(',')));
  EXPECT_EQ(names.size(), kFitMetrics.size() + 3);
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
  for (const std::string& name : names)
    EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_"), std::string::npos)
        << name;

  const std::string empty = metrics_csv(compute_fit_metrics({}, {}, 1.0));
  EXPECT_NE(empty.find("\nnse,nan,-,0,0\n"), std::string::npos) << empty;
  EXPECT_NE(empty.find("\nwindow_first,nan,yyyymmdd.hhmm,0,0\n"), std::string::npos) << empty;
}

// The rows of metrics.csv are a format that other programs read: their names, units and order
// are written out here as they stand, so that a row moved in the metric table fails.
TEST(FitMetrics, CsvRowsKeepTheirNamesUnitsAndOrder) {
  const std::string csv = metrics_csv(compute_fit_metrics({}, {}, 1.0));
  EXPECT_EQ(csv,
            "metric,value,unit,n_pairs,n_missing\n"
            "nse,nan,-,0,0\n"
            "kge,nan,-,0,0\n"
            "kge_r,nan,-,0,0\n"
            "kge_alpha,nan,-,0,0\n"
            "kge_beta,nan,-,0,0\n"
            "kge_prime,nan,-,0,0\n"
            "kge_prime_gamma,nan,-,0,0\n"
            "kge2021,nan,-,0,0\n"
            "kge2021_bias,nan,-,0,0\n"
            "kge_np,nan,-,0,0\n"
            "kge_np_r,nan,-,0,0\n"
            "kge_np_alpha,nan,-,0,0\n"
            "log_nse,nan,-,0,0\n"
            "log_nse_epsilon,nan,m3/day,0,0\n"
            "pbias,nan,%,0,0\n"
            "me,nan,m3/day,0,0\n"
            "mae,nan,m3/day,0,0\n"
            "rmse,nan,m3/day,0,0\n"
            "nrmse,nan,-,0,0\n"
            "rsr,nan,-,0,0\n"
            "r2,nan,-,0,0\n"
            "d,nan,-,0,0\n"
            "volume_error,nan,m3,0,0\n"
            "fdc_slope,nan,%,0,0\n"
            "fhv,nan,%,0,0\n"
            "flv,nan,%,0,0\n"
            "bfi_sim,nan,-,0,0\n"
            "bfi_obs,nan,-,0,0\n"
            "window_first,nan,yyyymmdd.hhmm,0,0\n"
            "window_last,nan,yyyymmdd.hhmm,0,0\n"
            "obs_unit_factor,1.000000,m3/day per m3/day,0,0\n");
  // The names of the rows, which ensemble.csv takes as its columns, are the same in the same order.
  std::string names;
  for (std::string_view name : metrics_csv_names())
    names.append(name).append(",");
  EXPECT_EQ(
      names,
      "nse,kge,kge_r,kge_alpha,kge_beta,kge_prime,kge_prime_gamma,kge2021,kge2021_bias,kge_np,"
      "kge_np_r,kge_np_alpha,log_nse,log_nse_epsilon,pbias,me,mae,rmse,nrmse,rsr,r2,d,"
      "volume_error,fdc_slope,fhv,flv,bfi_sim,bfi_obs,window_first,window_last,obs_unit_factor,");
}

TEST(FitMetrics, StampNumbers) {
  EXPECT_EQ(stamp_number(CalendarTime{2004, 3, 15, 12, 30}), 20040315.123);
  EXPECT_EQ(stamp_number(CalendarTime{1900, 12, 31, 0, 0}), 19001231.0);
  EXPECT_EQ(stamp_number(CalendarTime{2004, 1, 1, 23, 59}), 20040101.2359);
}

}  // namespace
}  // namespace basinpost::report
