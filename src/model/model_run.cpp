/*
 * Converts between calendar dates and day counts since 1970-01-01, and between calendar times and
 * their text. Both conversions number the days from 1 March inside 400-year eras of 146097 days,
 * so each undoes the other, for negative years too. The parsers collect fields with small cursor
 * helpers, then check the date against a month length that is itself the difference of two day
 * counts, and write their result only once everything has passed.
 */
#include "model/model_run.hpp"

#include "textio/fixed_format.hpp"
#include "textio/number_scanner.hpp"

namespace basinpost {

std::string project_file_name(const std::string& project, std::string_view suffix) {
  std::string name = project;
  name.append(suffix);
  return name;
}

std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day) {
  // Years counted from March, so that the leap day ends the year.
  year -= month <= 2 ? 1 : 0;
  // Rounding down keeps yoe in 0 to 399 for negative years too: year -1 gives era -1 and yoe 399.
  const std::int64_t era = floor_div(year, 400);
  const std::int64_t yoe = year - era * 400;
  // The fraction 153/5 spreads the 31 and 30 day months counted from March: 1 March gives 0 and 1
  // January gives 306. So 1970-01-01 has era 4, yoe 369 and doe 135080, and the result is 584388 +
  // 135080 - 719468 = 0.
  const std::int64_t doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

CalendarTime civil_from_days(std::int64_t days) {
  const std::int64_t z = days + 719468;
  const std::int64_t era = floor_div(z, 146097);
  const std::int64_t doe = z - era * 146097;
  // The terms take out the leap days before the division by 365. On an era's last day, doe 146096,
  // this is (146096 - 100 + 4 - 1) / 365 = 399; without the last term it would be 400, a year too
  // far.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  CalendarTime date;
  date.day = doy - (153 * mp + 2) / 5 + 1;
  date.month = mp < 10 ? mp + 3 : mp - 9;
  // January and February close a year that began the March before, so they get the 1 back.
  date.year = yoe + era * 400 + (date.month <= 2 ? 1 : 0);
  return date;
}

double stamp_days(const CalendarTime& stamp) {
  return static_cast<double>(days_from_civil(stamp.year, stamp.month, stamp.day)) +
         static_cast<double>(stamp.hour * 60 + stamp.minute) / 1440.0;
}

std::int64_t days_in_month(std::int64_t year, std::int64_t month) {
  const std::int64_t next_year = month == 12 ? year + 1 : year;
  const std::int64_t next_month = month == 12 ? 1 : month + 1;
  return days_from_civil(next_year, next_month, 1) - days_from_civil(year, month, 1);
}

namespace {

char* format_day(char* out, const CalendarTime& stamp) {
  out = format_int(out, stamp.year, 4);
  *out++ = '/';
  out = format_int(out, stamp.month, 2);
  *out++ = '/';
  return format_int(out, stamp.day, 2);
}

// Reads `min_width` to `max_width` decimal digits at `p` into `value`, advancing `p`.
bool take_digits(std::string_view text, std::size_t& p, std::size_t min_width,
                 std::size_t max_width, std::int64_t& value) {
  value = 0;
  std::size_t taken = 0;
  while (p < text.size() && taken < max_width && is_digit(text[p])) {
    value = value * 10 + (text[p] - '0');
    ++p;
    ++taken;
  }
  return taken >= min_width;
}

bool take_char(std::string_view text, std::size_t& p, char c) {
  if (p >= text.size() || text[p] != c) return false;
  ++p;
  return true;
}

bool is_calendar_day(std::int64_t year, std::int64_t month, std::int64_t day) {
  // The month must pass first, since days_in_month has a meaning only for 1 to 12.
  return month >= 1 && month <= 12 && day >= 1 && day <= days_in_month(year, month);
}

}  // namespace

char* format_stamp(char* out, const CalendarTime& stamp) {
  out = format_day(out, stamp);
  *out++ = ' ';
  out = format_int(out, stamp.hour, 2);
  *out++ = ':';
  return format_int(out, stamp.minute, 2);
}

std::string stamp_text(const CalendarTime& stamp) {
  char text[kStampTextMax];
  return std::string(text, format_stamp(text, stamp));
}

std::string day_text(const CalendarTime& day) {
  char text[kStampTextMax];
  return std::string(text, format_day(text, day));
}

bool parse_stamp(std::string_view text, CalendarTime& stamp) {
  std::size_t p = 0;
  const bool negative = take_char(text, p, '-');
  CalendarTime t;
  if (!take_digits(text, p, 1, 9, t.year)) return false;
  if (negative) t.year = -t.year;
  if (!take_char(text, p, '/') || !take_digits(text, p, 2, 2, t.month) ||
      !take_char(text, p, '/') || !take_digits(text, p, 2, 2, t.day) || !take_char(text, p, ' ') ||
      !take_digits(text, p, 2, 2, t.hour) || !take_char(text, p, ':') ||
      !take_digits(text, p, 2, 2, t.minute) || p != text.size()) {
    return false;
  }
  if (!is_calendar_day(t.year, t.month, t.day) || t.hour > 23 || t.minute > 59) return false;
  stamp = t;
  return true;
}

// Unlike parse_stamp, takes no minus sign, and leaves hour and minute at 0 in the result.
bool parse_day(std::string_view text, CalendarTime& day) {
  std::size_t p = 0;
  CalendarTime t;
  if (!take_digits(text, p, 1, 9, t.year) || !take_char(text, p, '/') ||
      !take_digits(text, p, 1, 2, t.month) || !take_char(text, p, '/') ||
      !take_digits(text, p, 1, 2, t.day) || p != text.size()) {
    return false;
  }
  if (!is_calendar_day(t.year, t.month, t.day)) return false;
  day = t;
  return true;
}

bool same_stamp(const CalendarTime& a, const CalendarTime& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
         a.minute == b.minute;
}

}  // namespace basinpost
