/*
 * Loads the text files of a finished run into one ReportInputs and refuses a set that does not fit
 * together. read_report_inputs drives the work: each dated file is read whole and parsed onto the
 * same vector of steps, the first file creating the steps and the later ones filling further
 * fields. The budget file follows, then the cross-checks of row counts and date stamps, and last
 * the optional observations. The dated parser only notes a differing stamp, and the driver turns
 * it into an error once the dated files and the budget have been parsed.
 */
#include "report/inputs/report_inputs.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <span>

#include "textio/input_file.hpp"
#include "textio/number_scanner.hpp"
#include "textio/text_cursors.hpp"
#include "textio/text_reader.hpp"

namespace basinpost::report {

namespace {

// An empty line counts as blank too, since the loop then finds nothing to object to.
bool is_blank(std::string_view line) {
  for (char c : line) {
    if (!is_space(c)) return false;
  }
  return true;
}

// A small count in words, as the messages write it ("six"); a larger one in digits.
std::string count_in_words(std::size_t count) {
  constexpr const char* kWords[] = {"no",  "one",   "two",   "three", "four", "five",
                                    "six", "seven", "eight", "nine",  "ten"};
  // The count is the index, so words reach 10 ("ten") and 11 comes out as digits.
  return count < std::size(kWords) ? kWords[count] : std::to_string(count);
}

}  // namespace

std::string quoted(std::string_view field) {
  std::string text = "\"";
  text.append(field.substr(0, 40));
  // A field of exactly 40 characters is shown whole; the dots appear from 41 on.
  if (field.size() > 40) text += "...";
  text += '"';
  return text;
}

std::string at_line(const std::string& name, std::size_t line) {
  return name + ": line " + std::to_string(line) + ": ";
}

std::string in_dir(const std::string& dir, const std::string& name) {
  // The test for "." keeps a plain name free of a "./" prefix in messages and paths.
  if (dir == "." || std::filesystem::path(name).is_absolute()) return name;
  return (std::filesystem::path(dir) / name).string();
}

std::vector<std::string_view> report_input_names() {
  std::vector<std::string_view> names;
  // Walks the same kDatedInputs as read_report_inputs, so a dated file added to that list is named
  // here as well.
  for (const ReportSlot slot : kDatedInputs)
    names.push_back(kReportTables[slot].name);
  names.push_back(output_name(RunOutput::budget));
  names.push_back(kObservationFile);
  return names;
}

Status read_text_file(const std::string& path, const std::string& name, std::string& text) {
  text.clear();
  int fd = -1;
  if (Status status = open_regular_file(path, fd, name); !status.ok()) return status;
  const FileHandle input(fd);
  return read_open_file(input.get(), name, text);
}

Status read_open_file(int fd, const std::string& name, std::string& text) {
  // Read straight into room of the file's size (one byte more, to see its end at once); a file
  // longer than the limit stops the report.
  struct stat info {};
  // This size serves when fstat fails or reports 0 bytes; the loop below grows it as needed.
  std::size_t room = kSmallFileChunk;
  if (::fstat(fd, &info) == 0 && info.st_size > 0)
    room = std::min<std::size_t>(static_cast<std::size_t>(info.st_size), kInputLimit) + 1;
  text.resize(room);
  std::size_t got = 0;
  while (true) {
    // Doubling stops at one byte over the limit, enough to tell a file that is too long from one
    // that just fits. A buffer filled to that cap has already failed the limit check below, so the
    // read never gets a length of 0, whose result would look like the end of the file.
    if (got == text.size()) text.resize(std::min(text.size() * 2, kInputLimit + 1));
    const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
      if (got > kInputLimit) {
        text.clear();
        return Status::failure(name + ": longer than " + std::to_string(kInputLimit >> 20) +
                               " MiB, the most that basinpost-report reads of one file");
      }
    } else if (n == 0) {
      // Cuts off the spare room. For a file of 100 bytes the buffer has 101: one read may bring
      // all 100, the next finds the end in the spare byte, and the text shrinks to 100.
      text.resize(got);
      return Status();
    } else if (errno != EINTR) {
      text.clear();
      return system_failure(name, "read error", errno);
    }
  }
}

