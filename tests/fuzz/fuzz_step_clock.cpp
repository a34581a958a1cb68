// The output interval from the parameter file, and the date stamp of a step for any clock and
// any start date, against the C library's timegm and gmtime_r. The first 8 bytes are the clock
// (a double), the next 12 the start year, month and day (32-bit integers); the rest is the
// parameter file.

#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "model/date_stamp.hpp"
#include "steps/step_clock.hpp"

using namespace basinpost;
using namespace basinpost_fuzz;

namespace {

void check_date(double mytime, const StartDate& start) {
  const CalendarTime stamp = step_date(mytime, start);
  FUZZ_CHECK(stamp.month >= 1 && stamp.month <= 12);
  FUZZ_CHECK(stamp.day >= 1 && stamp.day <= 31);
  FUZZ_CHECK(stamp.hour >= 0 && stamp.hour <= 23);
  FUZZ_CHECK(stamp.minute >= 0 && stamp.minute <= 59);
  FUZZ_CHECK(days_from_civil(stamp.year, stamp.month, stamp.day) ==
             days_from_civil(stamp.year, stamp.month, 1) + stamp.day - 1);
  FUZZ_CHECK(civil_from_days(days_from_civil(stamp.year, stamp.month, stamp.day)).day ==
             stamp.day);  // the day exists in its month

  std::vector<char> text(96);  // exactly the room the stamp writer asks for
  const char* end = format_stamp(text.data(), stamp);
  FUZZ_CHECK(end > text.data() && end <= text.data() + text.size());
  char expected[128];
  std::snprintf(expected, sizeof expected,
                "%04" PRId64 "/%02" PRId64 "/%02" PRId64 " %02" PRId64 ":%02" PRId64, stamp.year,
                stamp.month, stamp.day, stamp.hour, stamp.minute);
  FUZZ_CHECK(std::string(text.data(), static_cast<std::size_t>(end - text.data())) == expected);

  // The C library's calendar, where its types can hold the dates.
  const double minutes = std::isnan(mytime) ? 0.0 : std::trunc(mytime);
  if (std::llabs(start.startyear) > 1000000 || std::llabs(start.startmonth) > 1000000 ||
      std::llabs(start.startday) > 100000000 || std::fabs(minutes) > 1e12)
    return;
  std::tm origin{};
  origin.tm_year = start.startyear - 1900;
  origin.tm_mon = start.startmonth - 1;
  origin.tm_mday = start.startday;
  const std::time_t t0 = ::timegm(&origin);
  if (t0 == static_cast<std::time_t>(-1)) return;
  const std::time_t t = t0 + static_cast<std::time_t>(minutes) * 60;
  std::tm when{};
  if (::gmtime_r(&t, &when) == nullptr) return;
  FUZZ_CHECK(stamp.year == when.tm_year + std::int64_t{1900});
  FUZZ_CHECK(stamp.month == when.tm_mon + 1);
  FUZZ_CHECK(stamp.day == when.tm_mday);
  FUZZ_CHECK(stamp.hour == when.tm_hour);
  FUZZ_CHECK(stamp.minute == when.tm_min);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 20) return 0;
  double mytime = 0.0;
  std::memcpy(&mytime, data, sizeof mytime);
  StartDate start;
  std::memcpy(&start.startyear, data + 8, 4);
  std::memcpy(&start.startmonth, data + 12, 4);
  std::memcpy(&start.startday, data + 16, 4);
  check_date(mytime, start);
  // A modest clock as well, which the 8 random bytes seldom give.
  check_date(
      static_cast<double>(static_cast<std::int32_t>(start.startday ^ start.startmonth)) * 60.0,
      start);

  const Bytes para_text = exact(data + 20, size - 20);
  TextReader para(para_text);
  double timestep = -7.0;
  const Status status = read_output_interval(para, "sh.para", timestep);
  RefCursor ref(para_text);
  double expected = -7.0;
  int read = 0;
  for (; read < 24; ++read) {
    if (ref.read_real(expected) != Scan::ok) break;
  }
  // Only a finite interval other than 0 dates the steps apart.
  FUZZ_CHECK(status.ok() == (read == 24 && std::isfinite(expected) && expected != 0.0));
  if (status.ok()) {
    FUZZ_CHECK(same_double(timestep, expected));
  } else {
    FUZZ_CHECK(status.message().rfind("sh.para: ", 0) == 0);
    FUZZ_CHECK(status.message().find('\n') == std::string::npos);
  }
  return 0;
}
