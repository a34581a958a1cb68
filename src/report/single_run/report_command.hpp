#pragma once

// The report of one model run: from reading the report files of its model directory to writing
// the page, metrics.csv and water-years.csv there and making the figures for the console.

#include <string>

#include "report/command_line/command_outcome.hpp"
#include "report/command_line/report_options.hpp"

namespace basinpost::report {

// Runs the report of `options` in the model directory `dir`: reads the report files, scores the
// simulated discharge, writes the page, metrics.csv and water-years.csv there and makes the
// console report. Ok only after every file was written and closed without error; after a failure
// `out` is empty.
ReportOutcome run_report(const ReportOptions& options, const std::string& dir);

}  // namespace basinpost::report
