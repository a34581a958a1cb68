// Known answers of the fit metrics, the masking of missing observations and the scored window.

#include "report/fit_metrics.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace basinpost::report {
namespace {

// Both ends are included, so range_of(1, 10) gives ten values. The repeated addition of 1.0 is
// exact for whole numbers of this size, so the last value is not lost to rounding.
std::vector<double> range_of(double first, double last) {
  std::vector<double> values;
  for (double v = first; v <= last; v += 1.0)
    values.push_back(v);
  return values;
}

// Keys each value by its metrics.csv name, so that a test can look up a figure without depending
// on the order of the rows. Two rows of the same name would collapse into one, the later value
// winning.
std::map<std::string, double> by_name(const FitMetrics& metrics) {
  std::map<std::string, double> values;
  for (const MetricValue& row : metrics.values)
    values[std::string(row.metric->name)] = row.value;
  return values;
}

// One input pair and the figures it must give. The expected map may name a subset of the metrics;
// those it leaves out are not checked for that case.
struct KnownAnswer {
  const char* name;
  std::vector<double> sim;
  std::vector<double> obs;
  double step_days;
  // Expected values by metrics.csv name; NAN means the figure must be undefined.
  std::map<std::string, double> expected;
};

// KGE is 1 less the distance of (r, alpha, beta) from (1, 1, 1). With r = alpha = 0 and beta = 1
// that distance is sqrt(1 + 1 + 0), hence 1 - sqrt(2) below. It must stay defined ahead of the
// table, whose initialisers read it.
const double kRoot2 = std::sqrt(2.0);

// The offset of the log scale is one hundredth of the observed mean: 1..10 has the mean 5.5, which
// gives the 0.055 expected here. Volumes are the summed differences times the step length in days,
// so 1 + 2 + 3 too much over daily steps makes 6.0.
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
      {"log_nse", 1.0},
      {"log_nse_epsilon(cmd)", 0.055},
      {"pbias(%;positive=overestimation)", 0.0},
      {"rmse(cmd)", 0.0},
      {"r2", 1.0},
      {"volume_error(m3;positive=overestimation)", 0.0}}},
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
      {"pbias(%;positive=overestimation)", 0.0},
      {"rmse(cmd)", std::sqrt(8.25)},
      {"r2", 0.0}}},
    // One unit too much every step: sum of squared errors 10, spread of 1..10 is 82.5, means
    // 6.5 and 5.5, equal standard deviations; half-day steps make a volume of 10 x 0.5.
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
      {"kge_prime_r", 1.0},
      {"kge_prime_gamma", 11.0 / 13.0},
      {"kge_prime_beta", 13.0 / 11.0},
      {"log_nse", 0.8199433619832571},
      {"pbias(%;positive=overestimation)", 100.0 * 10.0 / 55.0},
      {"rmse(cmd)", 1.0},
      {"r2", 1.0},
      {"volume_error(m3;positive=overestimation)", 5.0}}},
    // A zero flow stays finite on the log scale through the offset 0.01 x mean obs = 0.02:
    // log-NSE = 1 - 2 (ln^2 51 + ln^2 (4.02 / 1.02)) / ln^2 201.
    {"zero flow in log-NSE",
     {1.0, 1.0},
     {0.0, 4.0},
     1.0,
     {{"log_nse",
       1.0 - 2.0 *
                 (std::log(51.0) * std::log(51.0) + std::log(4.02 / 1.02) * std::log(4.02 / 1.02)) /
                 (std::log(201.0) * std::log(201.0))},
      {"log_nse_epsilon(cmd)", 0.02}}},
    {"twice the observed flow overestimates",
     {2.0, 4.0, 6.0},
     {1.0, 2.0, 3.0},
     1.0,
     {{"pbias(%;positive=overestimation)", 100.0},
      {"volume_error(m3;positive=overestimation)", 6.0}}},
    {"half the observed flow underestimates",
     {0.5, 1.0, 1.5},
     {1.0, 2.0, 3.0},
     1.0,
     {{"pbias(%;positive=overestimation)", -50.0},
      {"volume_error(m3;positive=overestimation)", -3.0}}},
    // Observations without variance: efficiency and correlation are undefined, not 1 or -inf.
    {"constant observations",
     {1.0, 2.0, 3.0},
     {2.0, 2.0, 2.0},
     1.0,
     {{"nse", NAN},
      {"kge", NAN},
      {"kge_r", NAN},
      {"kge_beta", 1.0},
      {"pbias(%;positive=overestimation)", 0.0}}},
    // All observed flows zero: every figure relative to the observed mean is undefined.
    {"zero observed mean",
     {1.0, 2.0},
     {0.0, 0.0},
     1.0,
     {{"kge_beta", NAN},
      {"log_nse", NAN},
      {"pbias(%;positive=overestimation)", NAN},
      {"rmse(cmd)", std::sqrt(2.5)}}},
    {"no pairs",
     {},
     {},
     1.0,
     {{"nse", NAN}, {"kge", NAN}, {"rmse(cmd)", NAN}, {"pbias(%;positive=overestimation)", NAN}}},
};

