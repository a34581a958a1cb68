#include "model/date_stamp.hpp"

#include "textio/fixed_format.hpp"
#include "textio/number_scanner.hpp"

namespace basinpost {

namespace {

// Writes the stamp's first `count` fields.
char* format_fields(char* out, const CalendarTime& stamp, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const StampField& field = kStampFields[i];
    if (field.separator != '\0') *out++ = field.separator;
    out = format_int(out, stamp.*field.value, field.width);
  }
  return out;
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

// How the fields after the year are read: with exactly their width of digits, or with one digit
// up to their width.
enum class FieldDigits { exact, up_to_width };

// Reads the stamp's first `count` fields, and nothing after them, from `text` into `t`. The year
// takes 1 to kYearDigitsMax digits, after a minus sign when `signed_year`.
bool take_fields(std::string_view text, std::size_t count, bool signed_year, FieldDigits digits,
                 CalendarTime& t) {
  std::size_t p = 0;
  const bool negative = signed_year && take_char(text, p, '-');
  for (std::size_t i = 0; i < count; ++i) {
    const StampField& field = kStampFields[i];
    if (field.separator != '\0' && !take_char(text, p, field.separator)) return false;
    const auto width = static_cast<std::size_t>(field.width);
    const std::size_t least = i == 0 || digits == FieldDigits::up_to_width ? 1 : width;
    const std::size_t most = i == 0 ? kYearDigitsMax : width;
    if (!take_digits(text, p, least, most, t.*field.value)) return false;
  }
  if (negative) t.year = -t.year;
  return p == text.size();
}

bool is_calendar_day(std::int64_t year, std::int64_t month, std::int64_t day) {
  return month >= 1 && month <= 12 && day >= 1 && day <= days_in_month(year, month);
}

}  // namespace

char* format_stamp(char* out, const CalendarTime& stamp) {
  return format_fields(out, stamp, std::size(kStampFields));
}

std::string stamp_text(const CalendarTime& stamp) {
  char text[kStampTextMax];
  return std::string(text, format_stamp(text, stamp));
}

std::string day_text(const CalendarTime& day) {
  char text[kStampTextMax];
  return std::string(text, format_fields(text, day, kDayFields));
}

bool parse_stamp(std::string_view text, CalendarTime& stamp) {
  CalendarTime t;
  if (!take_fields(text, std::size(kStampFields), true, FieldDigits::exact, t)) return false;
  if (!is_calendar_day(t.year, t.month, t.day) || t.hour > 23 || t.minute > 59) return false;
  stamp = t;
  return true;
}

bool parse_day(std::string_view text, CalendarTime& day) {
  CalendarTime t;
  if (!take_fields(text, kDayFields, false, FieldDigits::up_to_width, t)) return false;
  if (!is_calendar_day(t.year, t.month, t.day)) return false;
  day = t;
  return true;
}

}  // namespace basinpost
