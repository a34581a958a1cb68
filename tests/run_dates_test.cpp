// The step clock and the date stamps: the n-th step lies (n - 1) x interval minutes after the
// start date at 00:00, counted in the proleptic Gregorian calendar, whatever the machine's
// time zone.

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "model_fixtures.hpp"

namespace basinpost_test {
namespace {

struct DateCase {
  const char* what;
  std::optional<std::string> start;  // start.txt, or none
  std::string interval;              // as written in the parameter file
  double minutes;                    // the same interval as a number
  int steps;
  std::vector<std::pair<int, std::string>> stamps;  // 1-based step, its stamp
};

// Runs a one-element model of `c.steps` steps and checks the console's progress lines and the
// stamps of the chosen steps in every dated report.
void check_dates(const DateCase& c) {
  SCOPED_TRACE(c.what);
  Files model = one_element_model({-3}, c.steps);
  model.erase("start.txt");
  if (c.start) model["start.txt"] = *c.start;
  model["sh.para"] = para_file(c.interval);
  const Outcome outcome = run_model(model);
  ASSERT_EQ(outcome.run.status, 0) << outcome.run.err;
  std::string console = (c.start ? "" : kNoStart) + through_river("0.500000");
  for (int n = 1; n <= c.steps; ++n)
    console += progress(n, c.minutes);
  EXPECT_EQ(outcome.run.out, console);
  for (const char* report : {"storage.txt", "et.txt", "recharge.txt", "discharge.txt", "tpluse.txt",
                             "flowseparation.txt"}) {
    const auto rows = split_lines(outcome.after.at(report));
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(c.steps) + 1) << report;
    for (const auto& [step, stamp] : c.stamps)
      EXPECT_EQ(rows[step].substr(0, 17), stamp + ",") << report << " step " << step;
  }
}

TEST(Dates, CalendarArithmeticFromTheStartDate) {
  const std::vector<DateCase> cases = {
      {"daily from the default start, through the leap day",
       std::nullopt,
       "1440",
       1440,
       366,
       {{1, "2004/01/01 00:00"},
        {2, "2004/01/02 00:00"},
        {59, "2004/02/28 00:00"},
        {60, "2004/02/29 00:00"},
        {61, "2004/03/01 00:00"},
        {366, "2004/12/31 00:00"}}},
      {"daily across the ends of June and July",
       "20040615",
       "1440",
       1440,
       32,
       {{16, "2004/06/30 00:00"},
        {17, "2004/07/01 00:00"},
        {31, "2004/07/15 00:00"},
        {32, "2004/07/16 00:00"}}},
      {"hourly", "20040101", "60", 60, 25, {{24, "2004/01/01 23:00"}, {25, "2004/01/02 00:00"}}},
      {"half minutes are dropped",
       "20040101",
       "90.5",
       90.5,
       3,
       {{1, "2004/01/01 00:00"}, {2, "2004/01/01 01:30"}, {3, "2004/01/01 03:01"}}},
      {"1900 is no leap year", "19000228", "1440", 1440, 2, {{2, "1900/03/01 00:00"}}},
      {"2000 is a leap year",
       "20000228",
       "1440",
       1440,
       3,
       {{2, "2000/02/29 00:00"}, {3, "2000/03/01 00:00"}}},
      {"year end", "20031231", "1440", 1440, 2, {{2, "2004/01/01 00:00"}}},
      {"a hundred years on, past a 2100 without 29 February",
       "20040101",
       "52596000",
       52596000,
       2,
       {{2, "2104/01/02 00:00"}}},
      {"a clock too large for single precision",
       "20040101",
       "100000001",
       100000001,
       2,
       {{2, "2194/02/17 10:41"}}},
      {"a negative interval counts back, truncating toward zero",
       "20040101",
       "-90.5",
       -90.5,
       3,
       {{1, "2004/01/01 00:00"}, {2, "2003/12/31 22:30"}, {3, "2003/12/31 20:59"}}},
  };
  for (const auto& c : cases)
    check_dates(c);
}

// Date stamps hold the years 0 to 9999 in their four digits. A run whose steps would be dated
// beyond them stops at the first such step with one line naming the file that took it there:
// the start date itself, or the interval of the parameter file; the directory stays as it was.
// A negative interval counts back as it always has.
TEST(Dates, StampsBeyondTheirFourDigitYears) {
  struct Case {
    const char* what;
    std::string start;
    std::string interval;
    int steps;
    int dated;          // the steps dated before the stop, or -1 when the run completes
    std::string error;  // the line on standard error
  };
  const std::vector<Case> cases = {
      {"the last day of the year 9999", "99991231", "1440", 1, -1, ""},
      {"a day into the year 10000", "99991231", "1440", 2, 1,
       "sh.para: an output interval of 1440 minutes dates step 2 in the year 10000; a date stamp "
       "holds the years 0 to 9999"},
      {"a start date that carries into the year 10000", "9999 13 1", "1440", 2, 0,
       "start.txt: the start date falls in the year 10000; a date stamp holds the years 0 to "
       "9999"},
      {"a start date before the year 0", "0 0 1", "1440", 2, 0,
       "start.txt: the start date falls in the year -1; a date stamp holds the years 0 to 9999"},
      {"an interval of some five thousand years", "20040101", "3e9", 3, 2,
       "sh.para: an output interval of 3e+09 minutes dates step 3 in the year 13411; a date "
       "stamp holds the years 0 to 9999"},
      {"a negative interval past the year 0", "00000101", "-1440", 2, -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Files model = one_element_model({-3}, c.steps);
    model["start.txt"] = c.start + "\n";
    model["sh.para"] = para_file(c.interval);
    for (const auto& name : output_names())
      model[name] = "an earlier " + name + "\n";
    const Outcome outcome = run_model(model);
    if (c.dated < 0) {
      EXPECT_EQ(outcome.run.status, 0) << outcome.run.err;
      continue;
    }
    std::string console = through_river("0.500000");
    for (int n = 1; n <= c.dated; ++n)
      console += progress(n, std::stod(c.interval));
    EXPECT_EQ(outcome.run.out, console);
    EXPECT_EQ(outcome.run.err, c.error + "\n");
    expect_stopped(outcome, model, "");
  }
}

// Start dates out of their ranges are first normalised: months carry into years, days into
// months, day 0 is the last day of the month before.
TEST(Dates, StartDateNormalised) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"2004315\n", "2006/07/05 00:00"},   {"2004 13 1\n", "2005/01/01 00:00"},
      {"2004 2 30\n", "2004/03/01 00:00"}, {"2003 2 29\n", "2003/03/01 00:00"},
      {"2004 3 0\n", "2004/02/29 00:00"},  {"2004 0 1\n", "2003/12/01 00:00"},
      {"2004 1 -1\n", "2003/12/30 00:00"}, {"2004 12 31\n", "2004/12/31 00:00"},
  };
  for (const auto& [start, stamp] : cases)
    check_dates({"start.txt holding a date out of range", start, "1440", 1440, 1, {{1, stamp}}});
}

