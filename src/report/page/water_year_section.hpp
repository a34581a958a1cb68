#pragma once

// The page's section of the water years.

#include <string>
#include <vector>

#include "report/scoring/water_years.hpp"

namespace basinpost::report {

// The section: the plot of each year's budget, the plot of each year's fit when observations
// were given, and the table.
std::string water_year_section(const std::vector<WaterYear>& years, bool observed, int start_month);

}  // namespace basinpost::report
