#pragma once

// The phases of one report that concern gauges: the basin's area for the depths of the outlet
// discharge and for observations given as depths, the observations at the chosen outlet as the
// options name them (the obs file, or a dated table), the gauges at other river segments with
// their simulated discharge from river flux file 1, and their scores.

#include <string>
#include <vector>

#include "report/command_line/report_options.hpp"
#include "report/inputs/catchment.hpp"
#include "report/inputs/report_inputs.hpp"
#include "report/scoring/gauge_scores.hpp"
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

// The paths of the files that the options add to what the report reads: --obs, every --gauge
// file and, with gauges, river flux file 1 of `project`.
std::vector<std::string> gauge_input_paths(const std::string& dir, const ReportOptions& options,
                                           const std::string& project);

// Sets the outlet discharge per unit area of every step from budget.txt and the basin area, and
// returns what the page should say when the area is not known (the rounded column of
// recharge.txt is then kept).
std::string take_outlet_depths(const BasinFacts& basin, ReportInputs& inputs);

// The observations at the chosen outlet and the gauges, as `options` ask for them: a dated
// table in place of the obs file (--obs), every observation in m³/day (--obs-unit), and each
// --gauge with its observations and its segment's discharge. Fails with one line for a file that
// cannot be read or holds something that is not what it should be, a segment outside the river
// network, a unit over the basin area without a known area, or a scoring period that does not
// fit the steps or the observations.
Status take_gauges(const std::string& dir, const ReportOptions& options, const BasinFacts& basin,
                   ReportInputs& inputs, ObservationSource& outlet,
                   std::vector<GaugeScore>& gauges);

// Scores every gauge, with its water years, and adds the warnings of units that look wrong.
void score_gauges(const ReportInputs& inputs, const ScoreSettings& settings,
                  std::vector<GaugeScore>& gauges, std::vector<Warning>& warnings);

}  // namespace basinpost::report