TEST(FitMetrics, KnownAnswers) {
  for (const KnownAnswer& c : kKnownAnswers) {
    // Puts the case's name into each failure message, since all cases share the same assertion
    // lines.
    SCOPED_TRACE(c.name);
    const std::map<std::string, double> got =
        by_name(compute_fit_metrics(c.sim, c.obs, c.step_days));
    for (const auto& [name, want] : c.expected) {
      // The name must be present before got.at(name) reads it, because at() throws on a missing
      // key. A misspelt or renamed metric therefore fails here with its name, and the failure ends
      // the whole test.
      ASSERT_TRUE(got.count(name)) << name;
      // NaN compares unequal to everything, itself included, so EXPECT_NEAR could not confirm an
      // undefined figure and it needs a check of its own.
      if (std::isnan(want)) {
        EXPECT_TRUE(std::isnan(got.at(name))) << name << " = " << got.at(name);
      } else {
        // The tolerance is absolute, which also works for the expected zeros. It leaves room for
        // rounding in sums and roots, not for a different formula.
        EXPECT_NEAR(got.at(name), want, 1e-12) << name;
      }
    }
  }
}

// Daily steps from 2004/01/01 with the given simulated discharge.
std::vector<StepRecord> january(const std::vector<double>& sim) {
  std::vector<StepRecord> steps(sim.size());
  for (std::size_t d = 0; d < sim.size(); ++d) {
    steps[d].chosen_outlet = sim[d];
    // Index 0 is January 1, so the day is d + 1. The dates are real calendar days for up to 31
    // values; a longer run would need a carry into February.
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
  // Five values for six steps: the missing sixth is the case of a file that ends before the run
  // does.
  obs.values = {1.0, -9999.0, NAN, 4.0, INFINITY};
  const ScoredPairs pairs = select_pairs(january(sim), obs, ScoreWindow{});
  // Steps are stored as 0-based indices, so the steps 1 and 4 of the comment above appear as 0 and
  // 3.
  EXPECT_EQ(pairs.steps, (std::vector<std::size_t>{0, 3}));
  EXPECT_EQ(pairs.n_missing, 4u);
  // The window counts its steps whether or not they can be scored: 2 pairs and 4 missing make 6.
  EXPECT_EQ(pairs.window_steps, 6u);

  const FitMetrics metrics = score_pairs(pairs, 1.0);
  EXPECT_EQ(metrics.n_pairs, 2u);
  EXPECT_EQ(metrics.n_missing, 4u);
  // Simulation and observation agree on both remaining pairs, (1, 1) and (4, 4). Had a gap been
  // scored as a flow of 0, the errors of 2, 3, 5 or 6 would pull the NSE below 1 and the bias away
  // from 0.
  EXPECT_DOUBLE_EQ(by_name(metrics).at("nse"), 1.0);
  EXPECT_DOUBLE_EQ(by_name(metrics).at("pbias(%;positive=overestimation)"), 0.0);
}

TEST(FitMetrics, NonFiniteSimulationIsNotScoredNorCountedAsMissingObservation) {
  Observations obs;
  obs.given = true;
  obs.values = {1.0, 2.0, 3.0};
  // The observation of step 2 is valid and the simulated value is not, so the step goes to
  // n_bad_sim and leaves n_missing at 0. The two counts keep a gap in the measurements apart from
  // a failed simulation.
  const ScoredPairs pairs = select_pairs(january({1.0, NAN, 3.0}), obs, ScoreWindow{});
  EXPECT_EQ(pairs.steps, (std::vector<std::size_t>{0, 2}));
  EXPECT_EQ(pairs.n_missing, 0u);
  EXPECT_EQ(pairs.n_bad_sim, 1u);
}

TEST(FitMetrics, WithoutObsFileEveryWindowStepIsMissing) {
  // A default Observations holds no values, so all three steps of the window count as missing and
  // no pair is formed.
  const ScoredPairs pairs = select_pairs(january({1.0, 2.0, 3.0}), Observations{}, ScoreWindow{});
  EXPECT_TRUE(pairs.sim.empty());
  EXPECT_EQ(pairs.n_missing, 3u);
}

TEST(FitMetrics, ScoredWindow) {
  struct Case {
    const char* name;
    // The initialisers below are, in order, the warm-up steps, whether a first day applies,
    // whether a last day applies, and those two days as day numbers. A day whose flag is false is
    // ignored, so its 0 is a filler.
    ScoreWindow window;
    std::vector<std::size_t> steps;
  };
  const std::int64_t jan3 = days_from_civil(2004, 1, 3);
  const std::int64_t jan4 = days_from_civil(2004, 1, 4);
  // The warm-up is counted from the start of the run, not from the first day of the window. In the
  // last case a warm-up of 3 drops indices 0 to 2 and the dates admit 2 and 3, which leaves 3;
  // counted from January 3 it would leave nothing.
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
    // The observations serve as the simulation too. All values are finite, so no step drops out
    // for its data, and the number of pairs equals the number of window steps.
    const ScoredPairs pairs = select_pairs(january(obs.values), obs, c.window);
    EXPECT_EQ(pairs.steps, c.steps);
    EXPECT_EQ(pairs.window_steps, c.steps.size());
    // front() and back() are undefined on an empty vector, and an empty window has no first or
    // last step to compare.
    if (!c.steps.empty()) {
      EXPECT_EQ(pairs.first_step, c.steps.front());
      EXPECT_EQ(pairs.last_step, c.steps.back());
    }
  }
}

