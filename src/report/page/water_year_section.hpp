#pragma once

// The page's section of the water years.

#include <cstddef>
#include <string>
#include <vector>

#include "report/scoring/water_years.hpp"

namespace basinpost::report {

// At most this many water years are shown in the section's plots and table; water-years.csv
// holds them all.
inline constexpr std::size_t kMaxYearRows = 300;

// The section: the plot of each year's budget, the plot of each year's fit when observations
// were given, and the table. `depth_note` says where the outlet discharge's depths come from
// when that needs saying.
std::string water_year_section(const std::vector<WaterYear>& years, bool observed, int start_month,
                               const std::string& depth_note);

}  // namespace basinpost::report
