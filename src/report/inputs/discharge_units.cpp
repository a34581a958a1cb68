/*
 * Keeps the units of gauged discharge with their factors to m³/day, finds one by its exact name
 * and works out its final factor, so that a reading in any of them becomes m³/day by one
 * multiplication.
 */
#include "report/inputs/discharge_units.hpp"

namespace basinpost::report {

namespace {

// With 86400 seconds in a day, 1 l/s is 0.001 m³ times 86400, which gives 86.4.
constexpr DischargeUnit kUnitTable[] = {
    {"m3/day", "m³/day", 1.0, false, "m3/day per m3/day"},
    {"m3/s", "m³/s", 86400.0, false, "m3/day per m3/s"},
    {"m3/h", "m³/h", 24.0, false, "m3/day per m3/h"},
    {"l/s", "l/s", 86.4, false, "m3/day per l/s"},
    {"ft3/s", "ft³/s", 0.028316846592 * 86400.0, false, "m3/day per ft3/s"},
    // A millimetre a day over one square metre is a litre a day.
    {"mm/day", "mm/day", 0.001, true, "m3/day per mm/day"},
};

}  // namespace

constinit const std::span<const DischargeUnit> kDischargeUnits{kUnitTable};

const DischargeUnit* find_discharge_unit(std::string_view name) {
  for (const DischargeUnit& unit : kDischargeUnits) {
    if (unit.name == name) return &unit;
  }
  return nullptr;
}

std::string discharge_unit_names() {
  std::string names;
  for (const DischargeUnit& unit : kDischargeUnits)
    names.append(names.empty() ? "" : ", ").append(unit.name);
  return names;
}

// For mm/day over 5,000,000 m² the factor is 0.001 * 5,000,000 = 5000 m³/day; the other units
// ignore `area`.
ObservedUnit observed_unit(const DischargeUnit& unit, double area) {
  return ObservedUnit{std::string(unit.name), std::string(unit.page),
                      unit.per_area ? unit.to_m3_per_day * area : unit.to_m3_per_day,
                      unit.factor_unit};
}

}  // namespace basinpost::report