TEST(FitMetrics, CsvHoldsOneRowPerMetricWithCountsAndFixedDecimals) {
  FitMetrics metrics = compute_fit_metrics(range_of(2, 11), range_of(1, 10), 1.0);
  // Set by hand, because compute_fit_metrics is given plain pairs here. The 3 in the rows below
  // then shows that the column is taken from this field.
  metrics.n_missing = 3;
  const std::string csv = metrics_csv(metrics);
  EXPECT_EQ(csv.substr(0, csv.find('\n') + 1), "metric,value,n_pairs,n_missing\n");
  // The leading newline ties the match to the start of a row, so that the log_nse row cannot
  // satisfy it. The value is 1 - 10 / 82.5 = 0.87878..., rounded to six decimals.
  EXPECT_NE(csv.find("\nnse,0.878788,10,3\n"), std::string::npos) << csv;
  EXPECT_NE(csv.find("\npbias(%;positive=overestimation),18.181818,10,3\n"), std::string::npos);
  EXPECT_NE(csv.find("\nlog_nse_epsilon(cmd),0.055000,10,3\n"), std::string::npos);
  // One line for the header and one for each metric, each ended by a newline, the last row
  // included.
  EXPECT_EQ(static_cast<std::size_t>(std::count(csv.begin(), csv.end(), '\n')),
            kFitMetrics.size() + 1);

  // Without pairs the row is still written, with nan as its value and 0 for both counts, so the
  // table keeps its shape.
  const std::string empty = metrics_csv(compute_fit_metrics({}, {}, 1.0));
  EXPECT_NE(empty.find("\nnse,nan,0,0\n"), std::string::npos) << empty;
}

}  // namespace
}  // namespace basinpost::report
