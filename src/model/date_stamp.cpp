#include "model/date_stamp.hpp"

#include "textio/fixed_format.hpp"
#include "textio/number_scanner.hpp"

namespace basinpost {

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

}  // namespace basinpost
