#pragma once

// The run directories of an ensemble: those given on the command line, then those of a list
// (--runs FILE, one a line, relative to the list's own folder or absolute, so that names with
// spaces survive and the list may be given from any directory). A directory given twice, by
// the same name or by two paths, is scored once.

#include <string>
#include <vector>

#include "report/command_line/report_options.hpp"
#include "textio/status.hpp"

namespace basinpost::report {

// One run directory: how it was given, and where it is read.
struct RunEntry {
  std::string dir;   // as given: on the command line, or as the list's line names it
  std::string path;  // relative to the working directory, or absolute
};

// The run directories of `options` seen from the directory `base`: the operands, then the
// entries of the --runs list (blank lines left out, a line's carriage return dropped). Fails
// with one line when the list cannot be read or names no directory.
Status list_runs(const ReportOptions& options, const std::string& base,
                 std::vector<RunEntry>& entries);

// Keeps the first of every run directory given more than once (the same directory by device and
// inode, or the same path for one that cannot be looked at) and drops the others, each with a
// warning that names both.
void drop_repeated_runs(std::vector<RunEntry>& entries, std::vector<Warning>& warnings);

}  // namespace basinpost::report
