#pragma once

// The tables an ensemble writes beside its page, as CSV text with one header line and numbers in
// fixed notation with six decimals ("nan" where a figure is undefined):
//
// - ensemble.csv: one row per run directory, in the order given: its parameters, the rows of its
//   metrics.csv, its counts, its rank, whether it is behavioural, its GLUE likelihood, whether it
//   lies on the Pareto front, and why it was left out;
// - ensemble-band.csv: one row per output step: the observation, the prediction bounds and their
//   median, and the best run;
// - ensemble-parameters.csv: one row per parameter in the order of its sensitivity rank;
// - ensemble-correlations.csv: the rank correlations of the behavioural runs' parameters;
// - ensemble-summary.csv: one figure a row, name and value.

#include <string>
#include <string_view>
#include <vector>

#include "report/ensemble/ensemble_analysis.hpp"

namespace basinpost::report {

// A field of a CSV row: as it is, or in double quotes (with its quotes doubled) when it holds a
// comma, a quote or a line end.
std::string csv_field(std::string_view text);

// The columns of ensemble.csv besides the parameters, which no parameter may be named.
std::vector<std::string_view> ensemble_table_columns();

std::string ensemble_csv(const EnsembleFigures& figures);
std::string band_csv(const EnsembleFigures& figures);
std::string parameters_csv(const EnsembleFigures& figures);
std::string correlations_csv(const EnsembleFigures& figures);
std::string summary_csv(const EnsembleFigures& figures);

// Whether a file that begins with `head` is a table of that kind that an ensemble wrote.
bool is_ensemble_table(std::string_view head);
bool is_band_table(std::string_view head);
bool is_parameters_table(std::string_view head);
bool is_correlations_table(std::string_view head);
bool is_summary_table(std::string_view head);

}  // namespace basinpost::report
