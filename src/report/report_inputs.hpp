#pragma once

// The files that basinpost-report reads in a model directory after a post-processing run: five
// dated report files, the budget file and the raw observation file. Each reader checks the layout
// that the post-processor writes and names the file, the line and what was wrong when it differs.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "steps/model_run.hpp"
#include "steps/report_files.hpp"
#include "summary/budget_file.hpp"
#include "textio/status.hpp"

namespace basinpost::report {

// One dated report file as read: a date stamp and a row of values per output step.
struct DatedSeries {
  std::string name;                          // the file's name, for messages
  std::vector<CalendarTime> stamps;          // one per output step, in file order
  std::vector<std::vector<double>> columns;  // the value columns after the date, in file order
};

// The budget file: one row per output step (six basin means, then each outlet's discharge), and
// the four-value summary row at its end.
struct BudgetFile {
  std::size_t rows = 0;               // budget rows, one per output step
  std::size_t outlets = 0;            // outlet discharge columns in every row
  std::vector<double> outlet_totals;  // each outlet's discharge summed over the steps
  double summary[4] = {};  // mean groundwater, mean unsaturated storage, total ET, outlet depth
};

// The raw observed discharges, one per output step from the first.
struct Observations {
  bool given = false;          // false when there is no obs file
  std::vector<double> values;  // the readable numbers, in step order
  // When a word stands where a number belongs, the 0-based step it would have been for, and the
  // word; later steps have no observation (the post-processor fills 0 from there on too).
  std::size_t stopped_at = 0;
  std::string stop_text;
};

// Everything the report is made of.
struct ReportInputs {
  DatedSeries discharge;       // simulated, observed discharge (cmd)
  DatedSeries storage;         // groundwater, unsaturated storage (m)
  DatedSeries et;              // interception loss, transpiration, evaporation (m/day)
  DatedSeries recharge;        // recharge, outlet discharge per unit area (m/day)
  DatedSeries flowseparation;  // baseflow, quickflow (cmd)
  BudgetFile budget;
  Observations obs;
};

// Every file name that basinpost-report reads, so that no output is written over one of them.
inline constexpr std::string_view kInputNames[] = {kReportTables[kDischargeReport].name,
                                                   kReportTables[kStorageReport].name,
                                                   kReportTables[kEtReport].name,
                                                   kReportTables[kRechargeReport].name,
                                                   kReportTables[kFlowSeparationReport].name,
                                                   kBudgetFile,
                                                   kObservationFile};

// Parses the text of a dated report file: the header line must be `header`, every other line a
// date stamp and exactly `value_columns` numbers, comma-separated. A line end may be "\r\n"; the
// last line may lack its line end. Failures name `name` and the line.
Status parse_dated_report(std::string_view text, const std::string& name, std::string_view header,
                          std::size_t value_columns, DatedSeries& series);

// Parses the budget file's text: tab-separated values, every value followed by a tab, rows of
// equal length (at least six values), then the summary row of four values.
Status parse_budget_file(std::string_view text, const std::string& name, BudgetFile& budget);

// Parses the observation file's text: whitespace-separated numbers until the end, or until a word
// that is not a number.
void parse_observations(std::string_view text, Observations& obs);

// Reads a whole file into `text`; fails with "NAME: cannot open: REASON" or a read error.
Status read_text_file(const std::string& path, const std::string& name, std::string& text);

// Reads every input from the directory `dir` and checks that the files come from one run: the
// same number of steps and the same date stamps everywhere. A missing obs file is no error.
Status read_report_inputs(const std::string& dir, ReportInputs& inputs);

}  // namespace basinpost::report
