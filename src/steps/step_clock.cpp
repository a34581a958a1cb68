#include "steps/step_clock.hpp"

#include <cmath>
#include <cstring>

#include "textio/fixed_format.hpp"

namespace basinpost {

namespace {

constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

}  // namespace

Status read_output_interval(TextReader& para, const std::string& name, double& timestep) {
  constexpr int kIntervalPosition = 24;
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
  return Status();
}

std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day) {
  // Years counted from March, so that the leap day ends the year.
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = floor_div(year, 400);
  const std::int64_t yoe = year - era * 400;
  const std::int64_t doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

CalendarTime civil_from_days(std::int64_t days) {
  const std::int64_t z = days + 719468;
  const std::int64_t era = floor_div(z, 146097);
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  CalendarTime date;
  date.day = doy - (153 * mp + 2) / 5 + 1;
  date.month = mp < 10 ? mp + 3 : mp - 9;
  date.year = yoe + era * 400 + (date.month <= 2 ? 1 : 0);
  return date;
}

CalendarTime step_date(double mytime, const StartDate& start) {
  // Whole minutes, truncated toward zero; kept within a range where the day arithmetic below
  // cannot overflow (about 2 × 10^12 years either way).
  constexpr double kMinuteLimit = 1e18;
  std::int64_t minutes = 0;
  if (!std::isnan(mytime)) {
    const double whole = std::trunc(mytime);
    minutes = whole >= kMinuteLimit    ? static_cast<std::int64_t>(kMinuteLimit)
              : whole <= -kMinuteLimit ? -static_cast<std::int64_t>(kMinuteLimit)
                                       : static_cast<std::int64_t>(whole);
  }
  const std::int64_t month0 = static_cast<std::int64_t>(start.startmonth) - 1;
  const std::int64_t year = start.startyear + floor_div(month0, 12);
  const std::int64_t month = month0 - floor_div(month0, 12) * 12 + 1;
  const std::int64_t start_day =
      days_from_civil(year, month, 1) + (std::int64_t{start.startday} - 1);

  const std::int64_t total = start_day * 1440 + minutes;
  const std::int64_t day = floor_div(total, 1440);
  const std::int64_t minute_of_day = total - day * 1440;
  CalendarTime stamp = civil_from_days(day);
  stamp.hour = minute_of_day / 60;
  stamp.minute = minute_of_day % 60;
  return stamp;
}

char* format_stamp(char* out, const CalendarTime& stamp) {
  out = format_int(out, stamp.year, 4);
  *out++ = '/';
  out = format_int(out, stamp.month, 2);
  *out++ = '/';
  out = format_int(out, stamp.day, 2);
  *out++ = ' ';
  out = format_int(out, stamp.hour, 2);
  *out++ = ':';
  return format_int(out, stamp.minute, 2);
}

}  // namespace basinpost
