/*
 * Loads the text files of one post-processing run and accepts them only when they agree with each
 * other. Each file is read whole into one reused string and parsed into its part of the result:
 * strict parsers for the dated comma-separated tables and the tab-separated budget, a lenient one
 * for the observations. The discharge table is the reference for the number of steps and their
 * dates. The first problem ends the reading with a Status that names the file, and the result may
 * then be partly filled.
 */
#include "report/report_inputs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <span>

#include "textio/fixed_format.hpp"
#include "textio/input_file.hpp"
#include "textio/number_scanner.hpp"
#include "textio/text_reader.hpp"

namespace basinpost::report {

namespace {

// Hands out the lines of a text one by one, without their line ends ("\n" or "\r\n").
struct LineCursor {
  // A view, not a copy: the text must outlive the cursor and the lines it hands out.
  std::string_view text;
  std::size_t pos = 0;
  std::size_t number = 0;  // 1-based number of the line last handed out

  // A final line end does not produce an extra empty line: "a\n" gives one line, while "a\n\nb"
  // gives "a", an empty line and "b".
  bool next(std::string_view& line) {
    if (pos >= text.size()) return false;
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // After a last line without a line end, pos becomes text.size() + 1, which is why the test at
    // the top uses >=.
    pos = end + 1;
    ++number;
    return true;
  }
  // True when nothing but white space follows the line last handed out.
  bool only_space_left() const {
    for (std::size_t i = pos; i < text.size(); ++i) {
      if (!is_space(text[i])) return false;
    }
    return true;
  }
};

// An empty line counts as blank too.
bool is_blank(std::string_view line) {
  for (char c : line) {
    if (!is_space(c)) return false;
  }
  return true;
}

// A field as quoted in messages, cut short when long.
std::string quoted(std::string_view field) {
  std::string text = "\"";
  text.append(field.substr(0, 40));
  if (field.size() > 40) text += "...";
  text += '"';
  return text;
}

std::string at_line(const std::string& name, std::size_t line) {
  return name + ": line " + std::to_string(line) + ": ";
}

// A whole field as one real number, with the grammar of the post-processor's numbers.
bool parse_real(std::string_view field, double& value) {
  const char* begin = field.data();
  const char* end = begin + field.size();
  return !field.empty() && scan_real(begin, end, value) == end;
}

}  // namespace

// Checks the header, then takes each line as a stamp and value_columns numbers. On success the
// stamps and every column have the same length, so one index addresses a whole step. A header with
// no lines after it is valid and gives zero steps.
Status parse_dated_report(std::string_view text, const std::string& name, std::string_view header,
                          std::size_t value_columns, DatedSeries& series) {
  series = DatedSeries{};
  series.name = name;
  series.columns.assign(value_columns, {});
  LineCursor lines{text};
  std::string_view line;
  // An empty text has no first line and fails with the same message as a wrong header. The header
  // must match exactly.
  if (!lines.next(line) || line != header) {
    return Status::failure(at_line(name, 1) + "expected the header line " + std::string(header));
  }
  while (lines.next(line)) {
    if (is_blank(line)) {
      // Blank lines are tolerated at the end of the file only. In the middle one could hide a lost
      // step, and it would break the fixed relation between step and line number that
      // read_report_inputs uses.
      if (lines.only_space_left()) break;
      return Status::failure(at_line(name, lines.number) + "empty line among the steps");
    }
    std::size_t fields = 0;
    std::size_t start = 0;
    while (true) {
      const std::size_t comma = line.find(',', start);
      const std::string_view field =
          line.substr(start, comma == std::string_view::npos ? line.size() - start : comma - start);
      if (fields == 0) {
        CalendarTime stamp;
        if (!parse_stamp(field, stamp)) {
          return Status::failure(at_line(name, lines.number) + quoted(field) +
                                 " is not a date stamp YYYY/MM/DD hh:mm");
        }
        // Field 0 is the stamp, and field k goes to column k - 1. Surplus fields are counted but
        // not parsed, so with two value columns a line of five fields is reported as "expected 3
        // ... found 5".
        series.stamps.push_back(stamp);
      } else if (fields <= value_columns) {
        double value = 0.0;
        if (!parse_real(field, value)) {
          return Status::failure(at_line(name, lines.number) + "field " +
                                 std::to_string(fields + 1) + ": " + quoted(field) +
                                 " is not a number");
        }
        series.columns[fields - 1].push_back(value);
      }
      ++fields;
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
    // A line that is too short shows up only here, after some of its values have been stored. The
    // columns are uneven then, which the failure makes irrelevant.
    if (fields != value_columns + 1) {
      return Status::failure(at_line(name, lines.number) + "expected " +
                             std::to_string(value_columns + 1) + " comma-separated fields, found " +
                             std::to_string(fields));
    }
  }
  return Status();
}

// Only the last row is the summary, and which row is last is known at the end of the file, so all
// rows are collected first and interpreted afterwards.
Status parse_budget_file(std::string_view text, const std::string& name, BudgetFile& budget) {
  budget = BudgetFile{};
  // Every value is followed by a tab, so a row splits into its values and one empty field at the
  // end; a row without that last tab is taken as well.
  std::vector<std::vector<double>> rows;
  std::vector<std::size_t> line_numbers;
  LineCursor lines{text};
  std::string_view line;
  while (lines.next(line)) {
    if (is_blank(line)) {
      if (lines.only_space_left()) break;
      return Status::failure(at_line(name, lines.number) + "empty line among the budget rows");
    }
    std::vector<double> values;
    std::size_t start = 0;
    // With "1\t2\t" the start reaches the line's length after the second value and the loop ends,
    // so the last tab adds no field. In "1\t\t2" the empty middle field is still examined and
    // refused.
    while (start < line.size()) {
      std::size_t tab = line.find('\t', start);
      if (tab == std::string_view::npos) tab = line.size();
      const std::string_view field = line.substr(start, tab - start);
      double value = 0.0;
      if (!parse_real(field, value)) {
        return Status::failure(at_line(name, lines.number) + "value " +
                               std::to_string(values.size() + 1) + ": " + quoted(field) +
                               " is not a number");
      }
      values.push_back(value);
      start = tab + 1;
    }
    rows.push_back(std::move(values));
    line_numbers.push_back(lines.number);
  }
  if (rows.empty()) return Status::failure(name + ": empty, expected at least the summary row");

  const std::vector<double>& summary = rows.back();
  if (summary.size() != 4) {
    return Status::failure(at_line(name, line_numbers.back()) + "the summary row holds " +
                           std::to_string(summary.size()) + " values, expected 4");
  }
  for (int i = 0; i < 4; ++i)
    budget.summary[i] = summary[static_cast<std::size_t>(i)];

  budget.rows = rows.size() - 1;
  // A summary alone is a run without steps: there is no row to take a width from, and the outlets
  // stay at the values of a fresh BudgetFile.
  if (budget.rows == 0) return Status();
  const std::size_t width = rows.front().size();
  if (width < 6) {
    return Status::failure(at_line(name, line_numbers.front()) + "a budget row holds " +
                           std::to_string(width) + " values, expected six basin means and " +
                           "the outlet discharges");
  }
  // The first row sets the width for the others: 9 values mean 9 - 6 = 3 outlets. The test above
  // keeps this unsigned subtraction from wrapping around.
  budget.outlets = width - 6;
  budget.outlet_totals.assign(budget.outlets, 0.0);
  for (std::size_t r = 0; r < budget.rows; ++r) {
    if (rows[r].size() != width) {
      return Status::failure(at_line(name, line_numbers[r]) + "holds " +
                             std::to_string(rows[r].size()) + " values, but line 1 holds " +
                             std::to_string(width));
    }
    // Totals are plain sums over the rows: outlet 0 adds up the values at index 6, outlet 1 those
    // at index 7.
    for (std::size_t p = 0; p < budget.outlets; ++p)
      budget.outlet_totals[p] += rows[r][6 + p];
  }
  return Status();
}

// Has no failure result: it keeps the numbers up to the first read that is not ok. Two numbers and
// then a word leave two values, stopped_at 2 and the reader's excerpt in stop_text. After a file
// that simply ends, stopped_at is also the count, so only stop_text tells the two cases apart.
void parse_observations(std::string_view text, Observations& obs) {
  obs.given = true;
  obs.values.clear();
  obs.stop_text.clear();
  TextReader reader(std::span<const char>(text.data(), text.size()));
  double value = 0.0;
  Scan result;
  while ((result = reader.read_real(value)) == Scan::ok)
    obs.values.push_back(value);
  obs.stopped_at = obs.values.size();
  if (result == Scan::not_a_number) obs.stop_text = reader.excerpt();
}

// Replaces `text` with the whole file. A read may return less than was asked for, so the loop goes
// on until read() gives 0; an interrupted read (EINTR) falls through every branch and is tried
// again.
Status read_text_file(const std::string& path, const std::string& name, std::string& text) {
  text.clear();
  int fd = -1;
  if (Status status = open_input_file(path, fd, nullptr, name); !status.ok()) return status;
  std::vector<char> buffer(kSmallFileChunk);
  while (true) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n > 0) {
      text.append(buffer.data(), static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      // Saved before close(), which may overwrite errno.
      const int reason = errno;
      ::close(fd);
      return system_failure(name, "read error", reason);
    }
  }
  ::close(fd);
  return Status();
}

Status read_report_inputs(const std::string& dir, ReportInputs& inputs) {
  const std::filesystem::path base(dir);
  std::string text;
  struct Dated {
    ReportSlot slot;
    DatedSeries* series;
  };
  const Dated dated[] = {
      {kDischargeReport, &inputs.discharge},
      {kStorageReport, &inputs.storage},
      {kEtReport, &inputs.et},
      {kRechargeReport, &inputs.recharge},
      {kFlowSeparationReport, &inputs.flowseparation},
  };
  // True only when the file does not exist. Another failure of access(), such as a missing
  // permission on the directory, gives false, so that read_text_file meets it and reports the
  // reason. errno is looked at only after access() has failed.
  auto absent = [&](const char* name) {
    return ::access((base / name).c_str(), F_OK) != 0 && errno == ENOENT;
  };
  auto not_found = [](const char* name) {
    return Status::failure(std::string(name) +
                           ": not found; run basinpost in the model directory first");
  };
  // The string is reused from file to file; each series keeps parsed values and no view into it.
  for (const Dated& file : dated) {
    const ReportTable& table = kReportTables[file.slot];
    const std::string name(table.name);
    if (absent(name.c_str())) return not_found(name.c_str());
    Status status = read_text_file((base / name).string(), name, text);
    if (status.ok())
      status = parse_dated_report(text, name, table.header, table.columns.size(), *file.series);
    if (!status.ok()) return status;
  }
  const std::string budget_name(kBudgetFile);
  if (absent(budget_name.c_str())) return not_found(budget_name.c_str());
  Status status = read_text_file((base / budget_name).string(), budget_name, text);
  if (status.ok()) status = parse_budget_file(text, budget_name, inputs.budget);
  if (!status.ok()) return status;

  // The files of one run hold one row per output step each, with the same date stamps.
  const DatedSeries& steps = inputs.discharge;
  // The list includes the discharge itself, which agrees trivially. The counts are compared before
  // the stamps, so the same index is valid in both lists.
  for (const Dated& file : dated) {
    const DatedSeries& series = *file.series;
    if (series.stamps.size() != steps.stamps.size()) {
      return Status::failure(series.name + ": holds " + std::to_string(series.stamps.size()) +
                             " steps, but discharge.txt holds " +
                             std::to_string(steps.stamps.size()) +
                             ": the report files are not from one run");
    }
    for (std::size_t i = 0; i < series.stamps.size(); ++i) {
      if (!same_stamp(series.stamps[i], steps.stamps[i])) {
        return Status::failure(at_line(series.name, i + 2) + "date " +
                               stamp_text(series.stamps[i]) + " differs from discharge.txt's " +
                               stamp_text(steps.stamps[i]) +
                               ": the report files are not from one run");
      }
    }
  }
  // The parsed budget holds no dates, so the number of rows is the one thing that can be compared.
  if (inputs.budget.rows != steps.stamps.size()) {
    return Status::failure("budget.txt: holds " + std::to_string(inputs.budget.rows) +
                           " budget rows, but discharge.txt holds " +
                           std::to_string(steps.stamps.size()) +
                           " steps: the report files are not from one run");
  }

  // Without an obs file the run had no observations; any other failure to read it is an error.
  inputs.obs = Observations{};
  const std::string obs_path = (base / kObservationFile).string();
  if (absent(kObservationFile)) return Status();
  status = read_text_file(obs_path, kObservationFile, text);
  if (!status.ok()) return status;
  parse_observations(text, inputs.obs);
  return Status();
}

}  // namespace basinpost::report
