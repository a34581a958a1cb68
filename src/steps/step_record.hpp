#pragma once

// One output step as the reports see it: the basin means of the six element output files, the
// river sums, the observed discharge, the values derived from them for the report files, and the
// step's date. Each field has exactly one producer, named beside it; units are those of the
// model's output files.

#include "model/calendar.hpp"

namespace basinpost {

struct StepRecord {
  // Basin means of the element output files, area-weighted (take_basin_means).
  double groundwater = 0.0;    // m: .GW.txt
  double unsaturated = 0.0;    // m: .unsat.txt
  double interception = 0.0;   // m/day: .et0.txt, interception loss
  double transpiration = 0.0;  // m/day: .et1.txt
  double evaporation = 0.0;    // m/day: .et2.txt
  double recharge = 0.0;       // m/day: .Rech.txt

  // River sums over the segments (sum_exchange, sum_outlets).
  double exchange_23 = 0.0;    // m³/day: river flux files 2 and 3 summed over all segments
  double exchange_456 = 0.0;   // m³/day: river flux files 4, 5 and 6 summed over all segments
  double outlet_sum = 0.0;     // m³/day: river flux file 1 summed over the outlet segments
  double chosen_outlet = 0.0;  // m³/day: river flux file 1 of the chosen outlet segment

  double observed = 0.0;  // m³/day: the observed discharge, 0 without one (read_observation)

  // Derived for the report files (derive_report_values).
  double outlet_depth = 0.0;  // m/day: outlet_sum ÷ totalarea
  double t_plus_e = 0.0;      // m/day: transpiration + evaporation
  double baseflow = 0.0;      // m³/day: −exchange_23
  double quickflow = 0.0;     // m³/day: −exchange_456

  CalendarTime stamp;  // the step's date (step_date)
};

// A value column of an output file: which field of the step record it holds.
using StepField = double StepRecord::*;

}  // namespace basinpost
