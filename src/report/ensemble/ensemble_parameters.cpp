/*
 * Reads a CSV table of parameter values, one row per model run, and attaches each row's values to
 * the run it names. Reading comes first: it checks the header, turns every later line that is not
 * blank into a row, and stops at the first fault. Joining then pairs rows with runs by directory
 * identity or by directory name, and records a problem on a run that gets no row or several. Rows
 * that no run took become one warning. A separate test tells whether a set of values is positive
 * and wide in range.
 */
#include "report/ensemble/ensemble_parameters.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <utility>

#include "report/inputs/report_inputs.hpp"
#include "textio/text_cursors.hpp"

namespace basinpost::report {

namespace fs = std::filesystem;

namespace {

// The result is a view into the caller's text, so it must not outlive that text. Text that is all
// white space gives an empty view.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_space(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && is_space(text.back()))
    text.remove_suffix(1);
  return text;
}

bool is_blank(std::string_view line) {
  return trimmed(line).empty();
}

// Splits one line of CSV into its fields, each without the white space around it: commas
// separate them, and a field in double quotes may hold commas and doubled quotes. False when a
// quote does not close on the line, or text follows a closing quote.
bool split_csv(std::string_view line, std::vector<std::string>& fields) {
  fields.clear();
  std::size_t pos = 0;
  while (true) {
    while (pos < line.size() && is_space(line[pos]) && line[pos] != ',')
      ++pos;
    std::string field;
    if (pos < line.size() && line[pos] == '"') {
      ++pos;
      while (true) {
        if (pos >= line.size()) return false;
        if (line[pos] == '"') {
          // A doubled quote stands for one quote inside the field, so "a""b" gives a"b; a single
          // one ends the field. White space inside the quotes is kept, unlike that of an unquoted
          // field.
          if (pos + 1 < line.size() && line[pos + 1] == '"') {
            field += '"';
            pos += 2;
            continue;
          }
          ++pos;
          break;
        }
        field += line[pos++];
      }
      while (pos < line.size() && is_space(line[pos]))
        ++pos;
      if (pos < line.size() && line[pos] != ',') return false;
    } else {
      const std::size_t comma = std::min(line.find(',', pos), line.size());
      field = std::string(trimmed(line.substr(pos, comma - pos)));
      pos = comma;
    }
    fields.push_back(std::move(field));
    // The end is tested only after a field is stored, so a comma at the end of the line yields one
    // more, empty field: "a," gives "a" and "".
    if (pos >= line.size()) return true;
    ++pos;  // the comma
  }
}

// A field as a value: a number, or NaN for an empty field, nan or NA.
bool parameter_value(const std::string& field, double& value) {
  if (field.empty() || field == "NA" || field == "nan" || field == "NaN") {
    value = NAN;
    return true;
  }
  return field_real(field, value);
}

// The last part of a path, without the slashes after it: "runs/run001/" gives "run001".
std::string last_part(std::string path) {
  // The size test keeps a lone "/" from being stripped to nothing; its last part is then the empty
  // string.
  while (path.size() > 1 && path.back() == '/')
    path.pop_back();
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string lines_text(const SampledParameters& table, const std::vector<std::size_t>& rows) {
  std::string text = "lines ";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) text += i + 1 == rows.size() ? " and " : ", ";
    text += std::to_string(table.rows[rows[i]].line);
  }
  return text;
}

}  // namespace

// Starts from an empty table, so nothing of an earlier read survives; after a failure the table
// may be partly filled. A header with no rows under it is accepted.
Status read_sampled_parameters(const std::string& path, const std::string& label,
                               const std::vector<std::string_view>& reserved,
                               SampledParameters& table) {
  table = SampledParameters{};
  table.label = label;
  table.folder = fs::path(path).parent_path().string();
  std::string text;
  if (Status s = read_text_file(path, label, text); !s.ok()) return s;
  std::string_view rest(text);
  // Left in place, the mark would become part of the first column's name, and a first column run
  // would not be recognised.
  if (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);  // a byte-order mark
  LineCursor lines{rest};
  std::string_view line;
  bool found = false;
  while (!found && lines.next(line))
    found = !is_blank(line);
  if (!found) return Status::failure(label + ": empty; expected a header line with a column run");
  std::vector<std::string> header;
  if (!split_csv(line, header))
    return Status::failure(at_line(label, lines.number) +
                           "expected a header line with a column run");
  // The header's size is no valid column index, so it marks that run has not been found yet.
  std::size_t run_column = header.size();
  for (std::size_t c = 0; c < header.size(); ++c) {
    const std::string& name = header[c];
    if (name.empty())
      return Status::failure(at_line(label, lines.number) + "column " + std::to_string(c + 1) +
                             " has no name");
    // This comes before the test for run, so a second run column is refused too.
    if (std::count(header.begin(), header.end(), name) > 1)
      return Status::failure(at_line(label, lines.number) + "the column " + report::quoted(name) +
                             " is named twice");
    if (name == "run") {
      run_column = c;
      continue;
    }
    if (std::find(reserved.begin(), reserved.end(), name) != reserved.end())
      return Status::failure(at_line(label, lines.number) + "the column " + report::quoted(name) +
                             " has the name of a column of the ensemble's table");
    table.names.push_back(name);
  }
  if (run_column == header.size())
    return Status::failure(at_line(label, lines.number) + "there is no column run");
  if (table.names.empty())
    return Status::failure(at_line(label, lines.number) + "there is no column besides run");

  std::vector<std::string> fields;
  while (lines.next(line)) {
    if (is_blank(line)) continue;
    const std::string where = at_line(label, lines.number);
    if (!split_csv(line, fields)) return Status::failure(where + "a quote that does not close");
    if (fields.size() != header.size()) {
      return Status::failure(where + std::to_string(fields.size()) +
                             " fields, but the header has " + std::to_string(header.size()));
    }
    SampledParameters::Row row;
    row.line = lines.number;
    row.run = fields[run_column];
    if (row.run.empty()) return Status::failure(where + "the column run is empty");
    for (std::size_t c = 0; c < fields.size(); ++c) {
      if (c == run_column) continue;
      double value = NAN;
      if (!parameter_value(fields[c], value)) {
        return Status::failure(where + "column " + header[c] + ": " + report::quoted(fields[c]) +
                               " is not a number");
      }
      // Values go in by column order with run skipped, just as the names did, so values[i] belongs
      // to names[i] in every row.
      row.values.push_back(value);
    }
    table.rows.push_back(std::move(row));
  }
  return Status();
}