// Relies on the stamp being field 1: handling it first makes sure that steps[step] exists before
// the values of fields 2 and up are stored there. On failure `steps` may be left partly filled.
Status parse_dated_report(std::string_view text, const ReportTable& table,
                          std::vector<StepRecord>& steps, DatedRows& rows) {
  rows = DatedRows{};
  const std::string name(table.name);
  const std::size_t value_columns = table.columns.size();
  LineCursor lines{text};
  std::string_view line;
  if (!lines.next(line) || line != table.header) {
    return Status::failure(at_line(name, 1) + "expected the header line " +
                           std::string(table.header));
  }
  while (lines.next(line)) {
    if (is_blank(line)) {
      // Blank lines are accepted only at the end of the file; one between rows would break the
      // fixed relation between a step and its line number.
      if (lines.only_space_left()) break;
      return Status::failure(at_line(name, lines.number) + "empty line among the steps");
    }
    const std::size_t step = rows.rows++;
    FieldCursor fields{line};
    std::string_view field;
    while (fields.next(field)) {
      if (fields.number == 1) {
        CalendarTime stamp;
        if (!parse_stamp(field, stamp)) {
          return Status::failure(at_line(name, lines.number) + quoted(field) +
                                 " is not a date stamp YYYY/MM/DD hh:mm");
        }
        // Each row adds at most one step, so `step` is never beyond steps.size(). A later file
        // with more rows than the first also appends here, and read_report_inputs then rejects it
        // by its row count.
        if (step == steps.size()) {
          steps.emplace_back();
          steps.back().stamp = stamp;
        } else if (!rows.stamps_differ && !same_stamp(steps[step].stamp, stamp)) {
          // Only the first difference is kept and parsing goes on, so the caller can report an
          // unequal number of rows before a differing stamp.
          rows.stamps_differ = true;
          rows.first_differing = step;
          rows.differing_stamp = stamp;
        }
      } else if (fields.number <= value_columns + 1) {
        double value = 0.0;
        if (!field_real(field, value)) {
          return Status::failure(at_line(name, lines.number) + "field " +
                                 std::to_string(fields.number) + ": " + quoted(field) +
                                 " is not a number");
        }
        // Field 1 is the stamp, so field 2 belongs to columns[0] and field 4 to columns[2]. Fields
        // past the last column are counted but not parsed, which lets the check below report the
        // full number found.
        steps[step].*table.columns[fields.number - 2] = value;
      }
    }
    if (fields.number != value_columns + 1) {
      return Status::failure(at_line(name, lines.number) + "expected " +
                             std::to_string(value_columns + 1) + " comma-separated fields, found " +
                             std::to_string(fields.number));
    }
  }
  return Status();
}

Status parse_budget_file(std::string_view text, const std::string& name, BudgetFile& budget) {
  budget = BudgetFile{};
  // Every value is followed by a tab, so a row splits into its values and one empty field at the
  // end; a row without that last tab is taken as well.
  std::vector<std::vector<double>> rows;
  // Runs parallel to `rows`, so that the checks made after reading can still name the line of a
  // row.
  std::vector<std::size_t> line_numbers;
  LineCursor lines{text};
  std::string_view line;
  while (lines.next(line)) {
    if (is_blank(line)) {
      if (lines.only_space_left()) break;
      return Status::failure(at_line(name, lines.number) + "empty line among the budget rows");
    }
    std::vector<double> values;
    FieldCursor fields{line, '\t'};
    std::string_view field;
    while (fields.next(field)) {
      if (field.empty() && fields.ended) break;  // after the last value's tab
      double value = 0.0;
      if (!field_real(field, value)) {
        return Status::failure(at_line(name, lines.number) + "value " +
                               std::to_string(values.size() + 1) + ": " + quoted(field) +
                               " is not a number");
      }
      values.push_back(value);
    }
    rows.push_back(std::move(values));
    line_numbers.push_back(lines.number);
  }
  if (rows.empty()) return Status::failure(name + ": empty, expected at least the summary row");

  // The last row is taken as the summary whatever it holds; its length is the only test, made
  // before the budget rows are looked at.
  const std::vector<double>& summary = rows.back();
  if (summary.size() != kBudgetSummaryValues) {
    return Status::failure(at_line(name, line_numbers.back()) + "the summary row holds " +
                           std::to_string(summary.size()) + " values, expected " +
                           std::to_string(kBudgetSummaryValues));
  }
  std::copy(summary.begin(), summary.end(), budget.summary.begin());

  budget.rows = rows.size() - 1;
  // A file with the summary row alone parses well, with 0 rows and 0 outlets; read_report_inputs
  // compares that 0 with the number of steps.
  if (budget.rows == 0) return Status();
  const std::size_t width = rows.front().size();
  if (width < kBudgetBasinColumnCount) {
    return Status::failure(at_line(name, line_numbers.front()) + "a budget row holds " +
                           std::to_string(width) + " values, expected " +
                           count_in_words(kBudgetBasinColumnCount) +
                           " basin means and the outlet discharges");
  }
  // Cannot wrap below zero, because narrower rows were refused just above; a width equal to the
  // basin columns gives 0 outlets.
  budget.outlets = width - kBudgetBasinColumnCount;
  budget.outlet_totals.assign(budget.outlets, 0.0);
  budget.outlet_sums.assign(budget.rows, 0.0);
  for (std::size_t r = 0; r < budget.rows; ++r) {
    if (rows[r].size() != width) {
      return Status::failure(at_line(name, line_numbers[r]) + "holds " +
                             std::to_string(rows[r].size()) + " values, but line 1 holds " +
                             std::to_string(width));
    }
    // Adds each discharge both ways: rows with outlets (3, 4) and (5, 6) give outlet_totals 8 and
    // 10 and outlet_sums 7 and 11.
    for (std::size_t p = 0; p < budget.outlets; ++p) {
      budget.outlet_totals[p] += rows[r][kBudgetBasinColumnCount + p];
      budget.outlet_sums[r] += rows[r][kBudgetBasinColumnCount + p];
    }
  }
  return Status();
}

