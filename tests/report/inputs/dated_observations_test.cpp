// Gauged discharge read as gauging records come: dates in several layouts, separators, headers,
// gaps and rows in any order, and their pairing with the run's steps by date.

#include "report/inputs/dated_observations.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "model/calendar.hpp"

namespace basinpost::report {
namespace {

// Seconds since 1970-01-01 00:00 of a date and time, worked out from the day count alone.
std::int64_t at(std::int64_t y, std::int64_t mo, std::int64_t d, std::int64_t h = 0,
                std::int64_t mi = 0, std::int64_t s = 0) {
  // Plain arithmetic on the day count, so the expected seconds do not pass through the layout
  // parsing under test. With h = 6 the result lies 21600 above the same day's midnight. Nothing is
  // range-checked here, so the callers must pass a real date and time.
  return days_from_civil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s;
}

// Parses `text` from an exact-size copy, so that a read past its end would be seen.
Status parse(const std::string& text, DatedTable& table, const ValueColumn& column = {}) {
  // A std::string keeps a null character behind its text, which would hide a read one past the
  // end. The vector's storage ends with the last character, so a memory checker can notice such a
  // read.
  const std::vector<char> bytes(text.begin(), text.end());
  // The view points into `bytes`, which is gone once this function returns, so the table must not
  // keep views of the text. The name "gauge.csv" is what the expected messages in these tests
  // begin with.
  return parse_dated_table(std::string_view(bytes.data(), bytes.size()), "gauge.csv", column,
                           table);
}

// Each accepted text is the only row of its table, so the layout has to be recognised from that
// one row. The rejected texts follow in a second loop.
TEST(DatedObservations, EveryLayoutOfTheDates) {
  const struct {
    const char* text;
    std::int64_t seconds;
  } cases[] = {
      {"2004-01-31", at(2004, 1, 31)},
      {"2004-01-31T06:00", at(2004, 1, 31, 6)},
      {"2004-01-31T06:00:30", at(2004, 1, 31, 6, 0, 30)},
      {"2004-01-31 06:15", at(2004, 1, 31, 6, 15)},
      {"2004/01/31", at(2004, 1, 31)},
      {"2004/1/31 6:00", at(2004, 1, 31, 6)},
      {"31.01.2004", at(2004, 1, 31)},
      {"31.1.2004 23:59:59", at(2004, 1, 31, 23, 59, 59)},
      {"29.02.2004", at(2004, 2, 29)},
  };
  for (const auto& c : cases) {
    // The trace adds the date text to a failure's report, which would otherwise show only bare
    // seconds.
    SCOPED_TRACE(c.text);
    DatedTable table;
    // The comma ends the date field, so a layout with a blank before the time of day still arrives
    // as one field here.
    ASSERT_TRUE(parse(std::string(c.text) + ",1.5\n", table).ok());
    ASSERT_EQ(table.rows.size(), 1u);
    EXPECT_EQ(table.rows[0].seconds, c.seconds);
    EXPECT_EQ(table.rows[0].value, 1.5);
  }
  // What none of the layouts reads, or no real date.
  for (const char* text : {"2004-13-01", "2005-02-29", "2004-01-31T24:00", "04-01-31",
                           "2004-01-31T6:0", "2004.01.31", "2004-01-31Z"}) {
    // The rejected texts cover month 13, 29 February in a common year, hour 24, a two-digit year,
    // a one-digit minute, dots with the year first, and a zone letter. Although each stands on the
    // first line, it must be reported as a bad date and not skipped as a header.
    SCOPED_TRACE(text);
    DatedTable table;
    const Status status = parse(std::string(text) + ",1.5\n", table);
    ASSERT_FALSE(status.ok());
    // rfind with position 0 matches only at the start, so this is a prefix test. The list of
    // layouts after YYYY-MM-DD is left open, and a new layout at its end does not break the test.
    EXPECT_EQ(status.message().rfind("gauge.csv: line 1: \"" + std::string(text) +
                                         "\" is not a date of the layouts YYYY-MM-DD, ",
                                     0),
              0u)
        << status.message();
  }
}

// Each case gives a whole table and what must come out of it: the field the values were taken
// from, the rows in time order, and how many of them have no value.
TEST(DatedObservations, TablesAsGaugesWriteThem) {
  const struct {
    const char* name;
    std::string text;
    const char* column;  // the value column asked for
    double no_value;
    // Counted from 1 over the fields of a line, the date included. A time of day in a field of its
    // own counts too, which is why the blank-separated case expects 3 and not 2.
    std::size_t value_field;
    std::vector<double> values;  // in time order; NaN for no value
    // Rows that are kept with NaN. In the first case these are NA, the empty field, nan and the
    // sentinel -9999, so 4 of 6 rows. The missing day 2004-01-06 has no row and is not counted.
    std::size_t without_value;
  } cases[] = {
      {"a header, rows shuffled, gaps and missing values",
       "date,q,stage\n2004-01-03,3.5,1\n2004-01-01,1.5,1\n2004-01-04,NA,1\n2004-01-05,,1\n"
       "2004-01-07,nan,1\n2004-01-02,-9999,1\n",
       "",
       -9999.0,
       2,
       {1.5, NAN, 3.5, NAN, NAN, NAN},
       4},
      {"the column by its heading, in any case, quoted",
       "\"Date\",\"Q1\",\"Q2\"\r\n\"2004-01-01\",\"1\",\"2\"\r\n",
       "q2",
       -9999.0,
       3,
       {2.0},
       0},
      {"a byte order mark before the date",
       "\xEF\xBB\xBF"
       "2004-01-01,1\n",
       "",
       -9999.0,
       2,
       {1.0},
       0},
      {"the column by its number, without a header",
       "2004-01-01,1,2\n2004-01-02,3,4\n",
       "3",
       -9999.0,
       3,
       {2.0, 4.0},
       0},
      {"comments, blank lines and a sentinel of its own",
       "# gauge 4711\n\n2004-01-01 ; 1,5\n2004-01-02;-1\n",
       "",
       -1.0,
       2,
       {1.5, NAN},
       1},
      {"blank-separated, the time of day in a field of its own",
       "2004/01/01 00:00 1.25\n2004/01/01   06:00\t2.5\n",
       "",
       -9999.0,
       3,
       {1.25, 2.5},
       0},
      {"tab-separated with an empty field",
       "31.01.2004\t\t7\n01.02.2004\t8\t9\n",
       "",
       -9999.0,
       2,
       {NAN, 8.0},
       1},
      {"a row that ends before its value",
       "2004-01-01,1\n2004-01-02\n",
       "",
       -9999.0,
       2,
       {1.0, NAN},
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DatedTable table;
    const Status status = parse(c.text, table, ValueColumn{c.column, c.no_value});
    ASSERT_TRUE(status.ok()) << status.message();
    EXPECT_EQ(table.value_field, c.value_field);
    EXPECT_EQ(table.without_value, c.without_value);
    ASSERT_EQ(table.rows.size(), c.values.size());
    for (std::size_t i = 0; i < c.values.size(); ++i) {
      if (i > 0) {
        // Strictly less, so this checks both the sorting of shuffled rows and that no time occurs
        // twice.
        EXPECT_LT(table.rows[i - 1].seconds, table.rows[i].seconds);
      }
      // NaN is unequal to itself, so a plain EXPECT_EQ would fail on rows that are rightly without
      // a value.
      if (std::isnan(c.values[i])) {
        EXPECT_TRUE(std::isnan(table.rows[i].value)) << i;
      } else {
        EXPECT_EQ(table.rows[i].value, c.values[i]) << i;
      }
    }
  }
}

TEST(DatedObservations, BrokenTablesNameTheLine) {
  const struct {
    std::string text;
    const char* column;  // the value column asked for
    const char* message;
  } cases[] = {
      {"date,q\n2004-01-01,1\n2004-01-32,2\n", "",
       "gauge.csv: line 3: \"2004-01-32\" is not a date of the layout YYYY-MM-DD, as the first "
       "row's"},
      {"2004-01-01,1\n01.02.2004,2\n", "",
       "gauge.csv: line 2: \"01.02.2004\" is not a date of the layout YYYY-MM-DD, as the first "
       "row's"},
      {"2004-01-01,1\n2004-01-02,2\n2004-01-01,3\n", "",
       "gauge.csv: line 3: 2004/01/01 00:00 is given twice (also on line 1)"},
      {"2004-01-01,1\n2004-01-02,1.5e\n", "",
       "gauge.csv: line 2: field 2: \"1.5e\" is not a number (no value is written empty, NA or "
       "nan)"},
      {"date,q\n2004-01-01,1\n", "flow",
       "gauge.csv: line 1: no column \"flow\" among the headings \"date\", \"q\""},
      {"2004-01-01,1\n", "q",
       "gauge.csv: the column \"q\" is asked for by name, but the file has no header line"},
      {"date,q\n2004-01-01,1\n", "3",
       "gauge.csv: line 1: the header line has 2 fields, so there is no column 3"},
      {"2004-01-01,1\n", "1", "gauge.csv: column 1 holds the date, not values"},
      {"date,q\n# nothing yet\n", "",
       "gauge.csv: holds no dated observation after its header line"},
      {"", "", "gauge.csv: holds no dated observation"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    DatedTable table;
    // Only the column is set, so the no-value sentinel keeps its default.
    const Status status = parse(c.text, table, ValueColumn{c.column});
    ASSERT_FALSE(status.ok());
    // The whole message is compared, so any change to its wording must be made here as well.
    EXPECT_EQ(status.message(), c.message);
  }
}

// Steps `minutes` apart from 2004/01/01 00:00.
std::vector<StepRecord> steps_every(int minutes, int count) {
  std::vector<StepRecord> steps(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    // Widened before the multiplication, so the product is worked out in 64 bits.
    const std::int64_t m = static_cast<std::int64_t>(i) * minutes;
    // Whole days move the date and the remainder gives the time of day. With minutes = 60 and i =
    // 25, m is 1500: one day on, then 1500 % 1440 / 60 = 1 and 1500 % 60 = 0, so 2004/01/02 01:00.
    CalendarTime t = civil_from_days(days_from_civil(2004, 1, 1) + m / 1440);
    t.hour = m % 1440 / 60;
    t.minute = m % 60;
    // Only the stamp is filled, as the pairing is tested by date; the other fields of the step
    // keep their initial values.
    steps[static_cast<std::size_t>(i)].stamp = t;
  }
  return steps;
}

TEST(DatedObservations, PairedWithTheStepsByDate) {
  // Daily steps from 2004/01/01 to 2004/01/05; the rows are shuffled, one lies before the run
  // and two after it, one has no value, and the 3rd has no row.
  DatedTable table;
  ASSERT_TRUE(parse("2004-01-05,5\n2003-12-31,0\n2004-01-01,1\n2004-01-07,7\n2004-01-02,NA\n"
                    "2004-01-04,4\n2004-01-06,6\n",
                    table)
                  .ok());
  Observations obs;
  DatedPlacement placed;
  // The steps are 1440 minutes apart, which is the 1.0 day passed as their length. The `false`
  // asks for pairing step by step, not for scores over periods.
  ASSERT_TRUE(place_dated_table(table, steps_every(1440, 5), 1.0, false, obs, placed).ok());
  EXPECT_EQ(placed.rows, 7u);
  // The row without a value on 2004-01-02 lies in the run and counts here, so 4 + 1 + 2 gives the
  // 7 rows.
  EXPECT_EQ(placed.in_run, 4u);
  EXPECT_EQ(placed.before, 1u);
  EXPECT_EQ(placed.after, 2u);
  ASSERT_EQ(obs.values.size(), 5u);
  EXPECT_EQ(obs.values[0], 1.0);
  // This NaN comes from the row marked NA, the next one from a day without any row. In the values
  // the two look the same.
  EXPECT_TRUE(std::isnan(obs.values[1]));
  EXPECT_TRUE(std::isnan(obs.values[2]));
  EXPECT_EQ(obs.values[3], 4.0);
  EXPECT_EQ(obs.values[4], 5.0);
  // The spacing is still one day, although the missing 2004-01-03 leaves two days between two of
  // the rows.
  EXPECT_EQ(obs.spacing_days, 1.0);
}

TEST(DatedObservations, TimesOffTheStepsNeedScoresOverPeriods) {
  const struct {
    const char* name;
    std::string text;
    int step_minutes;
    const char* message;  // without periods; empty: paired
  } cases[] = {
      {"a time between two steps", "2004-01-01 00:00,1\n2004-01-01 00:30,2\n", 60,
       "gauge.csv: line 2: 2004/01/01 00:30 is not the date stamp of an output step (they come "
       "every 1 hour from 2004/01/01 00:00); only scores over periods (--score-at) take such "
       "times"},
      {"seconds", "2004-01-01T01:00:30,1\n", 60,
       "gauge.csv: line 1: 2004/01/01 01:00:30 is not the date stamp of an output step (they "
       "come every 1 hour from 2004/01/01 00:00); only scores over periods (--score-at) take "
       "such times"},
      // A daily gauge at 00:00 lies on hourly steps, but stands for the whole day.
      {"daily observations of an hourly run", "2004-01-01,1\n2004-01-02,2\n", 60,
       "gauge.csv: the observations come every 1 day, the output steps every 1 hour: give "
       "--score-at day, month or year to score means over periods"},
      {"a single day", "2004-01-01,1\n", 60,
       "gauge.csv: the observations come every 1 day, the output steps every 1 hour: give "
       "--score-at day, month or year to score means over periods"},
      {"hourly observations of an hourly run", "2004-01-01 00:00,1\n2004-01-01 01:00,2\n", 60, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DatedTable table;
    ASSERT_TRUE(parse(c.text, table).ok());
    // 72 hourly steps cover three days, so the times in the cases lie inside the run and are
    // refused for being off the steps or too coarse, not for lying outside.
    const std::vector<StepRecord> steps = steps_every(c.step_minutes, 72);
    // The divisor is a double; with the integer 1440 the division would give 0 for hourly steps.
    const double step_days = c.step_minutes / 1440.0;
    Observations obs;
    DatedPlacement placed;
    const Status by_step = place_dated_table(table, steps, step_days, false, obs, placed);
    if (*c.message == '\0') {
      EXPECT_TRUE(by_step.ok()) << by_step.message();
      continue;
    }
    ASSERT_FALSE(by_step.ok());
    EXPECT_EQ(by_step.message(), c.message);
    // Over periods they count by their dates alone.
    ASSERT_TRUE(place_dated_table(table, steps, step_days, true, obs, placed).ok());
    // `obs` is reused from the refused call. Over periods there is no value per step, so the list
    // by step must be empty.
    EXPECT_TRUE(obs.values.empty());
    EXPECT_EQ(obs.dated_times.size(), table.rows.size());
    // Dated times are days since 1970-01-01, with the time of day as a fraction. The exact
    // comparison relies on the same division of seconds by 86400.
    EXPECT_EQ(obs.dated_times[0], static_cast<double>(table.rows[0].seconds) / 86400.0);
  }
}

}  // namespace
}  // namespace basinpost::report
