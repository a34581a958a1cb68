// The scoring of gauges: observations turned into m³/day, the unit that the means point to, and
// the gauges' tables.

#include "report/scoring/gauge_scores.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace basinpost::report {
namespace {

ScoredPairs pairs_with_ratio(double ratio) {
  ScoredPairs pairs;
  for (double o : {1.0, 2.0, 4.0}) {
    pairs.obs.push_back(o);
    pairs.sim.push_back(o * ratio);
  }
  return pairs;
}

TEST(GaugeScores, TheMeansPointToTheUnitOfTheObservations) {
  const struct {
    const char* read_in;
    double ratio;          // the simulated mean over the observed
    const char* suggests;  // empty: no warning
  } cases[] = {
      {"m3/day", 86400.0, "m3/s"},
      {"m3/day", 0.8 * 86400.0, "m3/s"},  // a model 20 % low is still recognised
      {"m3/day", 86.4, "l/s"},
      {"m3/s", 0.001, "l/s"},  // litres per second read as cubic metres
      {"m3/s", 1.0 / 86400.0, "m3/day"},
      {"m3/day", 2.5, ""},     // a model may be a few times off
      {"m3/day", 1000.0, ""},  // no unit lies a thousand times from m³/day
      {"m3/s", 0.05, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.read_in) + " " + std::to_string(c.ratio));
    const ObservedUnit unit = observed_unit(*find_discharge_unit(c.read_in), NAN);
    const std::optional<Warning> warning =
        unit_warning(pairs_with_ratio(c.ratio), unit, "gauge.csv");
    if (*c.suggests == '\0') {
      EXPECT_FALSE(warning.has_value()) << (warning ? warning->text : "");
      continue;
    }
    ASSERT_TRUE(warning.has_value());
    EXPECT_NE(warning->text.find("were the observations in " + std::string(c.suggests) + "?"),
              std::string::npos)
        << warning->text;
  }
}

TEST(GaugeScores, ObservationsInTheModelsUnit) {
  Observations obs;
  obs.values = {1.0, NAN, -9999.0, 2.0};
  obs.dated_values = {0.5};
  convert_observations(obs, observed_unit(*find_discharge_unit("mm/day"), 2.0e6));
  // 1 mm/day over 2 km² is 2,000 m³/day; missing values stay missing.
  EXPECT_EQ(obs.values[0], 2000.0);
  EXPECT_TRUE(std::isnan(obs.values[1]));
  EXPECT_TRUE(std::isnan(obs.values[2]));
  EXPECT_EQ(obs.values[3], 4000.0);
  EXPECT_EQ(obs.dated_values[0], 1000.0);
  EXPECT_EQ(obs.unit.factor_unit, "m3/day per mm/day");
}

TEST(GaugeScores, TheGaugesTablesHoldEveryGaugeUnderItsSegment) {
  std::vector<GaugeScore> gauges(2);
  gauges[0].segment = 7;
  gauges[1].segment = 2;
  for (GaugeScore& g : gauges) {
    g.score.metrics =
        compute_fit_metrics(std::vector<double>{1, 2, 3}, std::vector<double>{1, 2, 4}, 1.0);
    g.years.resize(1);
    g.years[0].year = 2004;
    g.years[0].partial = true;
  }
  const std::string metrics = gauge_metrics_csv(gauges);
  EXPECT_EQ(metrics.rfind("segment,metric,value,unit,n_pairs,n_missing\n7,nse,", 0), 0u);
  EXPECT_NE(metrics.find("\n2,obs_unit_factor,1.000000,m3/day per m3/day,3,0\n"),
            std::string::npos);
  const std::string years = gauge_water_years_csv(gauges);
  EXPECT_EQ(years,
            "segment,water_year,from,to,steps,n_pairs,nse,kge,pbias,partial\n"
            "7,2004,0000/01/01 00:00,0000/01/01 00:00,0,0,nan,nan,nan,1\n"
            "2,2004,0000/01/01 00:00,0000/01/01 00:00,0,0,nan,nan,nan,1\n");
}

}  // namespace
}  // namespace basinpost::report
