#pragma once

// The step clock and the calendar date of each output step. The n-th step lies (n - 1) × timestep
// minutes after the start date at 00:00; dates follow the proleptic Gregorian calendar, whatever
// the machine's time zone.

#include <cstdint>
#include <string>

#include "model/calendar.hpp"
#include "textio/status.hpp"
#include "textio/text_reader.hpp"

namespace basinpost {

// Reads the output interval in minutes, the parameter file's 24th number. Fails, naming `name`,
// when the file holds fewer than 24 numbers, or when the interval is not a number, is infinite
// or is 0: the steps would then not be dated apart.
Status read_output_interval(TextReader& para, const std::string& name, double& timestep);

// The years that the four digits of a date stamp hold.
inline constexpr std::int64_t kFirstStampYear = 0;
inline constexpr std::int64_t kLastStampYear = 9999;

// With a positive `timestep`, fails when `stamp`, the date of the step numbered `number` (from
// 1), lies outside the years of a date stamp: the first step's date is the start date, and the
// failure names `start_name`; a later one names `para_name`, whose interval takes the steps
// there. A negative interval counts back as far as the steps go.
Status check_stamp_year(const CalendarTime& stamp, std::int64_t number, double timestep,
                        const std::string& start_name, const std::string& para_name);

// The clock of the step with 0-based position `steps_before` (the number of steps before it), in
// minutes since the start, computed in double precision.
inline double step_clock(std::int64_t steps_before, double timestep) {
  return static_cast<double>(steps_before) * timestep;
}

// The date stamp of a step: the start date at 00:00 (first normalised as the C library's mktime
// does: a month beyond 12 carries into the years, a day beyond its month into the next months,
// day 0 is the last day of the month before) plus the clock's whole minutes, truncated toward
// zero. A clock that is not a number counts as 0 minutes.
CalendarTime step_date(double mytime, const StartDate& start);

}  // namespace basinpost
