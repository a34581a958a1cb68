#pragma once

// The files that basinpost-report reads in a model directory after a post-processing run: five
// dated report files, the budget file and the raw observation file. The dated files are read
// through the post-processor's own report tables into one step record per output step, each file
// filling the fields of its columns; the budget file's layout is the post-processor's budget
// layout. Each reader checks the layout that the post-processor writes and names the file, the
// line and what was wrong when it differs.

#include <array>
#include <cmath>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "model/calendar.hpp"
#include "model/date_stamp.hpp"
#include "model/model_files.hpp"
#include "report/inputs/discharge_units.hpp"
#include "steps/report_files.hpp"
#include "steps/step_record.hpp"
#include "summary/budget_file.hpp"
#include "textio/status.hpp"

namespace basinpost::report {

// The most that basinpost-report reads of one input file (read_text_file): a longer one is an
// error rather than memory without bound.
inline constexpr std::size_t kInputLimit = std::size_t{256} << 20;

// The dated report files that are read, in reading order. The first sets the output steps; the
// others must hold the same steps with the same date stamps.
inline constexpr ReportSlot kDatedInputs[] = {kDischargeReport, kStorageReport, kEtReport,
                                              kRechargeReport, kFlowSeparationReport};

// Every file name that read_report_inputs reads: the dated report files, the budget file and the
// observation file, so that no output is written over one of them.
std::vector<std::string_view> report_input_names();

// The budget file: one row per output step (the basin means, then each outlet's discharge), and
// the summary row at its end.
struct BudgetFile {
  std::size_t rows = 0;               // budget rows, one per output step
  std::size_t outlets = 0;            // outlet discharge columns in every row
  std::vector<double> outlet_totals;  // each outlet's discharge summed over the steps
  std::vector<double> outlet_sums;    // each row's outlet discharges summed, in column order
  // Mean groundwater, mean unsaturated storage, total ET, outlet depth.
  std::array<double, kBudgetSummaryValues> summary = {};
};

// The observed discharges, one per output step from the first: the raw obs file, or a gauge's
// dated observations paired with the steps by their dates.
struct Observations {
  bool given = false;          // false when there is no obs file
  std::vector<double> values;  // the readable numbers, in step order
  // When a word stands where a number belongs, the 0-based step it would have been for, and the
  // word; later steps have no observation (the post-processor fills 0 from there on too).
  std::size_t stopped_at = 0;
  std::string stop_text;
  ObservedUnit unit;  // the unit they were read in (`values` hold m³/day once converted)
  // Dated observations only: every one that falls in the run, in time order, at its time (days
  // since 1970-01-01), NaN where it has no value; and how often they come, in days. When they do
  // not all fall on the steps' date stamps (a daily gauge of an hourly run), `values` is empty
  // and they count only for scores over calendar periods.
  std::vector<double> dated_times;
  std::vector<double> dated_values;
  double spacing_days = NAN;
};

// Everything the report is made of.
struct ReportInputs {
  // One record per output step: its date stamp and every field that a column of the dated report
  // files holds (the other fields stay 0).
  std::vector<StepRecord> steps;
  BudgetFile budget;
  Observations obs;
};

// How the rows of one dated report file lined up with the steps.
struct DatedRows {
  std::size_t rows = 0;             // the rows the file holds
  bool stamps_differ = false;       // a row's date stamp differs from its step's
  std::size_t first_differing = 0;  // then the 0-based step of the first such row,
  CalendarTime differing_stamp;     // and the file's stamp there
};

// Reads the whole regular file `path` into `text`, named `name` in messages; fails as
// open_regular_file does (a FIFO or a device is refused, never waited on) or with "NAME: read
// error: REASON".
Status read_text_file(const std::string& path, const std::string& name, std::string& text);
// Reads the open regular file `fd` whole into `text`, as read_text_file does.
Status read_open_file(int fd, const std::string& name, std::string& text);

// A field as messages quote it: in double quotes, cut short after 40 characters.
std::string quoted(std::string_view field);

// "NAME: line N: ", the start of a message about line `line` of the file `name`.
std::string at_line(const std::string& name, std::size_t line);

// The path of `name` seen from the directory `dir`: `name` itself when it is absolute or `dir`
// is ".".
std::string in_dir(const std::string& dir, const std::string& name);

// Parses the text of the dated report file `table` into `steps`: the header line must be the
// table's, every other line a date stamp and one number per column of the table, comma-separated.
// Row n's values go into the table's fields of steps[n], and its stamp is compared with the
// step's; a row beyond the end of `steps` is appended with its stamp (so the first file read sets
// the steps). A line end may be "\r\n"; the last line may lack its line end. Failures name the
// file and the line.
Status parse_dated_report(std::string_view text, const ReportTable& table,
                          std::vector<StepRecord>& steps, DatedRows& rows);

// Parses the budget file's text: tab-separated values, every value followed by a tab, rows of
// equal length (at least the basin means), then the summary row.
Status parse_budget_file(std::string_view text, const std::string& name, BudgetFile& budget);

// Parses the observation file's text: whitespace-separated numbers until the end, or until a word
// that is not a number.
void parse_observations(std::string_view text, Observations& obs);

// Sets each step's outlet discharge from the budget rows (`budget.outlet_sums`, one per step)
// and, over the basin area `area` (m²), its depth per day: recharge.txt holds that depth only to
// six decimals, which on a small basin can round every step to 0.
void derive_outlet_depths(const BudgetFile& budget, double area, std::vector<StepRecord>& steps);

// Reads every input from the directory `dir` and checks that the files come from one run: the
// same number of steps and the same date stamps everywhere, one budget row per step. A missing
// obs file is no error.
Status read_report_inputs(const std::string& dir, ReportInputs& inputs);

}  // namespace basinpost::report
