#pragma once

// The ensemble page: one self-contained HTML file with inline CSS and inline SVG plots (the
// prediction bounds of the behavioural runs with the observations and the best run, on a linear
// and a log axis; a dotty plot of every parameter against the objective; each parameter's
// posterior against its prior; the Pareto front of several objectives; the objective's
// cumulative distribution), the parameters ranked by their sensitivity, the rank correlations of
// the behavioural runs' parameters, the best runs, and the runs that were left out with their
// reasons. It needs no scripts, refers to nothing outside itself and fits windows from 800
// pixels wide up.

#include <string>
#include <vector>

#include "report/ensemble/ensemble_analysis.hpp"
#include "report/plots/page_parts.hpp"

namespace basinpost::report {

// How many runs the table of the best runs shows.
inline constexpr std::size_t kBestRunsShown = 10;

// What the page says beyond the runs themselves.
struct EnsemblePageFacts {
  std::string window_text;               // how the scored window was chosen, in words
  std::string parameter_source;          // where the parameters come from: "calib.txt", ...
  std::vector<std::string> tables = {};  // the tables written beside the page
  PageProvenance provenance = {};        // the footer's version, date, directory and command
};

std::string render_ensemble_page(const EnsembleFigures& figures, const EnsemblePageFacts& facts);

}  // namespace basinpost::report
