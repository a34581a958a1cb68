#pragma once

// The calendar that a model run's steps are dated in: the proleptic Gregorian calendar in 64-bit
// day counts, whatever the machine's time zone, and the start date from which the steps count.

#include <cstdint>

namespace basinpost {

// The start date from which the step clock counts, at 00:00. Values are kept as read (a month of
// 31 is carried into the years when the steps are dated).
struct StartDate {
  std::int32_t startyear = 2004;
  std::int32_t startmonth = 1;
  std::int32_t startday = 1;
};

// The quotient rounded toward minus infinity; `b` is not 0.
constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

struct CalendarTime {
  std::int64_t year = 0;
  std::int64_t month = 1;  // 1 to 12
  std::int64_t day = 1;    // 1 to 31
  std::int64_t hour = 0;
  std::int64_t minute = 0;
};

// Days since 1970-01-01 of a date; `month` 1 to 12, `day` 1 to 31.
std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day);
// The date of a day count since 1970-01-01.
CalendarTime civil_from_days(std::int64_t days);
// Days since 1970-01-01 00:00 of a calendar time, with the time of day as the fraction.
double stamp_days(const CalendarTime& stamp);
// The number of days of a month of a year.
std::int64_t days_in_month(std::int64_t year, std::int64_t month);
// Whether two calendar times are the same minute.
bool same_stamp(const CalendarTime& a, const CalendarTime& b);

}  // namespace basinpost
