#pragma once

// The ensemble page: one self-contained HTML file with inline CSS and inline SVG plots (the band
// of the behavioural runs with the observations and the best run, a dotty plot of every
// calibration value against the objective, the objective's cumulative distribution), the best
// runs with their calibration values, the behavioural runs' parameter ranges and the runs that
// were left out, each with its reason. It needs no scripts and refers to nothing outside itself.

#include <string>

#include "report/ensemble/ensemble_runs.hpp"
#include "report/ensemble/ensemble_summary.hpp"
#include "report/plots/page_parts.hpp"

namespace basinpost::report {

// How many runs the table of the best runs shows.
inline constexpr std::size_t kBestRunsShown = 10;

// What the page says beyond the runs themselves.
struct EnsemblePageFacts {
  std::string window_text;    // how the scored window was chosen, in words
  PageProvenance provenance;  // the footer's version, date, directory and command
};

std::string render_ensemble_page(const std::vector<EnsembleRun>& runs, const EnsembleFrame& frame,
                                 const EnsembleRanking& ranking, const EnsembleBand& band,
                                 const EnsemblePageFacts& facts);

}  // namespace basinpost::report
