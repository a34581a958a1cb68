// The step clock and the calendar: dates by day counting in the proleptic Gregorian calendar.

#include "steps/step_clock.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "model/date_stamp.hpp"

namespace basinpost {
namespace {

// The stamp of 1-based step `step` with interval `timestep` from `start`.
std::string stamp_of(StartDate start, double timestep, std::int64_t step) {
  return stamp_text(step_date(step_clock(step - 1, timestep), start));
}

TEST(Calendar, CountsEveryDayOfFourCenturies) {
  // Walk day by day from 1600-03-01 with month lengths of the Gregorian rules.
  auto leap = [](std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; };
  const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  std::int64_t days = days_from_civil(1600, 3, 1);
  for (std::int64_t y = 1600; y < 2401; ++y) {
    for (int m = (y == 1600 ? 3 : 1); m <= 12; ++m) {
      const int length = lengths[m - 1] + (m == 2 && leap(y) ? 1 : 0);
      for (int d = 1; d <= length; ++d, ++days) {
        ASSERT_EQ(days_from_civil(y, m, d), days) << y << "-" << m << "-" << d;
        const CalendarTime back = civil_from_days(days);
        ASSERT_EQ(back.year * 10000 + back.month * 100 + back.day, y * 10000 + m * 100 + d);
      }
    }
  }
  EXPECT_EQ(days_from_civil(1970, 1, 1), 0);
  EXPECT_EQ(days_from_civil(2000, 3, 1), 11017);
}

TEST(StepDate, FollowsTheTrueCalendar) {
  struct Case {
    StartDate start;
    double timestep;
    std::int64_t step;
    const char* stamp;
  };
  const std::vector<Case> cases = {
      {{2004, 1, 1}, 1440, 1, "2004/01/01 00:00"},
      {{2004, 1, 1}, 1440, 59, "2004/02/28 00:00"},
      {{2004, 1, 1}, 1440, 60, "2004/02/29 00:00"},  // the leap day is not skipped
      {{2004, 1, 1}, 1440, 61, "2004/03/01 00:00"},
      {{2004, 1, 1}, 1440, 366, "2004/12/31 00:00"},
      {{2004, 1, 1}, 1440, 367, "2005/01/01 00:00"},
      {{2004, 1, 1}, 1440, 790, "2006/02/28 00:00"},
      {{2004, 6, 15}, 1440, 31, "2004/07/15 00:00"},  // no day repeats at a month end
      {{2004, 6, 15}, 1440, 32, "2004/07/16 00:00"},
      {{2004, 31, 5}, 1440, 1, "2006/07/05 00:00"},  // month 31 carries into the years
      {{2004, 1, 0}, 1440, 1, "2003/12/31 00:00"},   // day 0 is the day before the 1st
      {{2004, 2, 30}, 1440, 1, "2004/03/01 00:00"},
      {{2003, 2, 29}, 1440, 1, "2003/03/01 00:00"},
      {{2004, 0, 1}, 1440, 1, "2003/12/01 00:00"},
      {{2004, -13, 1}, 1440, 1, "2002/11/01 00:00"},
      {{1900, 2, 28}, 1440, 2, "1900/03/01 00:00"},  // 1900 is no leap year
      {{2000, 2, 28}, 1440, 2, "2000/02/29 00:00"},  // 2000 is one
      {{2004, 1, 1}, 60, 25, "2004/01/02 00:00"},
      {{2004, 1, 1}, 60, 24, "2004/01/01 23:00"},
      {{2004, 1, 1}, 90.5, 2, "2004/01/01 01:30"},  // the half minute is dropped
      {{2004, 1, 1}, 90.5, 3, "2004/01/01 03:01"},
      {{2004, 1, 1}, 1, 16777218, "2035/11/24 20:17"},  // minutes past 2^24 keep counting
      {{2004, 1, 1}, 1440, 73051, "2204/01/03 00:00"},  // beyond 68 years
      {{2004, 1, 1}, -1440, 2, "2003/12/31 00:00"},     // a negative clock counts back
      {{2004, 1, 1}, -0.4, 2, "2004/01/01 00:00"},      // -0.4 minutes truncate to 0
      {{2004, 1, 1}, -90.5, 2, "2003/12/31 22:30"},
      {{1, 1, 1}, 1440, 1, "0001/01/01 00:00"},
      {{0, 1, 1}, -1440, 2, "-001/12/31 00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.stamp) + " step " + std::to_string(c.step));
    EXPECT_EQ(stamp_of(c.start, c.timestep, c.step), c.stamp);
  }
}

TEST(StepDate, ANonNumberClockDatesTheStart) {
  EXPECT_EQ(stamp_text(step_date(std::nan(""), StartDate{2004, 1, 1})), "2004/01/01 00:00");
}

TEST(StepClock, IsExactWhereASinglePrecisionSumWouldStall) {
  EXPECT_EQ(step_clock(0, 1440), 0.0);
  EXPECT_EQ(step_clock(16777216, 1.0) + 1.0, step_clock(16777217, 1.0));
  EXPECT_EQ(step_clock(3, 0.1), 3 * 0.1);
}

}  // namespace
}  // namespace basinpost
