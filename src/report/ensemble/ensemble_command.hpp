#pragma once

// basinpost-report --ensemble: many run directories that basinpost has processed, scored
// together. Every run is read and scored in parallel, the runs that do not fit are named with
// their reason, and the ensemble page is written with its tables beside it.

#include <string>
#include <vector>

#include "report/command_line/command_outcome.hpp"
#include "report/command_line/report_options.hpp"
#include "report/ensemble/ensemble_runs.hpp"

namespace basinpost::report {

inline constexpr const char* kEnsemblePage = "ensemble.html";

// Scores the run directories of `options` (relative to `dir`) and writes the page (ensemble.html,
// or -o) with its tables beside it (ensemble.csv, ensemble-band.csv, ensemble-parameters.csv,
// ensemble-correlations.csv, ensemble-summary.csv, named after the page). Runs that cannot be
// read, are in use by a run for longer than --wait, or do not fit the ensemble are warnings,
// each with its reason; so is a run directory given twice, which is scored once. Fails when
// BASINPOST_THREADS is no number of threads, when no run could be scored, when -o names one of
// the tables or a file that a run reads, or when an output cannot be written; then `out` is
// empty.
ReportOutcome run_ensemble(const ReportOptions& options, const std::string& dir);

}  // namespace basinpost::report
