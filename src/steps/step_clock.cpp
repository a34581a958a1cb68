/*
 * Reads the output interval and turns minutes since the start date into calendar dates. step_date
 * works on a single count of minutes, so odd months and days carry over instead of failing, and
 * check_stamp_year then decides whether the resulting year fits a date stamp. Failures come back
 * as a Status whose message begins with the name the caller passed.
 */
#include "steps/step_clock.hpp"

#include <cmath>
#include <cstdio>

namespace basinpost {

namespace {

// A number as "%g" writes it, for messages.
std::string short_number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

}  // namespace

Status read_output_interval(TextReader& para, const std::string& name, double& timestep) {
  constexpr int kIntervalPosition = 24;
  // Every read goes into `timestep`, so the 24th number is what remains after the loop. After a
  // failure it holds no usable interval.
  for (int read = 0; read < kIntervalPosition; ++read) {
    const Scan result = para.read_real(timestep);
    if (result == Scan::read_error) {
      return Status::failure(name + ": " + describe_scan(result, para));
    }
    if (result == Scan::end_of_input) {
      return Status::failure(name + ": holds only " + std::to_string(read) +
                             " numbers; the output interval is its 24th");
    }
    if (result != Scan::ok) {
      return Status::failure(name + ": number " + std::to_string(read + 1) + ": " +
                             describe_scan(result, para) + "; the output interval is the 24th");
    }
  }
  if (!std::isfinite(timestep) || timestep == 0.0) {
    return Status::failure(name + ": the output interval (its 24th number) is " +
                           short_number(timestep) +
                           " minutes; it must be a finite number of minutes other than 0");
  }
  return Status();
}

Status check_stamp_year(const CalendarTime& stamp, std::int64_t number, double timestep,
                        const std::string& start_name, const std::string& para_name) {
  // A negative interval passes read_output_interval but skips the year check here; the negated
  // comparison lets NaN skip it too.
  if (!(timestep > 0.0) || (stamp.year >= kFirstStampYear && stamp.year <= kLastStampYear))
    return Status();
  const std::string years = "; a date stamp holds the years " + std::to_string(kFirstStampYear) +
                            " to " + std::to_string(kLastStampYear);
  if (number == 1) {
    return Status::failure(start_name + ": the start date falls in the year " +
                           std::to_string(stamp.year) + years);
  }
  return Status::failure(para_name + ": an output interval of " + short_number(timestep) +
                         " minutes dates step " + std::to_string(number) + " in the year " +
                         std::to_string(stamp.year) + years);
}

CalendarTime step_date(double mytime, const StartDate& start) {
  // Whole minutes, truncated toward zero; kept within a range where the day arithmetic below
  // cannot overflow (about 2 × 10^12 years either way).
  constexpr double kMinuteLimit = 1e18;
  std::int64_t minutes = 0;
  if (!std::isnan(mytime)) {
    const double whole = std::trunc(mytime);
    // The limits are applied before the cast, because converting a double outside the integer's
    // range is undefined. NaN never gets here and counts as 0 minutes.
    minutes = whole >= kMinuteLimit    ? static_cast<std::int64_t>(kMinuteLimit)
              : whole <= -kMinuteLimit ? -static_cast<std::int64_t>(kMinuteLimit)
                                       : static_cast<std::int64_t>(whole);
  }
  // Months past 12 carry into the year: 2004 with month 31 gives month0 30, hence year 2006 and
  // month 7.
  const std::int64_t month0 = static_cast<std::int64_t>(start.startmonth) - 1;
  const std::int64_t year = start.startyear + floor_div(month0, 12);
  const std::int64_t month = month0 - floor_div(month0, 12) * 12 + 1;
  // Counting from the first of the month lets the day run past its end: 30 February 2004 becomes 1
  // March.
  const std::int64_t start_day =
      days_from_civil(year, month, 1) + (std::int64_t{start.startday} - 1);

  const std::int64_t total = start_day * 1440 + minutes;
  // Rounding down keeps minute_of_day within 0 to 1439 for negative totals: -1 gives day -1 and
  // minute 1439, which is 23:59.
  const std::int64_t day = floor_div(total, 1440);
  const std::int64_t minute_of_day = total - day * 1440;
  CalendarTime stamp = civil_from_days(day);
  stamp.hour = minute_of_day / 60;
  stamp.minute = minute_of_day % 60;
  return stamp;
}

}  // namespace basinpost
