#pragma once

// The water years of a run: its steps grouped by the year that begins on the first day of a
// chosen month, and for each year the evaporative fluxes, the recharge and the outlet discharge
// as depths over the basin, the change in groundwater and unsaturated storage, the closure
// residual and the fit of the simulated discharge. They are written to water-years.csv and shown
// on the page as a plot and a table.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "report/scoring/fit_metrics.hpp"

namespace basinpost::report {

inline constexpr const char* kWaterYearsFile = "water-years.csv";

// One water year of the run. Depths are in m: each flux (m/day) summed over the year's steps
// and multiplied by the length of a step in days.
struct WaterYear {
  std::int64_t year = 0;       // the calendar year in which the water year ends
  std::int64_t begin_day = 0;  // days since 1970-01-01 of its first day,
  std::int64_t end_day = 0;    // and of the first day of the next one
  std::size_t first_step = 0;  // its earliest and latest step (0-based)
  std::size_t last_step = 0;
  CalendarTime from;  // their date stamps
  CalendarTime to;
  std::size_t steps = 0;      // the run's steps that fall in it
  bool partial = false;       // fewer steps than a full year at the run's interval
  double interception = 0.0;  // interception loss
  double transpiration = 0.0;
  double evaporation = 0.0;
  double et = 0.0;  // the three together
  double recharge = 0.0;
  double outlet_discharge = 0.0;    // the discharge of all outlets over the basin area
  double change_groundwater = NAN;  // groundwater at its latest step minus at its earliest
  double change_unsaturated = NAN;  // the same of the unsaturated storage
  double residual = NAN;            // recharge − outlet discharge − change in groundwater
  std::size_t n_pairs = 0;          // scored pairs in it
  double nse = NAN;
  double kge = NAN;
  double pbias = NAN;
};

// The water year of a date: water years begin on the first day of `start_month` (1 to 12) and
// are named by the calendar year in which they end, so that with January they are the calendar
// years.
std::int64_t water_year_of(const CalendarTime& day, int start_month);

// The first day of the water year `year` and the first day of the next one, as days since
// 1970-01-01.
void water_year_days(std::int64_t year, int start_month, std::int64_t& begin, std::int64_t& end);

// The water years that the steps fall in, earliest first. `pairs` are the scored pairs; a year's
// NSE, KGE and PBIAS are theirs over the pairs that fall in it. `step_days` is the length of a
// step in days (NaN for a run of one step: the depths are then NaN).
std::vector<WaterYear> water_years(const std::vector<StepRecord>& steps, const ScoredPairs& pairs,
                                   double step_days, int start_month);

// One column of water-years.csv and of the page's table after the year, its dates and steps: its
// name in the file, its heading on the page and its value.
struct YearColumn {
  const char* name;
  const char* heading;
  double WaterYear::*value;
};

inline constexpr YearColumn kYearColumns[] = {
    {"interception", "Inter&shy;ception", &WaterYear::interception},
    {"transpiration", "Transpi&shy;ration", &WaterYear::transpiration},
    {"evaporation", "Evapo&shy;ration", &WaterYear::evaporation},
    {"et", "ET", &WaterYear::et},
    {"recharge", "Recharge", &WaterYear::recharge},
    {"outlet_discharge", "Outlet discharge", &WaterYear::outlet_discharge},
    {"change_groundwater", "Δ ground&shy;water", &WaterYear::change_groundwater},
    {"change_unsaturated", "Δ unsatu&shy;rated", &WaterYear::change_unsaturated},
    {"residual", "Residual", &WaterYear::residual},
};

// The fit columns, after the number of pairs.
inline constexpr YearColumn kYearFitColumns[] = {
    {"nse", "NSE", &WaterYear::nse},
    {"kge", "KGE", &WaterYear::kge},
    {"pbias", "PBIAS (%)", &WaterYear::pbias},
};

// The text of water-years.csv: the header water_year,from,to,steps,... and one row per water year
// (its first and last step's date stamps, values with six decimals, "nan" when undefined), the
// last column `partial` 1 for a partial year, else 0.
std::string water_years_csv(const std::vector<WaterYear>& years);

}  // namespace basinpost::report
