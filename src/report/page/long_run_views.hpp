#pragma once

// The views that keep a long run readable: the hydrograph of monthly means, and one small
// hydrograph per water year on a common discharge axis, each with the year's fit. Both draw the
// observed discharge as a wide pale line under the simulated one, so that each stays visible
// where the other lies on it.

#include <string>
#include <vector>

#include "report/inputs/report_inputs.hpp"
#include "report/scoring/water_years.hpp"

namespace basinpost::report {

// The mean discharge of each calendar month of the run, at the month's middle (days since
// 1970-01-01). The simulated mean is that of the month's steps whose simulated discharge is a
// number; the observed one that of its usable observations, NaN when fewer than half of the
// month's steps have one.
struct MonthlyMeans {
  std::vector<double> x;
  std::vector<double> sim;
  std::vector<double> obs;
  double first_day = 0.0;  // the first day of the earliest month
  double end_day = 0.0;    // the day after the latest month
};

MonthlyMeans monthly_means(const std::vector<StepRecord>& steps, const Observations& obs);

// At most this many water years get a panel of their own; water-years.csv holds them all.
inline constexpr std::size_t kMaxYearPanels = 100;

// The page's section of the long-run views: the monthly means when the run touches three months
// or more, the panels when it touches two water years or more; empty otherwise.
std::string long_run_section(const std::vector<StepRecord>& steps, const Observations& obs,
                             const std::vector<WaterYear>& years);

}  // namespace basinpost::report