// Changes only runs that have no problem yet: each ends with either the values of its single row
// or a problem that says why not.
void join_sampled_parameters(const SampledParameters& table, std::vector<EnsembleRun>& runs,
                             std::vector<Warning>& warnings) {
  // The rows whose entry is a directory, by its identity; every row by its entry's last part.
  std::map<std::pair<dev_t, ino_t>, std::vector<std::size_t>> by_id;
  std::map<std::string, std::vector<std::size_t>> by_name;
  for (std::size_t r = 0; r < table.rows.size(); ++r) {
    const std::string& entry = table.rows[r].run;
    // A relative entry is taken from the table's own folder, not from the working directory,
    // unless the table's path has no folder part.
    const fs::path path = fs::path(entry).is_absolute() || table.folder.empty()
                              ? fs::path(entry)
                              : fs::path(table.folder) / entry;
    struct stat info {};
    // stat follows symbolic links, so different spellings of a path, or a link to it, lead to the
    // same device and inode. A row goes into just one of the two maps: by name only when its entry
    // is not found as a directory.
    if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
      by_id[{info.st_dev, info.st_ino}].push_back(r);
    } else {
      by_name[last_part(entry)].push_back(r);
    }
  }
  // Counted before the loop below sets any problem, so when two runs share a name, refusing the
  // first does not make the name look unique for the second.
  std::map<std::string, std::size_t> runs_named;
  for (const EnsembleRun& run : runs) {
    if (run.problem.ok()) ++runs_named[last_part(run.dir)];
  }
  std::vector<bool> used(table.rows.size(), false);
  for (EnsembleRun& run : runs) {
    if (!run.problem.ok()) continue;
    std::vector<std::size_t> rows;
    if (const auto it = by_id.find({run.dir_id.device, run.dir_id.inode}); it != by_id.end())
      rows = it->second;
    const std::string name = last_part(run.dir);
    if (const auto it = by_name.find(name); it != by_name.end()) {
      if (runs_named[name] > 1) {
        const SampledParameters::Row& row = table.rows[it->second.front()];
        run.problem = Status::failure(
            "--parameters " + table.label + ": the row " + report::quoted(row.run) + " (line " +
            std::to_string(row.line) + ") fits more than one run directory named " + name);
        continue;
      }
      // No row is in both maps, so joining the two lists repeats none. Sorting puts them back in
      // file order for the message.
      rows.insert(rows.end(), it->second.begin(), it->second.end());
      std::sort(rows.begin(), rows.end());
    }
    // Rows are marked even when several name the run, so that they are not also reported as naming
    // no run.
    for (std::size_t r : rows)
      used[r] = true;
    if (rows.empty()) {
      run.problem = Status::failure("--parameters " + table.label + ": no row names it");
    } else if (rows.size() > 1) {
      run.problem = Status::failure("--parameters " + table.label + ": " + lines_text(table, rows) +
                                    " name it");
    } else {
      run.parameters = table.rows[rows.front()].values;
    }
  }
  std::size_t unused = 0;
  std::size_t first = 0;
  // Going backwards leaves the lowest unused index in first: with rows 1 and 3 unused, it is set
  // to 3 and then to 1.
  for (std::size_t r = table.rows.size(); r-- > 0;) {
    if (used[r]) continue;
    ++unused;
    first = r;
  }
  if (unused > 0) {
    warnings.push_back(
        Warning{"warning: --parameters " + table.label + ": " + std::to_string(unused) +
                (unused == 1 ? " row names" : " rows name") + " no run of the ensemble (line " +
                std::to_string(table.rows[first].line) + ": " +
                report::quoted(table.rows[first].run) + ")"});
  }
}

// True when the largest finite value is more than 100 times the smallest: 1 and 101 pass, 1 and
// 100 do not. One finite value of zero or less makes it false, as it has no logarithm.
bool spans_decades(const std::vector<double>& values) {
  double lo = INFINITY;
  double hi = -INFINITY;
  for (double v : values) {
    if (!std::isfinite(v)) continue;
    if (v <= 0.0) return false;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  // With no finite value lo stays above hi, and the first test gives false.
  return lo <= hi && hi > 100.0 * lo;
}

}  // namespace basinpost::report
