// Water years: which steps fall in which year, the year's depths, storage changes, residual and
// fit, and water-years.csv.

#include "report/scoring/water_years.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace basinpost::report {
namespace {

TEST(WaterYears, AYearIsNamedByTheCalendarYearInWhichItEnds) {
  const struct {
    CalendarTime day;
    int start_month;
    std::int64_t year;
  } cases[] = {
      {{2004, 1, 1}, 1, 2004},    {{2004, 12, 31}, 1, 2004}, {{2004, 9, 30}, 10, 2004},
      {{2004, 10, 1}, 10, 2005},  {{2005, 3, 1}, 10, 2005},  {{2004, 12, 31}, 12, 2005},
      {{2004, 11, 30}, 12, 2004}, {{2004, 2, 1}, 2, 2005},   {{2004, 1, 31}, 2, 2004},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(day_text(c.day) + " from month " + std::to_string(c.start_month));
    EXPECT_EQ(water_year_of(c.day, c.start_month), c.year);
  }
}

// Daily steps from `first` (days since 1970-01-01), forward or backward in time: step i has
// groundwater 1 + i, unsaturated storage 10 − i, interception 0.1, transpiration 0.2,
// evaporation 0.3, recharge 1 and an outlet depth of 0.5, and a simulated discharge of 1 + i.
std::vector<StepRecord> daily_steps(std::int64_t first, std::size_t n, int direction = 1) {
  std::vector<StepRecord> steps(n);
  for (std::size_t i = 0; i < n; ++i) {
    StepRecord& s = steps[i];
    s.stamp = civil_from_days(first + direction * static_cast<std::int64_t>(i));
    s.groundwater = 1.0 + static_cast<double>(i);
    s.unsaturated = 10.0 - static_cast<double>(i);
    s.interception = 0.1;
    s.transpiration = 0.2;
    s.evaporation = 0.3;
    s.recharge = 1.0;
    s.outlet_depth = 0.5;
    s.chosen_outlet = 1.0 + static_cast<double>(i);
  }
  return steps;
}

TEST(WaterYears, BudgetOfEachYear) {
  // Five days from 2004/09/29 with water years from October: two days in 2004, three in 2005.
  // Half-day steps: each flux of a year is summed over its steps and halved.
  const std::vector<StepRecord> steps = daily_steps(days_from_civil(2004, 9, 29), 5);
  const std::vector<WaterYear> years = water_years(steps, ScoredPairs{}, 0.5, 10);
  ASSERT_EQ(years.size(), 2u);
  const WaterYear& a = years[0];
  const WaterYear& b = years[1];
  EXPECT_EQ(a.year, 2004);
  EXPECT_EQ(a.steps, 2u);
  EXPECT_EQ(day_text(a.from), "2004/09/29");
  EXPECT_EQ(day_text(a.to), "2004/09/30");
  EXPECT_EQ(a.begin_day, days_from_civil(2003, 10, 1));
  EXPECT_EQ(a.end_day, days_from_civil(2004, 10, 1));
  EXPECT_EQ(b.year, 2005);
  EXPECT_EQ(b.steps, 3u);
  EXPECT_EQ(b.first_step, 2u);
  EXPECT_EQ(b.last_step, 4u);
  EXPECT_DOUBLE_EQ(b.interception, 0.15);
  EXPECT_DOUBLE_EQ(b.transpiration, 0.3);
  EXPECT_DOUBLE_EQ(b.evaporation, 0.45);
  EXPECT_DOUBLE_EQ(b.et, 0.9);
  EXPECT_DOUBLE_EQ(b.recharge, 1.5);
  EXPECT_DOUBLE_EQ(b.outlet_discharge, 0.75);
  // From the year's first step (groundwater 3, unsaturated 8) to its last (5 and 6).
  EXPECT_DOUBLE_EQ(b.change_groundwater, 2.0);
  EXPECT_DOUBLE_EQ(b.change_unsaturated, -2.0);
  // Recharge − outlet discharge − change in groundwater.
  EXPECT_DOUBLE_EQ(b.residual, 1.5 - 0.75 - 2.0);
  EXPECT_DOUBLE_EQ(a.change_groundwater, 1.0);
  // Without pairs there is no fit.
  EXPECT_EQ(b.n_pairs, 0u);
  EXPECT_TRUE(std::isnan(b.nse) && std::isnan(b.kge) && std::isnan(b.pbias));
}

TEST(WaterYears, StepsThatCountBackInTimeKeepTheChangesForwardInTime) {
  // From 2005/01/02 back to 2004/12/30: calendar years 2004 (two steps) and 2005 (two).
  const std::vector<StepRecord> steps = daily_steps(days_from_civil(2005, 1, 2), 4, -1);
  const std::vector<WaterYear> years = water_years(steps, ScoredPairs{}, 1.0, 1);
  ASSERT_EQ(years.size(), 2u);
  EXPECT_EQ(years[0].year, 2004);
  EXPECT_EQ(day_text(years[0].from), "2004/12/30");
  EXPECT_EQ(day_text(years[0].to), "2004/12/31");
  // The earlier day is step 3 (groundwater 4), the later step 2 (groundwater 3).
  EXPECT_EQ(years[0].first_step, 3u);
  EXPECT_EQ(years[0].last_step, 2u);
  EXPECT_DOUBLE_EQ(years[0].change_groundwater, -1.0);
  EXPECT_EQ(years[1].year, 2005);
}

TEST(WaterYears, FitOverTheScoredPairsOfEachYear) {
  // Ten days from 2004/12/27: five in 2004, five in 2005. Observed 1 + i, simulated as well
  // except on 2005/01/01 (step 5), which is 2 too high; step 8 has no observation.
  std::vector<StepRecord> steps = daily_steps(days_from_civil(2004, 12, 27), 10);
  steps[5].chosen_outlet += 2.0;
  Observations obs;
  obs.given = true;
  for (std::size_t i = 0; i < 10; ++i)
    obs.values.push_back(1.0 + static_cast<double>(i));
  obs.values[8] = kMissingSentinel;
  const ScoredPairs pairs = select_pairs(steps, obs, ScoreWindow{});
  const std::vector<WaterYear> years = water_years(steps, pairs, 1.0, 1);
  ASSERT_EQ(years.size(), 2u);
  EXPECT_EQ(years[0].n_pairs, 5u);
  EXPECT_DOUBLE_EQ(years[0].nse, 1.0);
  EXPECT_DOUBLE_EQ(years[0].kge, 1.0);
  EXPECT_DOUBLE_EQ(years[0].pbias, 0.0);
  // 2005: observed 6, 7, 8, 10 (mean 7.75, spread 8.75), one error of 2.
  EXPECT_EQ(years[1].n_pairs, 4u);
  EXPECT_DOUBLE_EQ(years[1].nse, 1.0 - 4.0 / 8.75);
  EXPECT_DOUBLE_EQ(years[1].pbias, 100.0 * 2.0 / 31.0);
}

// Steps `minutes` apart from `first` 00:00 (days since 1970-01-01).
std::vector<StepRecord> steps_every(std::int64_t first, std::int64_t minutes, std::size_t n) {
  std::vector<StepRecord> steps(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::int64_t m = static_cast<std::int64_t>(i) * minutes;
    steps[i].stamp = civil_from_days(first + m / 1440);
    steps[i].stamp.hour = m % 1440 / 60;
    steps[i].stamp.minute = m % 60;
  }
  return steps;
}

TEST(WaterYears, AYearWithFewerStepsThanAFullOneIsPartial) {
  const struct {
    const char* name;
    CalendarTime first;
    std::int64_t minutes;
    std::size_t steps;
    int start_month;
    std::vector<bool> partial;  // per water year
  } cases[] = {
      {"the leap year 2004 in full", {2004, 1, 1}, 1440, 366, 1, {false}},
      {"the leap year without its last day", {2004, 1, 1}, 1440, 365, 1, {true}},
      {"a full year and a day of the next", {2005, 1, 1}, 1440, 366, 1, {false, true}},
      {"hourly, the whole of 2005", {2005, 1, 1}, 60, 8760, 1, {false}},
      {"hourly, its last hour missing", {2005, 1, 1}, 60, 8759, 1, {true}},
      // 525,600 minutes ÷ 7 is not whole: a full year holds 75,085 or 75,086 steps.
      {"steps of 7 minutes", {2005, 1, 1}, 7, 75085, 1, {false}},
      {"steps of 7 minutes, one fewer", {2005, 1, 1}, 7, 75084, 1, {true}},
      {"October to September", {2004, 10, 1}, 1440, 365, 10, {false}},
      {"from the middle of a water year", {2005, 3, 1}, 1440, 365, 10, {true, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<StepRecord> steps =
        steps_every(days_from_civil(c.first.year, c.first.month, c.first.day), c.minutes, c.steps);
    const std::vector<WaterYear> years =
        water_years(steps, ScoredPairs{}, static_cast<double>(c.minutes) / 1440.0, c.start_month);
    ASSERT_EQ(years.size(), c.partial.size());
    for (std::size_t k = 0; k < years.size(); ++k)
      EXPECT_EQ(years[k].partial, c.partial[k]) << years[k].year;
  }
}

TEST(WaterYears, CsvHasOneRowPerYear) {
  const std::vector<StepRecord> steps = daily_steps(days_from_civil(2004, 12, 31), 2);
  const std::string csv = water_years_csv(water_years(steps, ScoredPairs{}, 1.0, 1));
  EXPECT_EQ(csv,
            "water_year,from,to,steps,interception,transpiration,evaporation,et,recharge,"
            "outlet_discharge,change_groundwater,change_unsaturated,residual,n_pairs,nse,kge,"
            "pbias,partial\n"
            "2004,2004/12/31 00:00,2004/12/31 00:00,1,0.100000,0.200000,0.300000,0.600000,"
            "1.000000,0.500000,0.000000,0.000000,0.500000,0,nan,nan,nan,1\n"
            "2005,2005/01/01 00:00,2005/01/01 00:00,1,0.100000,0.200000,0.300000,0.600000,"
            "1.000000,0.500000,0.000000,0.000000,0.500000,0,nan,nan,nan,1\n");
  // A run of one step has no step length, so no depths.
  const std::string one = water_years_csv(water_years(daily_steps(0, 1), ScoredPairs{}, NAN, 1));
  EXPECT_NE(one.find("\n1970,1970/01/01 00:00,1970/01/01 00:00,1,nan,nan,nan,nan,nan,nan,"
                     "0.000000,0.000000,nan,0,nan,nan,nan,1\n"),
            std::string::npos)
      << one;
  EXPECT_EQ(water_years_csv({}).find('\n'), water_years_csv({}).size() - 1);
}

}  // namespace
}  // namespace basinpost::report
