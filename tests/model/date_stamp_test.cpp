// The date stamp: the stamps and days that are read and those that are not, and every stamp read
// back as it is written.

#include "model/date_stamp.hpp"

#include <gtest/gtest.h>

#include <string>

namespace basinpost {
namespace {

TEST(DateStamp, StampsAndDays) {
  const struct {
    const char* text;
    bool ok;
  } stamps[] = {
      {"2004/02/29 23:59", true},  {"10000/01/01 00:00", true},  {"0999/06/30 12:00", true},
      {"2003/02/29 00:00", false}, {"2004/1/01 00:00", false},   {"2004/01/01 24:00", false},
      {"2004/01/01 00:60", false}, {"2004/01/01 00:00 ", false}, {"2004/01/01", false},
      {"2004-01-01 00:00", false},
  };
  for (const auto& c : stamps) {
    CalendarTime t;
    EXPECT_EQ(parse_stamp(c.text, t), c.ok) << c.text;
  }
  const struct {
    const char* text;
    bool ok;
  } days[] = {
      {"2004/3/1", true},    {"2004/02/29", true},   {"2005/02/29", false},  {"2004/04/31", false},
      {"2004-03-01", false}, {"2004/03/01x", false}, {"2004/003/01", false}, {"", false}};
  for (const auto& c : days) {
    CalendarTime t;
    EXPECT_EQ(parse_day(c.text, t), c.ok) << c.text;
  }
  CalendarTime noon;
  ASSERT_TRUE(parse_stamp("1970/01/02 12:00", noon));
  EXPECT_DOUBLE_EQ(stamp_days(noon), 1.5);
}

// The writer and the readers follow one definition of the stamp: whatever is written is read back
// as the same time, and its day as the same day.
TEST(DateStamp, EveryStampIsReadBackAsItIsWritten) {
  const CalendarTime times[] = {
      {2004, 1, 1, 0, 0}, {2004, 2, 29, 23, 59}, {1970, 12, 31, 12, 5}, {0, 3, 1, 7, 30},
      {-1, 12, 31, 0, 1}, {-2004, 6, 15, 18, 0}, {12345, 7, 4, 9, 9},   {999, 10, 10, 10, 10},
  };
  for (const CalendarTime& t : times) {
    const std::string text = stamp_text(t);
    SCOPED_TRACE(text);
    CalendarTime read;
    ASSERT_TRUE(parse_stamp(text, read));
    EXPECT_TRUE(same_stamp(read, t));
    if (t.year >= 0) {
      CalendarTime day;
      ASSERT_TRUE(parse_day(day_text(t), day));
      EXPECT_EQ(days_from_civil(day.year, day.month, day.day),
                days_from_civil(t.year, t.month, t.day));
    }
  }
  EXPECT_EQ(stamp_text({-1, 12, 31, 0, 1}), "-001/12/31 00:01");
  EXPECT_EQ(stamp_text({5, 1, 2, 3, 4}), "0005/01/02 03:04");
  EXPECT_EQ(day_text({2004, 3, 7, 13, 45}), "2004/03/07");
}

}  // namespace
}  // namespace basinpost
