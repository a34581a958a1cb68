#pragma once

// The columns of jointable.txt under descriptive names, for the outputs that hand them to other
// tools (the GeoPackage's attributes, a NetCDF file's variables, the map's tabs): a field name
// that is no SQL keyword and carries its unit, a short title, the unit as shown to a reader and in
// UDUNITS form, and a one-line description. The rows follow kJoinColumns one for one.

#include <array>
#include <string_view>

#include "summary/join_table.hpp"

namespace basinpost {

struct JoinField {
  std::string_view header;       // the column's header in jointable.txt
  std::string_view name;         // the descriptive field name: lower case, digits and '_'
  std::string_view title;        // a short title ("Groundwater")
  std::string_view unit;         // the unit as shown to a reader ("m/day")
  std::string_view udunits;      // the same unit in UDUNITS form ("m/day", "1")
  std::string_view description;  // what the value is, in one sentence
};

inline constexpr std::array<JoinField, kJoinColumns.size()> kJoinFields = {{
    {"ID", "element", "Element", "", "1",
     "The element's 1-based number in the mesh file, in the order of its records."},
    {"GW", "gw_mean_m", "Groundwater", "m", "m",
     "Time mean of the element's groundwater (the groundwater file) over the run's output steps."},
    {"unsat", "unsat_mean_m", "Unsaturated storage", "m", "m",
     "Time mean of the element's unsaturated storage over the run's output steps."},
    {"is", "interception_mean_m_day", "Interception loss", "m/day", "m/day",
     "Time mean of the element's interception loss (its first evapotranspiration file) over the "
     "run's output steps."},
    {"trans", "transpiration_mean_m_day", "Transpiration", "m/day", "m/day",
     "Time mean of the element's transpiration (its second evapotranspiration file) over the "
     "run's output steps."},
    {"evapo", "evaporation_mean_m_day", "Evaporation", "m/day", "m/day",
     "Time mean of the element's evaporation (its third evapotranspiration file) over the run's "
     "output steps."},
    {"maxGW", "wet_steps", "Wet steps", "steps", "1",
     "The number of output steps in which the element's groundwater lay above its depth (surface "
     "less bed elevation) less 0.3 m; a count, not a maximum."},
}};

// Each row describes the column of kJoinColumns at its place.
constexpr bool join_fields_follow_columns() {
  for (std::size_t i = 0; i < kJoinColumns.size(); ++i) {
    if (kJoinFields[i].header != kJoinColumns[i].header) return false;
  }
  return true;
}
static_assert(join_fields_follow_columns());

}  // namespace basinpost
