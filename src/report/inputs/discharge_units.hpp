#pragma once

// The units in which gauged discharge comes, and how each is turned into the model's m³/day. A
// depth per day over the basin (mm/day, as runoff is often given) needs the basin's area.

#include <span>
#include <string>
#include <string_view>

namespace basinpost::report {

// One unit of discharge.
struct DischargeUnit {
  std::string_view name;  // as --obs-unit takes it and metrics.csv writes it
  std::string_view page;  // as the page writes it
  double to_m3_per_day;   // one of it in m³/day; for a depth over the basin, per m² of area
  bool per_area;          // a depth per day over the basin area
  std::string_view factor_unit;  // the unit of the factor to m³/day: "m3/day per m3/s"
};

// Every unit, the model's own first.
extern const std::span<const DischargeUnit> kDischargeUnits;

// The unit named `name`, or null when there is none.
const DischargeUnit* find_discharge_unit(std::string_view name);

// The names of the units, for a message: "m3/day, m3/s, ...".
std::string discharge_unit_names();

// The unit that the observations were read in, and the factor that turned them into m³/day.
struct ObservedUnit {
  std::string name = "m3/day";
  std::string page = "m³/day";
  double factor = 1.0;
  std::string_view factor_unit = "m3/day per m3/day";
};

// `unit` over a basin of `area` m²: the factor of a depth unit is taken times the area.
ObservedUnit observed_unit(const DischargeUnit& unit, double area);

}  // namespace basinpost::report
