#pragma once

// The parameters of an ensemble's runs: by default the sixteen labelled values of each run's
// calib.txt; with --parameters, the columns of the sampler's own table (a CSV file with a column
// `run` that names each run's directory, and any number of named columns of numbers), joined to
// the runs by their directories.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "report/ensemble/ensemble_runs.hpp"
#include "textio/status.hpp"

namespace basinpost::report {

// The sampler's table as read.
struct SampledParameters {
  std::string label;               // the file as given, for messages
  std::string folder;              // the folder its run entries are taken in
  std::vector<std::string> names;  // the parameter columns, in the file's order
  struct Row {
    std::string run;             // the run column: a directory's path or name
    std::size_t line = 0;        // 1-based line of the file
    std::vector<double> values;  // one per name; NaN where the field is empty, nan or NA
  };
  std::vector<Row> rows;
};

// Reads the sampler's table `path` (named `label` in messages): a header line with a column
// `run` and one or more other named columns, then one row per run with as many fields. Fields
// may be quoted as CSV quotes them; white space around a field is dropped, as are blank lines
// and a byte-order mark. Fails with the file, the line and the column: a missing run column, an
// empty, repeated or `reserved` name, a row of another length, a value that is not a number.
Status read_sampled_parameters(const std::string& path, const std::string& label,
                               const std::vector<std::string_view>& reserved,
                               SampledParameters& table);

// Gives each run that was read the values of the row that names it: a row whose entry, taken in
// the table's folder (or absolute), is the run's directory, or one whose entry is no directory
// there but the name of the run's directory (and of no other run's). A run that no row names, or
// that more than one row names, is left out with the reason. Rows that name no run make one
// warning.
void join_sampled_parameters(const SampledParameters& table, std::vector<EnsembleRun>& runs,
                             std::vector<Warning>& warnings);

// Whether the values of a parameter are best drawn on a log axis: all are positive and they
// span more than two decades (the largest over 100 times the smallest).
bool spans_decades(const std::vector<double>& values);

}  // namespace basinpost::report
