// The command line of basinpost-report: the forms its options are taken in, and the one line
// that names an option given wrongly.

#include "report/command_line/report_options.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace basinpost::report {
namespace {

// Calls parse_report_options directly on argument lists and checks either the filled ReportOptions
// or the message of the returned Status. The accepted forms share one ReportOptions across
// successive calls, so they also check that a call starts from the defaults and keeps nothing of
// the call before. The rejected forms are rows of a table, each parsed into options of its own.
TEST(ReportOptions, AcceptedForms) {
  ReportOptions o;
  ASSERT_TRUE(parse_report_options({}, o).ok());
  EXPECT_EQ(o.page, "report.html");
  EXPECT_EQ(window_text(o), "all steps");

  // Both ways of giving a value are mixed here, as the next argument and after "=". The month and
  // day of 2004/2/1 lack their leading zeros, which window_text puts back.
  ASSERT_TRUE(
      parse_report_options(
          {"--warmup", "30", "--from", "2004/2/1", "--to=2004/03/31", "-o", "run 7.html"}, o)
          .ok());
  EXPECT_EQ(o.warmup, 30u);
  EXPECT_EQ(o.page, "run 7.html");
  EXPECT_EQ(window_text(o), "after a warm-up of 30 steps, from 2004/02/01 to 2004/03/31");
  // The window holds day numbers on the scale of days_from_civil, and to_day is the number of the
  // --to day itself, not of the day after it.
  const ScoreWindow w = score_window(o);
  EXPECT_EQ(w.from_day, days_from_civil(2004, 2, 1));
  EXPECT_EQ(w.to_day, days_from_civil(2004, 3, 31));

  // No call so far has given --water-year-start, so this is the default.
  EXPECT_EQ(o.water_year_start, 1);

  // The --from of the earlier call must be gone, so the text names only the end. A warm-up of 1
  // also takes the singular "step".
  ASSERT_TRUE(parse_report_options({"--warmup=1", "--to", "2004/03/31"}, o).ok());
  EXPECT_EQ(window_text(o), "after a warm-up of 1 step, to 2004/03/31");
  ASSERT_TRUE(parse_report_options({"--water-year-start", "10"}, o).ok());
  EXPECT_EQ(o.water_year_start, 10);
  ASSERT_TRUE(parse_report_options({"--water-year-start=12"}, o).ok());
  EXPECT_EQ(o.water_year_start, 12);
  ASSERT_TRUE(parse_report_options({"--help"}, o).ok());
  EXPECT_TRUE(o.help);
  ASSERT_TRUE(parse_report_options({"--version"}, o).ok());
  EXPECT_TRUE(o.version);
  // None of the calls above has an operand, and an empty directory is how the options show that.
  EXPECT_EQ(o.directory, "");

  // Days as YYYY-MM-DD as well; one operand is the model directory, before or after the options.
  ASSERT_TRUE(
      parse_report_options({"--from", "2004-2-1", "runs/a b", "--to=2004-03-31", "-o", "R.HTML"}, o)
          .ok());
  EXPECT_EQ(window_text(o), "from 2004/02/01 to 2004/03/31");
  EXPECT_EQ(o.directory, "runs/a b");
  // The ending is accepted in capitals too, and the name is kept as typed.
  EXPECT_EQ(o.page, "R.HTML");

  // With --ensemble every operand is a run directory, before or after the options, and every
  // argument after "--".
  ASSERT_TRUE(parse_report_options({"runs/a", "--ensemble", "-o", "e.html", "runs/b", "--objective",
                                    "nse", "--behavioural=0.7", "--", "-c"},
                                   o)
                  .ok());
  EXPECT_TRUE(o.ensemble);
  // The order of the command line is kept, and runs/a counts although it stands before --ensemble.
  // After "--" even -c is a run directory, not an option.
  EXPECT_EQ(o.runs, (std::vector<std::string>{"runs/a", "runs/b", "-c"}));
  EXPECT_EQ(o.objectives, (std::vector<std::string>{"nse"}));
  EXPECT_TRUE(o.has_behavioural);
  EXPECT_EQ(o.behavioural, 0.7);
  EXPECT_TRUE(o.page_given);
  // With the same options parsed again, the objectives, the threshold and the mark that -o was
  // given must all be cleared.
  ASSERT_TRUE(parse_report_options({"--ensemble", "a"}, o).ok());
  EXPECT_TRUE(o.objectives.empty());
  EXPECT_FALSE(o.has_behavioural);
  EXPECT_FALSE(o.page_given);
  EXPECT_EQ(o.wait_seconds, 10.0);
  // --objective may be repeated, each time with another metric; a list of runs may stand for
  // the run directories.
  ASSERT_TRUE(
      parse_report_options({"--ensemble", "--objective", "kge", "--objective=pbias", "--runs",
                            "ens/runs.txt", "--parameters", "p.csv", "--wait", "0.5"},
                           o)
          .ok());
  EXPECT_EQ(o.objectives, (std::vector<std::string>{"kge", "pbias"}));
  // Only the path of the list is stored: this test creates no ens/runs.txt, yet parsing succeeds
  // and runs stays empty.
  EXPECT_TRUE(o.runs.empty());
  EXPECT_EQ(o.runs_file, "ens/runs.txt");
  EXPECT_EQ(o.parameters, "p.csv");
  EXPECT_EQ(o.wait_seconds, 0.5);
}

// Covers values that are missing, malformed or out of range, options repeated, and options that
// need --ensemble. In the row "--warmup", "-1" the second argument is taken as the value, not as
// another option.
TEST(ReportOptions, RejectedWithOneLineNamingTheOption) {
  // The message is a fragment to be found in the full text, so a row may stop early, as the one
  // for kge2 does before the names of the metrics.
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--warmup"}, "--warmup needs a value"},
      {{"--warmup", "-1"}, "--warmup: \"-1\" is not a whole number of steps"},
      {{"--warmup", "3.5"}, "--warmup: \"3.5\" is not a whole number of steps"},
      {{"--warmup="}, "--warmup: \"\" is not a whole number of steps"},
      {{"--from", "2004/02/30"}, "--from: \"2004/02/30\" is not a date YYYY-MM-DD (or YYYY/MM/DD)"},
      {{"--from", "2004-02-30"}, "--from: \"2004-02-30\" is not a date YYYY-MM-DD"},
      {{"--from", "2004-02/01"}, "--from: \"2004-02/01\" is not a date"},
      {{"--to", "-2004-02-01"}, "--to: \"-2004-02-01\" is not a date"},
      {{"--to", "yesterday"}, "--to: \"yesterday\" is not a date"},
      {{"--from", "2004/03/01", "--to", "2004/02/01"},
       "--from 2004/03/01 lies after --to 2004/02/01"},
      {{"--bogus"}, "unknown option \"--bogus\""},
      {{"runs/a", "runs/b"}, "unexpected argument \"runs/b\" after the model directory \"runs/a\""},
      {{""}, "the model directory needs a name"},
      {{"-o"}, "-o needs a value"},
      {{"-o", ""}, "-o needs a file name"},
      {{"-o", "report.csv"}, "-o: \"report.csv\" does not end in .html: the page is HTML"},
      {{"-o", "pages/"}, "-o: \"pages/\" does not end in .html"},
      {{"--ensemble", "a", "-o", "ensemble.htm"}, "-o: \"ensemble.htm\" does not end in .html"},
      {{"--version=2"}, "--version takes no value"},
      {{"--warmup", "1", "--warmup", "2"}, "--warmup is given twice"},
      {{"--help=yes"}, "--help takes no value"},
      {{"--water-year-start", "0"}, "--water-year-start: \"0\" is not a month 1 to 12"},
      {{"--water-year-start", "13"}, "--water-year-start: \"13\" is not a month 1 to 12"},
      {{"--water-year-start", "Oct"}, "--water-year-start: \"Oct\" is not a month 1 to 12"},
      {{"--ensemble"}, "--ensemble needs at least one run directory"},
      {{"--ensemble", "a", "--objective", "kge2"},
       "--objective: \"kge2\" is not a metric; the metrics are "},
      {{"--ensemble", "a", "--behavioural", "high"},
       "--behavioural: \"high\" is not a finite number"},
      {{"--ensemble", "a", "--behavioural", "inf"},
       "--behavioural: \"inf\" is not a finite number"},
      {{"--objective", "kge"}, "--objective applies only with --ensemble"},
      {{"--behavioural", "0.5"}, "--behavioural applies only with --ensemble"},
      {{"--runs", "runs.txt"}, "--runs applies only with --ensemble"},
      {{"--parameters", "p.csv"}, "--parameters applies only with --ensemble"},
      {{"--ensemble", "a", "--objective", "kge", "--objective", "kge"},
       "--objective: \"kge\" is given twice"},
      {{"--ensemble", "a", "--runs", "x", "--runs", "y"}, "--runs is given twice"},
      {{"--ensemble", "a", "--wait", "-1"}, "--wait: \"-1\" is not a number of seconds"},
      {{"--ensemble", "a", "--wait", "nan"}, "--wait: \"nan\" is not a number of seconds"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    ReportOptions o;
    const Status status = parse_report_options(c.args, o);
    // A row that is wrongly accepted ends the whole test here, so the rows after it are not tried.
    ASSERT_FALSE(status.ok());
    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix.
    EXPECT_EQ(status.message().rfind("basinpost-report: ", 0), 0u) << status.message();
    EXPECT_NE(status.message().find(c.message), std::string::npos) << status.message();
    // The message carries no line end of its own, not even a final one.
    EXPECT_EQ(status.message().find('\n'), std::string::npos);
  }
}

}  // namespace
}  // namespace basinpost::report
