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
// when the file holds fewer than 24 numbers.
Status read_output_interval(TextReader& para, const std::string& name, double& timestep);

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
