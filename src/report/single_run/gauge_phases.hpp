#pragma once

// The phases of one report that concern gauges: the basin's area for the depths of the outlet
// discharge.

#include <cmath>
#include <string>

#include "report/inputs/catchment.hpp"
#include "report/inputs/report_inputs.hpp"
#include "textio/status.hpp"

namespace basinpost::report {

// What the report knows of the basin: its area and its river network, from the project's mesh.
struct BasinFacts {
  double area = NAN;                     // the mesh's total area in m², when it is known and not 0
  std::string area_problem;              // else why it is not known
  std::string project;                   // the project, for its river flux file 1
  const Catchment* catchment = nullptr;  // its catchment, when the mesh was read
  std::string river_problem;             // why the river network is not known, or empty
};

// The basin facts from the project search `found` and the catchment's reading `read`.
BasinFacts basin_facts(const Status& found, const std::string& project, const Status& read,
                       const Catchment& catchment);

// Sets the outlet discharge per unit area of every step from budget.txt and the basin area, and
// returns what the page should say when the area is not known (the rounded column of
// recharge.txt is then kept).
std::string take_outlet_depths(const BasinFacts& basin, ReportInputs& inputs);

}  // namespace basinpost::report
