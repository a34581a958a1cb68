#pragma once

// The date stamp that heads the dated report rows, "YYYY/MM/DD hh:mm". Its fields and their
// separators are defined once, in kStampFields, which both the writer and the readers follow.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "model/calendar.hpp"

namespace basinpost {

// One field of the stamp: the character written before it, the calendar field it shows, and how
// many digits it is written with, zero-filled.
struct StampField {
  char separator;  // '\0' for the first field
  std::int64_t CalendarTime::*value;
  int width;
};

// The year zero-filled to at least four digits (with a minus sign before year 0), month, day,
// hour and minute to two: "%04d/%02d/%02d %02d:%02d".
inline constexpr StampField kStampFields[] = {{'\0', &CalendarTime::year, 4},
                                              {'/', &CalendarTime::month, 2},
                                              {'/', &CalendarTime::day, 2},
                                              {' ', &CalendarTime::hour, 2},
                                              {':', &CalendarTime::minute, 2}};

// The day alone, "YYYY/MM/DD", is the stamp's first three fields.
inline constexpr std::size_t kDayFields = 3;

// The most digits a year is read with.
inline constexpr std::size_t kYearDigitsMax = 9;

// Room for the longest stamp.
inline constexpr std::size_t kStampTextMax = 96;

// Writes the stamp into `out` (kStampTextMax bytes); returns the end.
char* format_stamp(char* out, const CalendarTime& stamp);
// The stamp as text, and its day alone.
std::string stamp_text(const CalendarTime& stamp);
std::string day_text(const CalendarTime& day);

// Parses a date stamp as format_stamp writes it (the year may have 1 to kYearDigitsMax digits,
// after a minus sign) into `stamp`; false when the text is not such a stamp of a real calendar
// date and time.
bool parse_stamp(std::string_view text, CalendarTime& stamp);
// Parses a calendar day written as the stamp's day (the year without a sign, month and day with
// one digit or two); false when the text is not a real date.
bool parse_day(std::string_view text, CalendarTime& day);

}  // namespace basinpost
