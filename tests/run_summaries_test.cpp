// The run summaries: budget.txt's rows and summary row, the element join table and calib.txt.

#include <string>
#include <vector>

#include "model_fixtures.hpp"

namespace basinpost_test {
namespace {

// The base model's budget without its two outlet columns, over a network without outlets.
TEST(Summaries, BudgetRowsWithTwoOutletsAndWithNone) {
  const Outcome two = run_model(base_model());
  EXPECT_EQ(two.run.status, 0);
  EXPECT_EQ(two.after.at("budget.txt"), base_outputs()["budget.txt"]);

  Files model = base_model();
  model["sh.riv"] = river_file({2, 3, 4, 1});
  model["outletID"] = "2\n";
  const Outcome none = run_model(model);
  EXPECT_EQ(none.run.status, 0);
  EXPECT_EQ(none.run.err, "");
  // The last line is the summary row and has no line end. Its 2.000000 is the mean of 3 and 1, its
  // -0.250000 the mean of -0.5 and 0, and its 2.250000 equals the third to fifth columns added
  // over both rows: 1 + 0.25 + 0 + 2 + 0 - 1.
  EXPECT_EQ(none.after.at("budget.txt"),
            "3.000000\t-0.500000\t1.000000\t0.250000\t0.000000\t0.125000\t\n"
            "1.000000\t0.000000\t2.000000\t0.000000\t-1.000000\t1.250000\t\n"
            "2.000000\t-0.250000\t2.250000\t0.000000\t");
  EXPECT_EQ(none.after.at("recharge.txt"), kRechargeHeader +
                                               "2004/02/28 00:00,0.125000,0.000000\n"
                                               "2004/02/29 00:00,1.250000,0.000000\n");
}

// The base model with a third step: groundwater 4 and unsaturated storage 1 everywhere, every
// other value 0.
TEST(Summaries, ThreeStepRun) {
  // A step counts when each of the twelve output files holds it, so the third record goes into all
  // of them: two here, four in the next loop and six in the river loop.
  Files model = base_model();
  model["sh.GW.txt"] += "2880 4 4 4\n";
  model["sh.unsat.txt"] += "2880 1 1 1\n";
  for (const char* f : {"et0", "et1", "et2", "Rech"})
    model[std::string("sh.") + f + ".txt"] += "2880 0 0 0\n";
  // River files carry no time value, so their record is four bare numbers.
  for (int f = 1; f <= 6; ++f)
    model["sh.rivFlx" + std::to_string(f) + ".txt"] += "0 0 0 0\n";
  model["obs"] += "300\n";
  const Outcome outcome = run_model(model);
  ASSERT_EQ(outcome.run.status, 0) << outcome.run.err;
  EXPECT_EQ(outcome.run.out, kBaseConsole + "3\t2880.000000\n");

  const std::string budget = outcome.after.at("budget.txt");
  const auto lines = split_lines(budget);
  ASSERT_EQ(lines.size(), 4u) << budget;
  for (const auto& line : lines)
    EXPECT_EQ(line.back(), '\t') << line;
  EXPECT_NE(budget.back(), '\n');
  // The base text's last line break ends its second step row, because the summary row has none.
  // Cutting just after it keeps the step rows and drops the old summary.
  const std::string base = base_outputs()["budget.txt"];
  const std::string rows = base.substr(0, base.rfind('\n') + 1);
  // The first two summary figures are means over three steps: (3 + 1 + 4) / 3 and (-0.5 + 0 + 1) /
  // 3. The third stays 2.25 as in the two-step run, because the new step adds zeros to a total.
  EXPECT_EQ(budget, rows +
                        "4.000000\t1.000000\t0.000000\t0.000000\t0.000000\t0.000000\t0.000000\t"
                        "0.000000\t\n" +
                        f6(8.0 / 3) + "\t" + f6(0.5 / 3) + "\t2.250000\t16.500000\t");

  // Means over three steps; element 1 is wet once (4 > 2.7), elements 2 and 3 twice.
  EXPECT_EQ(outcome.after.at("jointable.txt"),
            kJoinHeader + "1," + f6(7.0 / 3) + ",0.500000,1.000000," + f6(0.25 / 3) +
                ",0.000000,1\n"
                "2,3.000000,1.000000," +
                f6(1.0 / 3) + ",0.000000," + f6(4.0 / 3) + ",2\n3," + f6(13.0 / 3) + "," +
                f6(-1.0 / 3) + "," + f6(1.0 / 3) + ",0.000000,0.000000,2\n");
}

// A run that finds no step still ends with status 0. Empty or blank groundwater gives no warning,
// while a word in place of the first time value gives one.
TEST(Summaries, RunWithoutStep) {
  struct NoStepCase {
    const char* what;
    std::string groundwater;
    bool observed;
    std::string err = "";
  };
  const std::vector<NoStepCase> cases = {
      {"empty groundwater file", "", true},
      {"groundwater file of white space only", "  \n\n\t\r\n", true},
      {"groundwater file beginning with text", "no output yet\n0 1 1 1\n", true,
       "warning: sh.GW.txt: line 1: found \"no\" where step 1's time value belongs; the steps "
       "end there\n"},
      {"no step and no observation file", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Files model = base_model();
    model["sh.GW.txt"] = c.groundwater;
    if (!c.observed) model.erase("obs");
    const Outcome outcome = run_model(model);
    EXPECT_EQ(outcome.run.status, 0);
    EXPECT_EQ(outcome.run.out, through_river() + (c.observed ? "" : "no observation\n"));
    EXPECT_EQ(outcome.run.err, c.err);
    EXPECT_EQ(outcome.outputs(), no_step_outputs(3));
  }
}

// The labels of calib.txt with their positions in the calibration file.
const std::vector<std::pair<int, std::string>>& calib_labels() {
  // Positions 6, 7, 12 to 19 and 25 have no label and do not appear in calib.txt. The order here
  // is the order of the printed fields.
  static const std::vector<std::pair<int, std::string>> labels = {
      {1, "geolKsatH"}, {2, "geolKsatV"},      {3, "soilKsatV"},    {4, "macKsatH"},
      {5, "macKsatV"},  {8, "MacroporeDepth"}, {9, "Porosity"},     {10, "Alpha"},
      {11, "Beta"},     {20, "Transpiration"}, {21, "Evaporation"}, {22, "rivRough"},
      {23, "rivKsatH"}, {24, "rivKsatV"},      {26, "rivDepth"},    {27, "rivWidCoeff"}};
  return labels;
}

// calib.txt for a file whose first `count` numbers are 1, 2, 3, ... and that holds no more.
std::string calib_through(int count) {
  std::string text;
  // In such a file the number at position n is n, so a label's position doubles as its expected
  // value. For count 9, Porosity at 9 gives 9.000000 and Alpha at 10 gives nan.
  for (const auto& [position, label] : calib_labels())
    text += "[" + label + ":" + (position <= count ? f6(position) : "nan") + "]\t";
  return text;
}

TEST(Summaries, CalibrationSummary) {
  struct CalibCase {
    const char* what;
    std::string calib;
    std::string expected;
    int warned_count;  // -1: no warning
  };
  // In the last case nine numbers precede numbers(18), so position p from 10 on holds p - 9:
  // Transpiration at 20 gives 11. The nan at position 8 counts as a number, so the file holds 27
  // and no warning is due.
  const std::vector<CalibCase> cases = {
      {"27 numbers", numbers(27), kBaseCalib, -1},
      {"30 numbers: those after the 27th do not matter", numbers(30), kBaseCalib, -1},
      {"one number a line", numbers(27, "\n"), kBaseCalib, -1},
      {"tabs and CR LF", numbers(27, "\t\r\n"), kBaseCalib, -1},
      {"25 numbers", numbers(25), calib_through(25), 25},
      {"9 numbers, then text", numbers(9) + "x 10 11\n", calib_through(9), 9},
      {"no number at all", "", calib_through(0), 0},
      {"six decimals, correctly rounded, every digit kept",
       "0.0000002 1e22 -0 0.0000006 -2.5 6 7 nan 1.0000005 " + numbers(18),
       "[geolKsatH:0.000000]\t[geolKsatV:10000000000000000000000.000000]\t"
       "[soilKsatV:0.000000]\t[macKsatH:0.000001]\t[macKsatV:-2.500000]\t"
       "[MacroporeDepth:nan]\t[Porosity:1.000001]\t[Alpha:1.000000]\t[Beta:2.000000]\t"
       "[Transpiration:11.000000]\t[Evaporation:12.000000]\t[rivRough:13.000000]\t"
       "[rivKsatH:14.000000]\t[rivKsatV:15.000000]\t[rivDepth:17.000000]\t"
       "[rivWidCoeff:18.000000]\t",
       -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Files model = base_model();
    model["sh.calib"] = c.calib;
    const Outcome outcome = run_model(model);
    EXPECT_EQ(outcome.run.status, 0);
    EXPECT_EQ(outcome.run.out, kBaseConsole);
    EXPECT_EQ(outcome.after.at("calib.txt"), c.expected);
    if (c.warned_count < 0) {
      EXPECT_EQ(outcome.run.err, "");
    } else {
      const std::string& err = outcome.run.err;
      // A reverse search from position 0 can match only at the start, so this is a prefix test.
      EXPECT_EQ(err.rfind("warning: ", 0), 0u) << err;
      // The first line break must be the last character. On an empty text both sides would be npos
      // and agree, so the prefix check above is what rejects a missing warning.
      EXPECT_EQ(err.find('\n'), err.size() - 1) << "not one line: " << err;
      EXPECT_NE(err.find("sh.calib"), std::string::npos) << err;
      EXPECT_TRUE(has_token(err, std::to_string(c.warned_count))) << err;
    }
    // Whatever the calibration file holds, it may change calib.txt alone; the other outputs must
    // equal the base run's.
    Files others = outcome.outputs();
    others.erase("calib.txt");
    Files expected = base_outputs();
    expected.erase("calib.txt");
    EXPECT_EQ(others, expected);
  }
}

}  // namespace
}  // namespace basinpost_test
