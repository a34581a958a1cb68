#pragma once

// Gauged discharge as gauging records come: a table of dated values, comma-, semicolon-, tab- or
// blank-separated, with a header line or none, comment lines beginning with '#', dates in one of
// a few common layouts (the time of day in the date's field or in the next one), gaps, rows in any
// order. The values are paired with the run's output steps by their dates, never by their
// position in the file.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "report/inputs/report_inputs.hpp"
#include "steps/step_record.hpp"
#include "textio/status.hpp"

namespace basinpost::report {

// The layouts of the dates that are read, each written with YYYY (four digits), MM, DD and hh
// (one or two), mm and ss (two), and its separators as they stand.
extern const std::span<const std::string_view> kDateLayouts;

// Reads `text` as a date of `layout`; false when it is not one or is no real calendar date and
// time. `seconds` counts from 1970-01-01 00:00.
bool parse_dated_time(std::string_view text, std::string_view layout, std::int64_t& seconds);

// How the values of a table are chosen: their column and the value that stands for none.
struct ValueColumn {
  // A heading of the header line or a 1-based field number; empty: the first field after the
  // date (and its time of day).
  std::string column;
  double no_value = -9999.0;  // a value that means "no reading", as empty, NA and nan do
};

// One row of a table: when, and what was read (NaN for no value).
struct DatedValue {
  std::int64_t seconds = 0;  // since 1970-01-01 00:00
  double value = 0.0;
  std::size_t line = 0;  // its 1-based line in the file
};

// A table of dated observations as read.
struct DatedTable {
  std::string name;               // the file, as messages name it
  char separator = ',';           // ',', ';' (then decimal commas too), '\t', or ' ' for blanks
  bool header = false;            // its first line names the columns
  std::string_view layout;        // of its dates, one of kDateLayouts
  std::size_t date_fields = 1;    // 2 when the time of day stands in a field of its own
  std::size_t value_field = 0;    // the 1-based field of the values
  std::string heading;            // that field's heading, when there is a header
  std::vector<DatedValue> rows;   // in time order
  std::size_t without_value = 0;  // rows whose value is empty, NA, nan or the no-value mark
};

// Parses a table of dated observations. Fails with one line naming the file, the line and what
// was wrong: no row, a date that none of the layouts reads (or of another layout than the first
// row's), a value that is no number, a column that the header does not name, a date given twice.
Status parse_dated_table(std::string_view text, const std::string& name, const ValueColumn& column,
                         DatedTable& table);

// Reads the table in the file `path`, named `name` in messages (at most kInputLimit bytes).
Status read_dated_table(const std::string& path, const std::string& name, const ValueColumn& column,
                        DatedTable& table);

// Where the rows of a table fell against the run.
struct DatedPlacement {
  std::size_t rows = 0;    // rows of the table
  std::size_t in_run = 0;  // between the run's first and last step, both included
  std::size_t before = 0;  // before its first step
  std::size_t after = 0;   // after its last step
};

// Pairs the rows of `table` with `steps` (the run's, `step_days` apart) into `obs`: an
// observation goes to the step of the same date stamp; steps without one have none. Rows outside
// the run are counted, not paired. Unless `by_period` (the scores are taken over calendar
// periods), a row whose time is no step's date stamp is an error, and so is a table whose rows
// come less often than the steps (which then stand for periods, not for steps).
Status place_dated_table(const DatedTable& table, const std::vector<StepRecord>& steps,
                         double step_days, bool by_period, Observations& obs,
                         DatedPlacement& placement);

// A length of time in words: "1 day", "6 hours", "90 minutes".
std::string duration_text(double days);

}  // namespace basinpost::report
