#pragma once

// basinpost-report --ensemble: many run directories that basinpost has processed, scored
// together. Every run is read and scored in parallel, the runs that do not fit are named with
// their reason, and ensemble.csv and the ensemble page are written in the current directory.

#include <string>
#include <string_view>
#include <vector>

#include "report/command_line/command_outcome.hpp"
#include "report/command_line/report_options.hpp"
#include "report/ensemble/ensemble_runs.hpp"

namespace basinpost::report {

inline constexpr const char* kEnsembleTable = "ensemble.csv";
inline constexpr const char* kEnsemblePage = "ensemble.html";

// A field of a CSV row: as it is, or in double quotes (with its quotes doubled) when it holds a
// comma, a quote or a line end.
std::string csv_field(std::string_view text);

// The text of ensemble.csv: the header run, the calibration labels, the names of the rows of
// metrics.csv, n_pairs, n_missing and problem; then one row per run in the order given, values
// in fixed notation with six decimals ("nan" when undefined or not read), and for a run left
// out its reason in the column problem.
std::string ensemble_csv(const std::vector<EnsembleRun>& runs);

// Scores the run directories of `options` (relative to `dir`) and writes ensemble.csv and the
// page (ensemble.html, or -o) in `dir`. Runs that cannot be read or do not fit the ensemble are
// warnings, each with its reason. Fails when no run could be scored, when -o names ensemble.csv
// or a file that a run reads, or when an output cannot be written; then `out` is empty.
ReportOutcome run_ensemble(const ReportOptions& options, const std::string& dir);

}  // namespace basinpost::report
