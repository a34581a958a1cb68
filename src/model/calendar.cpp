/*
 * Converts between calendar dates and day counts since 1970-01-01 by integer arithmetic on
 * 400-year eras of 146097 days, in years that begin in March. The day part of a stamp and the
 * length of a month both come from days_from_civil, which civil_from_days inverts.
 */
#include "model/calendar.hpp"

namespace basinpost {

std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day) {
  // Years counted from March, so that the leap day ends the year.
  year -= month <= 2 ? 1 : 0;
  // Rounding down keeps yoe within 0 to 399 for negative years too: year -1 gives era -1 and yoe
  // 399.
  const std::int64_t era = floor_div(year, 400);
  const std::int64_t yoe = year - era * 400;
  const std::int64_t doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 1 March 2000 has era 5 and doe 0, hence 730485 - 719468 = 11017.
  return era * 146097 + doe - 719468;
}

CalendarTime civil_from_days(std::int64_t days) {
  const std::int64_t z = days + 719468;
  const std::int64_t era = floor_div(z, 146097);
  const std::int64_t doe = z - era * 146097;
  // The corrections take out leap days: doe 1460, the 29 February that closes the fourth year,
  // gives 1459 / 365 = 3, not 4.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  CalendarTime date;
  date.day = doy - (153 * mp + 2) / 5 + 1;
  date.month = mp < 10 ? mp + 3 : mp - 9;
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

bool same_stamp(const CalendarTime& a, const CalendarTime& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
         a.minute == b.minute;
}

}  // namespace basinpost
