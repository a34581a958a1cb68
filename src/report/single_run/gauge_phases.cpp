#include "report/single_run/gauge_phases.hpp"

#include <cmath>

namespace basinpost::report {

BasinFacts basin_facts(const Status& found, const std::string& project, const Status& read,
                       const Catchment& catchment) {
  BasinFacts basin;
  if (!found.ok()) {
    basin.area_problem = basin.river_problem = found.message();
    return basin;
  }
  basin.project = project;
  if (!catchment.has_mesh) {
    basin.area_problem = basin.river_problem = read.message();
    return basin;
  }
  basin.catchment = &catchment;
  if (std::isfinite(catchment.totalarea) && catchment.totalarea != 0.0) {
    basin.area = catchment.totalarea;
  } else {
    basin.area_problem = catchment.mesh_name + ": the elements' signed areas add up to " +
                         std::to_string(catchment.totalarea);
  }
  if (!catchment.river.ok()) basin.river_problem = catchment.river.message();
  return basin;
}

std::string take_outlet_depths(const BasinFacts& basin, ReportInputs& inputs) {
  if (!std::isfinite(basin.area)) {
    return "The outlet discharge per unit area is that of recharge.txt, rounded to six decimals, "
           "as the basin's area is not known (" +
           basin.area_problem + ").";
  }
  derive_outlet_depths(inputs.budget, basin.area, inputs.steps);
  return "";
}

}  // namespace basinpost::report
