#pragma once

// The report page: one self-contained HTML file with inline CSS and inline SVG plots (the
// hydrograph on a linear and a log scale, the flow-duration curve, simulated against observed,
// the storages, the evaporative fluxes, the flow separation), the water budget, the map of the
// catchment and the fit metrics. It needs no scripts and refers to nothing outside itself.

#include <string>

#include "report/catchment.hpp"
#include "report/fit_metrics.hpp"
#include "report/report_inputs.hpp"

namespace basinpost::report {

// What the page says about the run beyond the data itself.
struct PageFacts {
  std::string model_name;   // the model directory's name, for the title
  std::string window_text;  // how the scored window was chosen, in words
  double step_days = NAN;   // the output interval in days
  // The catchment to map, or none.
  const Catchment* catchment = nullptr;
};

std::string render_report_page(const ReportInputs& inputs, const ScoredPairs& pairs,
                               const FitMetrics& metrics, const PageFacts& facts);

}  // namespace basinpost::report
