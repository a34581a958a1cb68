// The options of gauge data: dated observations, their column, unit and no-value mark, gauges at
// river segments, and scores over calendar periods.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/command_line/report_options.hpp"

namespace basinpost::report {
namespace {

// Values are given both as a separate argument and after '='. In "--gauge=12=a=b" the first '='
// ends the option name, the next ends the segment, and the last belongs to the file name.
TEST(GaugeOptions, AcceptedForms) {
  ReportOptions o;
  ASSERT_TRUE(parse_report_options(
                  {"--obs", "q.csv", "--obs-column=Q", "--obs-unit", "l/s", "--missing", "-999.5",
                   "--gauge", "3=up.csv", "--gauge=12=a=b", "--score-at", "month"},
                  o)
                  .ok());
  EXPECT_EQ(o.obs, "q.csv");
  EXPECT_EQ(o.obs_column, "Q");
  EXPECT_EQ(o.obs_unit, "l/s");
  EXPECT_TRUE(o.has_missing);
  EXPECT_EQ(o.missing, -999.5);
  // Repeated gauges add up in command-line order. The size is asserted first because the lines
  // below index the list.
  ASSERT_EQ(o.gauges.size(), 2u);
  EXPECT_EQ(o.gauges[0].segment, 3u);
  EXPECT_EQ(o.gauges[0].file, "up.csv");
  EXPECT_EQ(o.gauges[1].segment, 12u);
  EXPECT_EQ(o.gauges[1].file, "a=b");  // the first '=' ends the segment
  EXPECT_EQ(o.score_at, ScorePeriod::month);
  // Parses into the same object again: an empty command line must put the defaults back, so month
  // and -999.5 from the first parse may not survive.
  ASSERT_TRUE(parse_report_options({}, o).ok());
  EXPECT_EQ(o.score_at, ScorePeriod::step);
  EXPECT_EQ(o.missing, -9999.0);
}

TEST(GaugeOptions, RejectedWithOneLineNamingTheOption) {
  const struct {
    std::vector<std::string> args;
    // A fragment of the expected message, which may stop early, as the list of units does after
    // "m3/s, ".
    const char* message;
  } cases[] = {
      {{"--obs", ""}, "--obs needs a file name"},
      {{"--obs-unit", "cms"}, "--obs-unit: \"cms\" is not a unit; the units are m3/day, m3/s, "},
      {{"--missing", "none", "--obs", "q"}, "--missing: \"none\" is not a finite number"},
      {{"--gauge", "q.csv"}, "--gauge: \"q.csv\" is not SEGMENT=FILE with a river segment from 1"},
      {{"--gauge", "0=q.csv"}, "--gauge: \"0=q.csv\" is not SEGMENT=FILE"},
      {{"--gauge", "2="}, "--gauge: \"2=\" is not SEGMENT=FILE"},
      {{"--gauge", "2=a", "--gauge", "2=b"}, "--gauge: segment 2 is given twice"},
      {{"--score-at", "week"}, "--score-at: \"week\" is not day, month or year"},
      {{"--score-at", "day", "--score-at", "year"}, "--score-at is given twice"},
      {{"--obs-column", "2"}, "--obs-column applies only with --obs or --gauge"},
      {{"--ensemble", "a", "--obs", "q.csv"}, "--obs applies only without --ensemble"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    ReportOptions o;
    const Status status = parse_report_options(c.args, o);
    ASSERT_FALSE(status.ok());
    // rfind with position 0 can match only at the very start, so this checks that the message
    // begins with the program's name.
    EXPECT_EQ(status.message().rfind("basinpost-report: ", 0), 0u) << status.message();
    // The fragment may stand anywhere in the message, so text before or after it can change
    // without breaking the case.
    EXPECT_NE(status.message().find(c.message), std::string::npos) << status.message();
  }
}

}  // namespace
}  // namespace basinpost::report