// Resets only the fields it fills; the unit and the dated fields of `obs` keep what they held.
void parse_observations(std::string_view text, Observations& obs) {
  obs.given = true;
  obs.values.clear();
  obs.stop_text.clear();
  TextReader reader(std::span<const char>(text.data(), text.size()));
  double value = 0.0;
  Scan result;
  while ((result = reader.read_real(value)) == Scan::ok)
    obs.values.push_back(value);
  // Set at a normal end too, so stop_text is what tells a word from the end of the text. "1.5 2 x
  // 4" gives two values and stopped_at 2, and the 4 is never read.
  obs.stopped_at = obs.values.size();
  if (result == Scan::not_a_number) obs.stop_text = reader.excerpt();
}

// Needs a non-zero `area`. A sum of 500 m³/day over 1,000,000 m² gives a depth of 0.0005 m/day.
// Steps beyond the last budget row are left as they are.
void derive_outlet_depths(const BudgetFile& budget, double area, std::vector<StepRecord>& steps) {
  for (std::size_t i = 0; i < steps.size() && i < budget.outlet_sums.size(); ++i) {
    steps[i].outlet_sum = budget.outlet_sums[i];
    steps[i].outlet_depth = budget.outlet_sums[i] / area;
  }
}

Status read_report_inputs(const std::string& dir, ReportInputs& inputs) {
  const std::filesystem::path base(dir);
  inputs = ReportInputs{};
  auto absent = [&](std::string_view name) {
    // Only ENOENT counts as absent. Any other failure, such as a denied permission, goes on to the
    // real read, whose error message then gives the reason.
    return ::access((base / name).c_str(), F_OK) != 0 && errno == ENOENT;
  };
  auto read_file = [&](std::string_view name, std::string& text) {
    if (absent(name)) {
      return Status::failure(std::string(name) +
                             ": not found; run basinpost in the model directory first");
    }
    return read_text_file((base / name).string(), std::string(name), text);
  };
  std::string text;
  std::array<DatedRows, std::size(kDatedInputs)> dated;
  for (std::size_t f = 0; f < std::size(kDatedInputs); ++f) {
    const ReportTable& table = kReportTables[kDatedInputs[f]];
    Status status = read_file(table.name, text);
    // All files share inputs.steps, so their order in kDatedInputs matters: the first one sets the
    // stamps that the rest are compared with.
    if (status.ok()) status = parse_dated_report(text, table, inputs.steps, dated[f]);
    if (!status.ok()) return status;
  }
  Status status = read_file(output_name(RunOutput::budget), text);
  if (status.ok())
    status = parse_budget_file(text, std::string(output_name(RunOutput::budget)), inputs.budget);
  if (!status.ok()) return status;

  // The files of one run hold one row per output step each, with the same date stamps.
  const std::string first(kReportTables[kDatedInputs[0]].name);
  const std::size_t step_count = dated[0].rows;
  for (std::size_t f = 0; f < std::size(kDatedInputs); ++f) {
    const std::string name(kReportTables[kDatedInputs[f]].name);
    const DatedRows& rows = dated[f];
    // Counts are compared before stamps, so a file that is too short or too long is reported as
    // such. The first file passes both checks, being the one that made the steps.
    if (rows.rows != step_count) {
      return Status::failure(name + ": holds " + std::to_string(rows.rows) + " steps, but " +
                             first + " holds " + std::to_string(step_count) +
                             ": the report files are not from one run");
    }
    if (rows.stamps_differ) {
      const std::size_t i = rows.first_differing;
      return Status::failure(at_line(name, i + 2) + "date " + stamp_text(rows.differing_stamp) +
                             " differs from " + first + "'s " + stamp_text(inputs.steps[i].stamp) +
                             ": the report files are not from one run");
    }
  }
  if (inputs.budget.rows != step_count) {
    return Status::failure(std::string(output_name(RunOutput::budget)) + ": holds " +
                           std::to_string(inputs.budget.rows) + " budget rows, but " + first +
                           " holds " + std::to_string(step_count) +
                           " steps: the report files are not from one run");
  }

  // Without an obs file the run had no observations; any other failure to read it is an error.
  if (absent(kObservationFile)) return Status();
  status = read_text_file((base / kObservationFile).string(), kObservationFile, text);
  if (!status.ok()) return status;
  parse_observations(text, inputs.obs);
  return Status();
}

}  // namespace basinpost::report
