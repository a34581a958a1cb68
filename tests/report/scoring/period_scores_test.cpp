// Scores over calendar periods: which periods are complete enough, their means, and the
// observations by step or by date that they are paired with.

#include "report/scoring/period_scores.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace basinpost::report {
namespace {

// Steps `minutes` apart from 2004/01/01 00:00, with simulated discharge 0, 1, 2, ...
std::vector<StepRecord> steps_every(std::int64_t minutes, std::size_t n) {
  std::vector<StepRecord> steps(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::int64_t m = static_cast<std::int64_t>(i) * minutes;
    steps[i].stamp = civil_from_days(days_from_civil(2004, 1, 1) + m / 1440);
    steps[i].stamp.hour = m % 1440 / 60;
    steps[i].stamp.minute = m % 60;
    steps[i].chosen_outlet = static_cast<double>(i);
  }
  return steps;
}

std::vector<double> simulated(const std::vector<StepRecord>& steps) {
  std::vector<double> sim;
  for (const StepRecord& s : steps)
    sim.push_back(s.chosen_outlet);
  return sim;
}

// The mean of steps first..last of `sim`, summed plainly.
double mean_of_steps(const std::vector<double>& sim, std::size_t first, std::size_t last) {
  double sum = 0.0;
  for (std::size_t i = first; i <= last; ++i)
    sum += sim[i];
  return sum / static_cast<double>(last - first + 1);
}

TEST(PeriodScores, CalendarPeriods) {
  const std::int64_t day = days_from_civil(2004, 2, 10);
  const CalendarPeriod d = period_of(day, ScorePeriod::day, 1);
  EXPECT_EQ(d.begin_day, day);
  EXPECT_EQ(d.end_day, day + 1);
  const CalendarPeriod m = period_of(day, ScorePeriod::month, 1);
  EXPECT_EQ(m.begin_day, days_from_civil(2004, 2, 1));
  EXPECT_EQ(m.end_day, days_from_civil(2004, 3, 1));
  EXPECT_EQ(period_of(days_from_civil(2004, 3, 31), ScorePeriod::month, 1).number, m.number + 1);
  // A year is a water year: from October, 2004/02/10 lies in the year that ends in 2004.
  const CalendarPeriod y = period_of(day, ScorePeriod::year, 10);
  EXPECT_EQ(y.number, 2004);
  EXPECT_EQ(y.begin_day, days_from_civil(2003, 10, 1));
  EXPECT_EQ(y.end_day, days_from_civil(2004, 10, 1));
}

TEST(PeriodScores, DailyObservationsOfAnHourlyRun) {
  // 74 hourly steps: three whole days and two hours of the fourth. The gauge gives a value for
  // each day at 00:00, none for the third.
  const std::vector<StepRecord> steps = steps_every(60, 74);
  const std::vector<double> sim = simulated(steps);
  Observations obs;
  obs.given = true;
  obs.spacing_days = 1.0;
  for (int d = 0; d < 4; ++d) {
    obs.dated_times.push_back(static_cast<double>(days_from_civil(2004, 1, 1) + d));
    obs.dated_values.push_back(d == 2 ? NAN : 10.0 * (d + 1));
  }
  const struct {
    std::size_t warmup;
    std::vector<double> sim;  // the pairs' means
    std::vector<double> obs;
    std::size_t n_short;
    std::size_t n_missing;
  } cases[] = {
      // 22 of the first day's 24 hours lie after the warm-up: more than 90 %.
      {2, {mean_of_steps(sim, 2, 23), mean_of_steps(sim, 24, 47)}, {10.0, 20.0}, 1, 1},
      // 21 of 24 are less: the first day is too short.
      {3, {mean_of_steps(sim, 24, 47)}, {20.0}, 2, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.warmup);
    ScoreWindow window;
    window.warmup = c.warmup;
    const ScoredPairs pairs =
        select_period_pairs(steps, sim, obs, window, ScorePeriod::day, 1, 1.0 / 24.0);
    EXPECT_EQ(pairs.sim, c.sim);
    EXPECT_EQ(pairs.obs, c.obs);
    EXPECT_EQ(pairs.n_short, c.n_short);
    EXPECT_EQ(pairs.n_missing, c.n_missing);
    EXPECT_EQ(pairs.window_steps, 74 - c.warmup);
    ASSERT_EQ(pairs.period_days.size(), c.sim.size());
    EXPECT_EQ(pairs.period_days.back(), 1.0);
    // The periods are numbered from the window's first day on, and each pair is placed at its
    // first step in the window.
    EXPECT_EQ(pairs.periods.back(), 1u);
    EXPECT_EQ(pairs.steps.back(), 24u);
  }
}

TEST(PeriodScores, MonthsOfDailyObservationsWithGaps) {
  // Daily steps from 2004/01/01 to 2004/03/03. January lacks 3 of its 31 observations (90.3 %
  // left), February 4 of its 29 (86.2 %); March has three steps.
  const std::vector<StepRecord> steps = steps_every(1440, 63);
  const std::vector<double> sim = simulated(steps);
  Observations obs;
  obs.given = true;
  for (std::size_t i = 0; i < steps.size(); ++i)
    obs.values.push_back(100.0 + static_cast<double>(i));
  for (std::size_t gap : {3u, 4u, 30u, 31u, 32u, 40u, 59u})
    obs.values[gap] = NAN;
  const ScoredPairs pairs =
      select_period_pairs(steps, sim, obs, ScoreWindow{}, ScorePeriod::month, 1, 1.0);
  ASSERT_EQ(pairs.sim.size(), 1u);
  EXPECT_EQ(pairs.sim[0], mean_of_steps(sim, 0, 30));
  double sum = 0.0;
  for (std::size_t i = 0; i <= 30; ++i) {
    if (!std::isnan(obs.values[i])) sum += obs.values[i];
  }
  EXPECT_EQ(pairs.obs[0], sum / 28.0);
  EXPECT_EQ(pairs.period_days, std::vector<double>{31.0});
  EXPECT_EQ(pairs.n_missing, 1u);
  EXPECT_EQ(pairs.n_short, 1u);
}

TEST(PeriodScores, MeansOfConstantObservationsAreTheirValueExactly) {
  // 24 hourly values of 0.3 sum to a number that, divided by 24, is not 0.3.
  double sum = 0.0;
  for (int i = 0; i < 24; ++i)
    sum += 0.3;
  ASSERT_NE(sum / 24.0, 0.3);
  const std::vector<StepRecord> steps = steps_every(60, 72);
  Observations obs;
  obs.given = true;
  obs.values.assign(72, 0.3);
  const ScoredPairs pairs = select_period_pairs(steps, simulated(steps), obs, ScoreWindow{},
                                                ScorePeriod::day, 1, 1.0 / 24.0);
  EXPECT_EQ(pairs.obs, std::vector<double>(3, 0.3));
  EXPECT_TRUE(std::isnan(metric_value(score_pairs(pairs, 1.0 / 24.0), "nse")));
}

}  // namespace
}  // namespace basinpost::report
