// The monthly means of the long-run views.

#include "report/page/long_run_views.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace basinpost::report {
namespace {

TEST(LongRunViews, MonthlyMeansOfTheSimulationAndOfMonthsAtLeastHalfObserved) {
  // Daily steps from 2004/01/30 to 2004/03/02: two days of January, all 29 of February (a leap
  // year), two of March. Simulated 1 + day, observed 10 where given.
  std::vector<StepRecord> steps;
  Observations obs;
  obs.given = true;
  const std::int64_t first = days_from_civil(2004, 1, 30);
  for (std::int64_t d = 0; d < 33; ++d) {
    StepRecord s;
    s.stamp = civil_from_days(first + d);
    s.chosen_outlet = 1.0 + static_cast<double>(d);
    steps.push_back(s);
    obs.values.push_back(10.0);
  }
  steps[5].chosen_outlet = NAN;  // not in February's simulated mean
  obs.values[0] = NAN;           // January: one of two days observed, which is half
  for (std::size_t d = 2; d < 17; ++d)
    obs.values[d] = kMissingSentinel;  // February: 14 of 29 observed, less than half
  obs.values.resize(32);               // March: the second day lies past the obs file's end

  const MonthlyMeans m = monthly_means(steps, obs);
  ASSERT_EQ(m.x.size(), 3u);
  EXPECT_EQ(m.x[0], static_cast<double>(days_from_civil(2004, 1, 1)) + 15.5);
  EXPECT_EQ(m.x[1], static_cast<double>(days_from_civil(2004, 2, 1)) + 14.5);
  EXPECT_EQ(m.first_day, static_cast<double>(days_from_civil(2004, 1, 1)));
  EXPECT_EQ(m.end_day, static_cast<double>(days_from_civil(2004, 4, 1)));
  EXPECT_DOUBLE_EQ(m.sim[0], 1.5);
  // February: days 2 to 30 of the run, simulated 3 to 31 but for the missing 6: (493 − 6) / 28.
  EXPECT_DOUBLE_EQ(m.sim[1], (17.0 * 29.0 - 6.0) / 28.0);
  EXPECT_DOUBLE_EQ(m.sim[2], 32.5);
  EXPECT_EQ(m.obs[0], 10.0);
  EXPECT_TRUE(std::isnan(m.obs[1]));
  EXPECT_EQ(m.obs[2], 10.0);

  // Without an obs file no month has an observed mean.
  const MonthlyMeans alone = monthly_means(steps, Observations{});
  for (double o : alone.obs)
    EXPECT_TRUE(std::isnan(o));
}

}  // namespace
}  // namespace basinpost::report
