#pragma once

// The report page: one self-contained HTML file with inline CSS and inline SVG plots (the
// hydrograph on a linear and a log scale, its monthly means and a panel per water year, the
// flow-duration curve, simulated against observed, the storages, the evaporative fluxes, the flow
// separation), the water budget, the water years, the map of the catchment and the fit metrics.
// It needs no scripts and refers to nothing outside itself.

#include <string>

#include "report/inputs/catchment.hpp"
#include "report/inputs/report_inputs.hpp"
#include "report/plots/page_parts.hpp"
#include "report/scoring/fit_metrics.hpp"
#include "report/scoring/gauge_scores.hpp"
#include "report/scoring/water_years.hpp"

namespace basinpost::report {

// What the page says about the run beyond the data itself.
struct PageFacts {
  std::string model_name;                 // the model directory's name, for the title
  std::string window_text;                // how the scored window was chosen, in words
  double step_days = NAN;                 // the length of an output step in days
  int water_year_start = 1;               // the month in which water years begin
  std::vector<WaterYear> water_years;     // the run's water years
  std::vector<std::string> fit_warnings;  // what makes a figure of the fit undefined, in words
  const Catchment* catchment = nullptr;   // the catchment to map, or none
  PageProvenance provenance;              // the footer's version, date, directory and command
  // The observations at the chosen outlet: where they came from and how they were read, in
  // words; empty for the obs file in m³/day.
  std::string observations_text;
  std::string obs_file = kObservationFile;   // the file they came from
  ScorePeriod score_at = ScorePeriod::step;  // what a scored pair stands for
  // Where the outlet discharge per unit area comes from, in words, when it is not the basin
  // area of the mesh (recharge.txt's rounded column).
  std::string depth_note;
  const std::vector<GaugeScore>* gauges = nullptr;  // the gauges beside the outlet, or none
};

// The page of the run: its sections in order, from the header to the fit metrics.
std::string render_report_page(const ReportInputs& inputs, const ScoredPairs& pairs,
                               const FitMetrics& metrics, const PageFacts& facts);

}  // namespace basinpost::report
