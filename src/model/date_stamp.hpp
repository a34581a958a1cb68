#pragma once

// The date stamp that heads the dated report rows, "YYYY/MM/DD hh:mm": the year zero-filled to at
// least four digits (with a minus sign before year 0), month, day, hour and minute to two.

#include <cstddef>
#include <string>
#include <string_view>

#include "model/calendar.hpp"

namespace basinpost {

// Room for the longest stamp.
inline constexpr std::size_t kStampTextMax = 96;

// Writes the stamp as "%04d/%02d/%02d %02d:%02d" into `out` (kStampTextMax bytes); returns the
// end.
char* format_stamp(char* out, const CalendarTime& stamp);
// The stamp as text, and its day alone ("YYYY/MM/DD").
std::string stamp_text(const CalendarTime& stamp);
std::string day_text(const CalendarTime& day);

// Parses a date stamp as format_stamp writes it (the year may have more digits, or a minus sign)
// into `stamp`; false when the text is not such a stamp of a real calendar date and time.
bool parse_stamp(std::string_view text, CalendarTime& stamp);
// Parses a calendar day written YYYY/MM/DD (month and day may have one digit); false when the
// text is not a real date.
bool parse_day(std::string_view text, CalendarTime& day);

}  // namespace basinpost
