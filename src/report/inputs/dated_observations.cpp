#include "report/inputs/dated_observations.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>

#include "model/calendar.hpp"
#include "model/date_stamp.hpp"
#include "textio/number_scanner.hpp"
#include "textio/text_cursors.hpp"

namespace basinpost::report {

namespace {

// The date-only layouts come first: a date field is tried against them before a field of the
// time of day is joined to it.
constexpr std::string_view kLayoutTable[] = {
    "YYYY-MM-DD",          "YYYY/MM/DD",       "DD.MM.YYYY",          "YYYY-MM-DDThh:mm",
    "YYYY-MM-DDThh:mm:ss", "YYYY-MM-DD hh:mm", "YYYY-MM-DD hh:mm:ss", "YYYY/MM/DD hh:mm",
    "YYYY/MM/DD hh:mm:ss", "DD.MM.YYYY hh:mm", "DD.MM.YYYY hh:mm:ss",
};

// The layouts of a time of day standing in a field of its own, after a date-only field.
constexpr std::string_view kTimeOfDay[] = {"hh:mm", "hh:mm:ss"};

std::int64_t stamp_seconds(const CalendarTime& t) {
  return days_from_civil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60;
}

std::string seconds_text(std::int64_t seconds) {
  const std::int64_t day = floor_div(seconds, 86400);
  const std::int64_t in_day = seconds - day * 86400;
  CalendarTime t = civil_from_days(day);
  t.hour = in_day / 3600;
  t.minute = in_day / 60 % 60;
  std::string text = stamp_text(t);
  if (in_day % 60 != 0) {
    char s[8];
    std::snprintf(s, sizeof s, ":%02lld", static_cast<long long>(in_day % 60));
    text += s;
  }
  return text;
}

bool has_time_of_day(std::string_view layout) {
  return layout.find('h') != std::string_view::npos;
}

// The seconds of a time of day written as `layout` (one of kTimeOfDay).
bool parse_time_of_day(std::string_view text, std::string_view layout, std::int64_t& seconds) {
  // A time of day is a date of 1970-01-01 with that time.
  const std::string joined = "1970-01-01 " + std::string(text);
  return parse_dated_time(joined, "YYYY-MM-DD " + std::string(layout), seconds);
}

std::string_view trimmed(std::string_view field) {
  while (!field.empty() && is_space(field.front()))
    field.remove_prefix(1);
  while (!field.empty() && is_space(field.back()))
    field.remove_suffix(1);
  // A quoted field stands without its quotes.
  if (field.size() >= 2 && field.front() == '"' && field.back() == '"')
    field = field.substr(1, field.size() - 2);
  return field;
}

// The fields of one line: split at `separator`, or at runs of blanks for ' '; each trimmed.
std::vector<std::string_view> split_fields(std::string_view line, char separator) {
  std::vector<std::string_view> fields;
  if (separator == ' ') {
    std::size_t p = 0;
    while (true) {
      while (p < line.size() && is_space(line[p]))
        ++p;
      if (p >= line.size()) break;
      const std::size_t start = p;
      while (p < line.size() && !is_space(line[p]))
        ++p;
      fields.push_back(line.substr(start, p - start));
    }
    return fields;
  }
  FieldCursor cursor{line, separator};
  std::string_view field;
  while (cursor.next(field))
    fields.push_back(trimmed(field));
  return fields;
}

bool is_comment_or_blank(std::string_view line) {
  const std::string_view t = trimmed(line);
  return t.empty() || t.front() == '#';
}

bool same_word(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// What a value field holds.
enum class Reading { value, none, bad };

Reading read_value(std::string_view field, char separator, double no_value, double& value) {
  if (field.empty() || same_word(field, "NA") || same_word(field, "nan")) return Reading::none;
  std::string text(field);
  // Beside semicolons, a decimal comma.
  if (separator == ';') std::replace(text.begin(), text.end(), ',', '.');
  if (!field_real(text, value)) return Reading::bad;
  if (!std::isfinite(value) || value == no_value) return Reading::none;
  return Reading::value;
}

// The layout of the date in `fields` (the first field, or the first two when the second holds
// the time of day) and its time; false when none reads it.
bool find_date(const std::vector<std::string_view>& fields, std::string_view& layout,
               std::size_t& date_fields, std::int64_t& seconds) {
  if (fields.empty()) return false;
  for (std::string_view candidate : kDateLayouts) {
    if (!parse_dated_time(fields[0], candidate, seconds)) continue;
    layout = candidate;
    date_fields = 1;
    if (has_time_of_day(candidate) || fields.size() < 2) return true;
    for (std::string_view time : kTimeOfDay) {
      std::int64_t in_day = 0;
      if (parse_time_of_day(fields[1], time, in_day)) {
        seconds += in_day;
        date_fields = 2;
        return true;
      }
    }
    return true;
  }
  return false;
}

// The time of the date in `fields` as the table's layout reads it.
bool read_date(const DatedTable& table, const std::vector<std::string_view>& fields,
               std::int64_t& seconds) {
  if (fields.size() < table.date_fields) return false;
  if (!parse_dated_time(fields[0], table.layout, seconds)) return false;
  if (table.date_fields == 1) return true;
  for (std::string_view time : kTimeOfDay) {
    std::int64_t in_day = 0;
    if (parse_time_of_day(fields[1], time, in_day)) {
      seconds += in_day;
      return true;
    }
  }
  return false;
}

std::string layouts_text() {
  std::string text;
  for (std::string_view layout : kDateLayouts)
    text.append(text.empty() ? "" : ", ").append(layout);
  return text;
}

// The heading or number of the value column of `table`, from `column` and the header `names`.
Status choose_value_field(const ValueColumn& column, const std::vector<std::string_view>& names,
                          std::size_t header_line, DatedTable& table) {
  const std::string where = table.name + ": ";
  if (column.column.empty()) {
    table.value_field = table.date_fields + 1;
  } else if (std::all_of(column.column.begin(), column.column.end(), is_digit) &&
             column.column.size() < 10) {
    table.value_field = std::stoul(column.column);
    if (table.value_field <= table.date_fields) {
      return Status::failure(where + "column " + column.column + " holds the date, not values");
    }
  } else {
    if (!table.header) {
      return Status::failure(where + "the column \"" + column.column +
                             "\" is asked for by name, but the file has no header line");
    }
    // The heading as written, else in any case.
    for (int pass = 0; pass < 2 && table.value_field == 0; ++pass) {
      for (std::size_t f = 0; f < names.size(); ++f) {
        if (pass == 0 ? names[f] == column.column : same_word(names[f], column.column)) {
          table.value_field = f + 1;
          break;
        }
      }
    }
    if (table.value_field == 0) {
      std::string headings;
      for (std::string_view n : names)
        headings.append(headings.empty() ? "" : ", ").append(quoted(n));
      return Status::failure(at_line(table.name, header_line) + "no column \"" + column.column +
                             "\" among the headings " + headings);
    }
  }
  if (table.header && table.value_field > names.size()) {
    return Status::failure(at_line(table.name, header_line) + "the header line has " +
                           std::to_string(names.size()) + " fields, so there is no column " +
                           std::to_string(table.value_field));
  }
  if (table.header) table.heading = std::string(names[table.value_field - 1]);
  return Status();
}

}  // namespace

constinit const std::span<const std::string_view> kDateLayouts{kLayoutTable};

bool parse_dated_time(std::string_view text, std::string_view layout, std::int64_t& seconds) {
  std::int64_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  std::size_t p = 0;
  for (std::size_t k = 0; k < layout.size();) {
    const char c = layout[k];
    std::size_t run = 1;
    while (k + run < layout.size() && layout[k + run] == c)
      ++run;
    std::int64_t* target = c == 'Y'   ? &year
                           : c == 'M' ? &month
                           : c == 'D' ? &day
                           : c == 'h' ? &hour
                           : c == 'm' ? &minute
                           : c == 's' ? &second
                                      : nullptr;
    if (target == nullptr) {
      // A separator stands as it is written.
      for (std::size_t r = 0; r < run; ++r, ++p) {
        if (p >= text.size() || text[p] != c) return false;
      }
      k += run;
      continue;
    }
    // Years, minutes and seconds with all their digits; month, day and hour with one or two.
    const std::size_t least = c == 'M' || c == 'D' || c == 'h' ? 1 : run;
    std::size_t taken = 0;
    *target = 0;
    while (p < text.size() && taken < run && is_digit(text[p])) {
      *target = *target * 10 + (text[p] - '0');
      ++p;
      ++taken;
    }
    if (taken < least) return false;
    k += run;
  }
  if (p != text.size()) return false;
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 ||
      minute > 59 || second > 59)
    return false;
  seconds = days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  return true;
}

Status parse_dated_table(std::string_view text, const std::string& name, const ValueColumn& column,
                         DatedTable& table) {
  table = DatedTable{};
  table.name = name;
  // A spreadsheet's export may begin with the byte order mark of UTF-8.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  LineCursor lines{text};
  std::string_view line;
  // The first line that is neither blank nor a comment sets the separator, and is the header
  // when it does not begin with a date.
  bool first = true;
  std::vector<std::string_view> names;
  std::size_t header_line = 0;
  while (lines.next(line)) {
    if (is_comment_or_blank(line)) continue;
    if (first) {
      first = false;
      // Semicolons first: beside them a comma is a decimal comma.
      table.separator = line.find(';') != std::string_view::npos    ? ';'
                        : line.find(',') != std::string_view::npos  ? ','
                        : line.find('\t') != std::string_view::npos ? '\t'
                                                                    : ' ';
      std::vector<std::string_view> fields = split_fields(line, table.separator);
      // Headings are words; a first field that begins with a digit is meant as a date.
      if (!fields.empty() && !fields[0].empty() && !is_digit(fields[0][0])) {
        table.header = true;
        names = std::move(fields);
        header_line = lines.number;
        continue;
      }
      // Without a header, the layout of the first row's date decides.
    }
    const std::vector<std::string_view> fields = split_fields(line, table.separator);
    if (table.value_field == 0) {
      std::int64_t seconds = 0;
      if (!find_date(fields, table.layout, table.date_fields, seconds)) {
        return Status::failure(at_line(name, lines.number) +
                               quoted(fields.empty() ? std::string_view() : fields[0]) +
                               " is not a date of the layouts " + layouts_text());
      }
      if (Status s = choose_value_field(column, names, header_line, table); !s.ok()) return s;
    }
    DatedValue row;
    row.line = lines.number;
    if (!read_date(table, fields, row.seconds)) {
      return Status::failure(at_line(name, lines.number) +
                             quoted(fields.empty() ? std::string_view() : fields[0]) +
                             " is not a date of the layout " + std::string(table.layout) +
                             (table.date_fields == 2 ? " with the time of day beside it" : "") +
                             ", as the first row's");
    }
    // A row that ends before the value column has no value there.
    const std::string_view field =
        table.value_field <= fields.size() ? fields[table.value_field - 1] : std::string_view();
    switch (read_value(field, table.separator, column.no_value, row.value)) {
      case Reading::value:
        break;
      case Reading::none:
        row.value = NAN;
        ++table.without_value;
        break;
      case Reading::bad:
        return Status::failure(at_line(name, lines.number) + "field " +
                               std::to_string(table.value_field) + ": " + quoted(field) +
                               " is not a number (no value is written empty, NA or nan)");
    }
    table.rows.push_back(row);
  }
  if (table.rows.empty()) {
    return Status::failure(name + ": holds no dated observation" +
                           (table.header ? " after its header line" : ""));
  }
  std::stable_sort(table.rows.begin(), table.rows.end(),
                   [](const DatedValue& a, const DatedValue& b) { return a.seconds < b.seconds; });
  for (std::size_t i = 1; i < table.rows.size(); ++i) {
    const DatedValue& a = table.rows[i - 1];
    const DatedValue& b = table.rows[i];
    if (a.seconds == b.seconds) {
      return Status::failure(at_line(name, std::max(a.line, b.line)) + seconds_text(a.seconds) +
                             " is given twice (also on line " +
                             std::to_string(std::min(a.line, b.line)) + ")");
    }
  }
  return Status();
}

Status read_dated_table(const std::string& path, const std::string& name, const ValueColumn& column,
                        DatedTable& table) {
  std::string text;
  if (Status s = read_text_file(path, name, text); !s.ok()) return s;
  return parse_dated_table(text, name, column, table);
}

std::string duration_text(double days) {
  if (!std::isfinite(days)) return "unknown";
  const double minutes = days * 1440.0;
  const auto whole = static_cast<long long>(std::llround(minutes));
  char text[64];
  if (std::fabs(minutes - static_cast<double>(whole)) > 1e-6) {
    std::snprintf(text, sizeof text, "%.3f minutes", minutes);
  } else if (whole % 1440 == 0) {
    std::snprintf(text, sizeof text, "%lld day%s", whole / 1440, whole == 1440 ? "" : "s");
  } else if (whole % 60 == 0) {
    std::snprintf(text, sizeof text, "%lld hour%s", whole / 60, whole == 60 ? "" : "s");
  } else {
    std::snprintf(text, sizeof text, "%lld minute%s", whole, whole == 1 ? "" : "s");
  }
  return text;
}

Status place_dated_table(const DatedTable& table, const std::vector<StepRecord>& steps,
                         double step_days, bool by_period, Observations& obs,
                         DatedPlacement& placement) {
  placement = DatedPlacement{};
  placement.rows = table.rows.size();
  obs = Observations{};
  obs.given = true;
  // How often the rows come: the shortest gap between two; a single row of dates without a time
  // of day stands for a day.
  double spacing = NAN;
  for (std::size_t i = 1; i < table.rows.size(); ++i) {
    const double gap =
        static_cast<double>(table.rows[i].seconds - table.rows[i - 1].seconds) / 86400.0;
    if (!(gap >= spacing)) spacing = gap;
  }
  if (std::isnan(spacing) && !has_time_of_day(table.layout)) spacing = 1.0;
  obs.spacing_days = std::isnan(spacing) ? step_days : spacing;

  std::unordered_map<std::int64_t, std::size_t> step_at;
  std::int64_t first = 0, last = 0;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const std::int64_t t = stamp_seconds(steps[i].stamp);
    step_at.emplace(t, i);
    first = i == 0 ? t : std::min(first, t);
    last = i == 0 ? t : std::max(last, t);
  }
  // Observations that come less often than the steps are means over periods, not values of
  // steps: pairing them with single steps would score each against one step of its period.
  const double minute = 1.0 / 1440.0;
  const bool coarse = std::isfinite(step_days) && obs.spacing_days > step_days + 0.5 * minute;
  if (coarse && !by_period) {
    return Status::failure(table.name + ": the observations come every " +
                           duration_text(obs.spacing_days) + ", the output steps every " +
                           duration_text(step_days) +
                           ": give --score-at day, month or year to score means over periods");
  }
  bool all_on_steps = true;
  std::vector<double> values(steps.size(), NAN);
  for (const DatedValue& row : table.rows) {
    if (steps.empty() || row.seconds < first) {
      ++placement.before;
      continue;
    }
    if (row.seconds > last) {
      ++placement.after;
      continue;
    }
    ++placement.in_run;
    obs.dated_times.push_back(static_cast<double>(row.seconds) / 86400.0);
    obs.dated_values.push_back(row.value);
    const auto at = step_at.find(row.seconds);
    if (at == step_at.end()) {
      if (!by_period) {
        return Status::failure(at_line(table.name, row.line) + seconds_text(row.seconds) +
                               " is not the date stamp of an output step (they come every " +
                               duration_text(step_days) + " from " +
                               stamp_text(steps.front().stamp) +
                               "); only scores over periods (--score-at) take such times");
      }
      all_on_steps = false;
      continue;
    }
    values[at->second] = row.value;
  }
  // Observations on the steps are the steps' own; others stand only for their periods.
  if (all_on_steps && !coarse) obs.values = std::move(values);
  return Status();
}

}  // namespace basinpost::report