// A time zone with daylight saving must not move any stamp, not even across its change.
TEST(Dates, StampsIgnoreTheTimeZone) {
  // Sets TZ for the runs of one scope and restores it after.
  class Zone {
   public:
    explicit Zone(const char* tz) {
      const char* previous = std::getenv("TZ");
      had_ = previous != nullptr;
      if (had_) saved_ = previous;
      ::setenv("TZ", tz, 1);
    }
    ~Zone() {
      if (had_) {
        ::setenv("TZ", saved_.c_str(), 1);
      } else {
        ::unsetenv("TZ");
      }
    }

   private:
    bool had_ = false;
    std::string saved_;
  };
  for (const char* tz : {"CET-1CEST,M3.5.0,M10.5.0/3", "NZST-12NZDT,M9.5.0,M4.1.0/3"}) {
    Zone zone(tz);
    SCOPED_TRACE(tz);
    // Central Europe moves its clocks forward at 02:00 on 28 March 2004.
    check_dates({"hourly across the change to summer time",
                 "20040328",
                 "60",
                 60,
                 5,
                 {{1, "2004/03/28 00:00"},
                  {2, "2004/03/28 01:00"},
                  {3, "2004/03/28 02:00"},
                  {4, "2004/03/28 03:00"},
                  {5, "2004/03/28 04:00"}}});
    check_dates({"daily in summer and in winter",
                 "20040615",
                 "1440",
                 1440,
                 2,
                 {{1, "2004/06/15 00:00"}, {2, "2004/06/16 00:00"}}});
  }
}

}  // namespace
}  // namespace basinpost_test
