// The output step loop and the eight time-series reports: basin means over signed areas, the
// wet test, the river exchange and outlet sums, the observations, how the model output files
// may be laid out, and how a step that some file cannot complete ends the loop.

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "model_fixtures.hpp"

namespace basinpost_test {
namespace {

// `from` must not be empty: an empty match is found at every position, so the loop would not end.
// The search resumes behind the inserted text, which lets "\n" become "\r\n" without the new "\n"
// being matched again.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Seventeen significant digits are enough for a finite double to read back as the same double, so
// the numbers computed in a test and those the program reads from its files do not differ by a
// rounding.
std::string exact(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// The outputs are compared as whole maps, so a missing or additional file fails the test as a
// changed byte does.
TEST(StepLoop, BaseModelReportsByteForByte) {
  const Outcome outcome = run_model(base_model());
  EXPECT_EQ(outcome.run.status, 0);
  EXPECT_EQ(outcome.run.out, kBaseConsole);
  EXPECT_EQ(outcome.run.err, "");
  EXPECT_EQ(outcome.outputs(), base_outputs());
}

// Every one of these lays out the base model's numbers differently, or adds what must be
// ignored; each run must give exactly the base model's console and files.
TEST(StepLoop, LayoutsThatReadTheSame) {
  // `change` edits the file texts before they are written; `setup` acts on the model directory
  // itself and stays null for a layout that needs only other texts.
  struct Layout {
    const char* what;
    std::function<void(Files&)> change;
    DirSetup setup = nullptr;
  };
  const std::string long_remark(150000, 'x');
  // Digits rather than letters, because the tail of an overlong line, if it were taken for a new
  // line, would begin with a number just as a record does.
  const std::string long_digits(250000, '7');
  const std::vector<Layout> layouts = {
      {"a remark after the last groundwater value",
       [](Files& m) { m["sh.GW.txt"] = "0 2 4 8 remark 5 6\n1440 1 1 1 9 9 9 9\n"; }},
      {"groundwater remarks longer than any line buffer",
       [&](Files& m) {
         m["sh.GW.txt"] = "0 2 4 8 " + long_remark + "\n1440 1 1 1 " + long_digits + "\n";
       }},
      {"leading time values all zero",
       [](Files& m) {
         // The console must still show 1440.000000 for step 2, so the time it prints cannot come
         // from the time column of these files.
         for (const char* f : {"GW", "unsat", "et0", "et1", "et2", "Rech"}) {
           std::string& text = m[std::string("sh.") + f + ".txt"];
           text = replace_all(text, "1440 ", "0 ");
         }
       }},
      {"blank lines after the last groundwater record",
       [](Files& m) { m["sh.GW.txt"] += "\n\n  \t \n"; }},
      {"blank lines between groundwater records",
       [](Files& m) { m["sh.GW.txt"] = "0 2 4 8\n\n \n1440 1 1 1\n"; }},
      {"no line end after the last groundwater record",
       [](Files& m) { m["sh.GW.txt"] = "0 2 4 8\n1440 1 1 1"; }},
      {"element records broken over lines",
       [](Files& m) {
         // Outside the groundwater file a record is a count of numbers, not a line: one time value
         // and three element values, wherever the line ends fall. In sh.et0.txt below, step 2
         // begins in the middle of a line with "1440 2".
         m["sh.unsat.txt"] = "0\n0.5\n2\n-2\n1440\n0 0\n0\n";
         m["sh.et0.txt"] = "0 1\n1 1 1440 2\n0 0";
         m["sh.et1.txt"] = "0 0.25 0\n0\n\n1440 0 0 0\n";
         m["sh.et2.txt"] = "0 0 4 4 1440 0 0 -4";
         m["sh.Rech.txt"] = "0\n0.125\n0\n0\n1440\n1\n2\n3\n";
       }},
      {"river flux records on one line or one value a line",
       [](Files& m) {
         // River flux records have no time value. With four segments the eight numbers are two
         // steps: 10 20 30 40, then 1 2 3 4.
         m["sh.rivFlx1.txt"] = "10 20 30 40 1 2 3 4";
         m["sh.rivFlx4.txt"] = "1\n2\n3\n4\n2\n2\n2\n2\n";
       }},
      {"numbers with signs, points and exponents",
       [](Files& m) {
         // The same values in other spellings: 0.4e1 is 4 and 80E-1 is 8, and in the river file
         // .4e2 is 40.
         m["sh.GW.txt"] = "0 +2 0.4e1 80E-1\n1440. 1.0 +1 1e0\n";
         m["sh.rivFlx1.txt"] = "1e1 2.0e+1 30. .4e2\n+1 2 3 4\n";
         m["obs"] = "1e2 +2.00e2";
       }},
      {"CR LF line ends in every file",
       [](Files& m) {
         for (auto& [name, text] : m)
           text = replace_all(text, "\n", "\r\n");
       }},
      {"tabs, vertical tabs and form feeds between numbers",
       [](Files& m) {
         // The longer replacement ends in a blank itself; replace_all steps over it, so each
         // original blank is replaced once. The groundwater file gets plain tabs only.
         for (auto& [name, text] : m)
           text = replace_all(text, " ", name == "sh.GW.txt" ? "\t" : "\t\v\f ");
       }},
      {"river network on one line, what follows it ignored",
       [](Files& m) { m["sh.riv"] = replace_all(kBaseRiver, "\n", " ") + "Shape 2 x y\n"; }},
      {"other files holding more records than the groundwater file",
       [](Files& m) {
         // The groundwater file has two records and its end ends the loop, so the third records
         // here are never needed and must bring neither a step nor a warning.
         m["sh.unsat.txt"] += "2880 9 9 9\n";
         m["sh.rivFlx5.txt"] += "9 9 9 9\n";
         m["obs"] += "300\n";
       }},
      {"surplus numbers after the calibration and parameter numbers",
       [](Files& m) {
         m["sh.calib"] = numbers(30);
         m["sh.para"] = para_file("1440 99 98\n");
       }},
      {"outputs of an earlier run are replaced", [](Files&) {},
       [](const ModelDir& dir) {
         // The old files are filled with 5000 characters so that one written over in place,
         // without being cut to its new length, would show a tail of them.
         for (const auto& name : output_names())
           dir.write(name, std::string(5000, 's') + "\n");
       }},
  };
  // Each layout starts from a fresh base model, and the checks are EXPECT rather than ASSERT, so
  // one failing layout neither affects nor hides the others.
  for (const auto& layout : layouts) {
    SCOPED_TRACE(layout.what);
    Files model = base_model();
    layout.change(model);
    const Outcome outcome = run_model(model, "sh\n", layout.setup);
    EXPECT_EQ(outcome.run.status, 0);
    EXPECT_EQ(outcome.run.out, kBaseConsole);
    EXPECT_EQ(outcome.run.err, "");
    EXPECT_EQ(outcome.outputs(), base_outputs());
  }
}

// Large values whose sums round differently in any other order of operations: the basin means
// (area x value) / totalarea + sum in element order, the budget's running sum of the three
// evapotranspiration means slot by slot, the exchange sums segment by segment.
TEST(StepLoop, SumsKeepTheirOrderOfOperations) {
  // Two elements of areas 1 and 2 (total 3); segment 2 is the only outlet.
  const double area[2] = {1.0, 2.0};
  // Element 1 is the triangle (0,0), (2,0), (0,1) with area 1; element 2 is (0,0), (2,0), (0,2)
  // with area 2. These must agree with the mesh text below.
  const double total = 3.0;
  const double gw[2] = {359066211866.53, 220679339139.602};
  // Indexed by step, then evapotranspiration file, then element.
  const double et[2][3][2] = {{{620747578431.883, 157949029334.034},
                               {528705603445.351, 392551133530.068},
                               {146399139819.765, 505948586551.536}},
                              {{129996526753.588, 446916546929.909},
                               {155884338859.695, 172570410675.092},
                               {439615351314.011, 761481699737.63}}};
  // Step 1's exchange values: a0 and a1 go to river flux file 2 for segments 1 and 2, b0 and b1 to
  // file 3. Step 2 has zeros there.
  const double a0 = 522605916033699.8, b0 = 217282031119272.56;
  const double a1 = 534537940705691.5, b1 = 121633993137734.81;

  // The order the reports must follow: multiply by the area, divide by the total, then add the sum
  // so far.
  auto mean = [&](const double* v) {
    double sum = 0.0;
    for (int k = 0; k < 2; ++k)
      sum = (area[k] * v[k]) / total + sum;
    return sum;
  };
  // The same mean on paper, but dividing the area first rounds differently. It serves only to
  // prove that the chosen numbers can tell the two orders apart.
  auto weighted = [&](const double* v) {
    double sum = 0.0;
    for (int k = 0; k < 2; ++k)
      sum += (area[k] / total) * v[k];
    return sum;
  };
  const double out0 = mean(gw);
  double m[2][3];
  double b2 = 0.0, b2_grouped = 0.0;
  for (int s = 0; s < 2; ++s) {
    for (int f = 0; f < 3; ++f)
      m[s][f] = mean(et[s][f]);
    // Each of the three means is added to the running sum by itself. The grouped form on the next
    // line adds up a step's three means first, which rounds differently from the second step on.
    b2 = ((b2 + m[s][0]) + m[s][1]) + m[s][2];
    b2_grouped = b2_grouped + (m[s][0] + m[s][1] + m[s][2]);
  }
  // Both exchange values of segment 1 come before those of segment 2. The order it is checked
  // against takes file 2 for both segments and then file 3.
  const double base1 = (((0.0 + a0) + b0) + a1) + b1;
  // The fixture must tell the orders apart at six decimals.
  ASSERT_NE(f6(out0), f6(weighted(gw)));
  // Were the two orders equal in print, the report comparisons below would pass with either one; a
  // change to the constants must keep these assertions true.
  ASSERT_NE(f6(b2), f6(b2_grouped));
  ASSERT_NE(f6(-base1), f6(-((((0.0 + a0) + a1) + b0) + b1)));

  // The time values in the files are 0 and 1 while the parameter file says 1440, and the stamps
  // and console must follow the 1440. River flux file 1 gives the outlet, segment 2, a discharge
  // of 7 in step 1 and 11 in step 2.
  Files model = {
      {"start.txt", "20040101\n"},
      {"sh.mesh",
       "2 4\n1 1 2 3 0 0 0\n2 1 2 4 0 0 0\n"
       "1 0 0 0 1\n2 2 0 0 1\n3 0 1 0 1\n4 0 2 0 1\n"},
      {"sh.riv", river_file({2, -3})},
      {"sh.GW.txt", "0 " + exact(gw[0]) + " " + exact(gw[1]) + "\n1 0 0\n"},
      {"sh.unsat.txt", "0 0 0 1 0 0\n"},
      {"sh.Rech.txt", "0 0 0 1 0 0\n"},
      {"sh.rivFlx1.txt", "0 7 0 11\n"},
      {"sh.rivFlx2.txt", exact(a0) + " " + exact(a1) + " 0 0\n"},
      {"sh.rivFlx3.txt", exact(b0) + " " + exact(b1) + " 0 0\n"},
      {"sh.rivFlx4.txt", "0 0 0 0\n"},
      {"sh.rivFlx5.txt", "0 0 0 0\n"},
      {"sh.rivFlx6.txt", "0 0 0 0\n"},
      {"sh.calib", numbers(27)},
      {"sh.para", para_file("1440")},
      {"obs", "0 0\n"},
  };
  const char* et_files[3] = {"sh.et0.txt", "sh.et1.txt", "sh.et2.txt"};
  // Both steps of a file go on one line: time 0 with two element values, then time 1 with two
  // more.
  for (int f = 0; f < 3; ++f)
    model[et_files[f]] = "0 " + exact(et[0][f][0]) + " " + exact(et[0][f][1]) + " 1 " +
                         exact(et[1][f][0]) + " " + exact(et[1][f][1]) + "\n";

  const Outcome outcome = run_model(model);
  // The lookups with at() below throw when an output is missing, so a failed run has to end the
  // test here.
  ASSERT_EQ(outcome.run.status, 0) << outcome.run.err;
  EXPECT_EQ(outcome.run.out, through_river("3.000000") + progress(1, 1440) + progress(2, 1440));
  EXPECT_EQ(outcome.after.at("storage.txt"), kStorageHeader + "2004/01/01 00:00," + f6(out0) +
                                                 ",0.000000\n2004/01/02 00:00,0.000000,0.000000\n");
  EXPECT_EQ(outcome.after.at("et.txt"),
            kEtHeader + "2004/01/01 00:00," + f6(m[0][0]) + "," + f6(m[0][1]) + "," + f6(m[0][2]) +
                "\n2004/01/02 00:00," + f6(m[1][0]) + "," + f6(m[1][1]) + "," + f6(m[1][2]) + "\n");
  // The sum is formed from the unrounded means of files et1 and et2, not from the six-decimal
  // numbers printed in et.txt.
  EXPECT_EQ(outcome.after.at("tpluse.txt"), kTpluseHeader + "2004/01/01 00:00," +
                                                f6(m[0][1] + m[0][2]) + "\n2004/01/02 00:00," +
                                                f6(m[1][1] + m[1][2]) + "\n");
  // The report shows the exchange sum negated. For step 2 that sum is zero, and it must appear
  // without a minus sign.
  EXPECT_EQ(outcome.after.at("flowseparation.txt"),
            kFlowHeader + "2004/01/01 00:00," + f6(-base1) +
                ",0.000000\n2004/01/02 00:00,0.000000,0.000000\n");
  // Outlet discharge per unit area: 7 / 3 is printed as 2.333333 and 11 / 3 as 3.666667.
  EXPECT_EQ(outcome.after.at("recharge.txt"), kRechargeHeader + "2004/01/01 00:00,0.000000," +
                                                  f6(7.0 / total) + "\n2004/01/02 00:00,0.000000," +
                                                  f6(11.0 / total) + "\n");
  // A step's row holds the six basin means and then the outlet discharge. The closing row mixes
  // two kinds of figures: storage is averaged over the steps (step 2 is zero, hence out0 / 2),
  // while evapotranspiration and discharge are summed, the latter per unit area: (7 + 11) / 3 = 6.
  EXPECT_EQ(outcome.after.at("budget.txt"),
            f6(out0) + "\t0.000000\t" + f6(m[0][0]) + "\t" + f6(m[0][1]) + "\t" + f6(m[0][2]) +
                "\t0.000000\t7.000000\t\n0.000000\t0.000000\t" + f6(m[1][0]) + "\t" + f6(m[1][1]) +
                "\t" + f6(m[1][2]) + "\t0.000000\t11.000000\t\n" + f6(out0 / 2) + "\t0.000000\t" +
                f6(b2) + "\t" + f6(18.0 / total) + "\t");
}

// Not-a-number, infinities, overflow, underflow and negative zeros in one step of the base
// model: NaN is always "nan", whatever its sign, and a zero never carries a minus sign.
TEST(StepLoop, SpecialValuesAsWritten) {
  Files model = base_model();
  // The groundwater file has a single record, so the run ends after one step although files left
  // as they were in the base model go on.
  model["sh.GW.txt"] = "0 nan 1 1\n";
  model["sh.unsat.txt"] = "0 1e400 0 0\n";
  model["sh.et0.txt"] = "0 -Infinity 0 0\n";
  model["sh.et1.txt"] = "0 1e-400 0 0\n";
  model["sh.et2.txt"] = "0 -0 -0.0 0\n";
  model["sh.Rech.txt"] = "0 NAN 0 0\n";
  // Segments 2 and 4 are the outlets. Segment 2, the one reported as discharge, gets a value that
  // underflows to negative zero and must print as 0.000000; segment 4 gets the large one.
  model["sh.rivFlx1.txt"] = "0 -1e-400 0 1.5e15\n";
  model["sh.rivFlx2.txt"] = "-nan 0 0 0\n";
  // The report negates the exchange, so this infinity appears as -inf in the second flow column.
  model["sh.rivFlx4.txt"] = "INF 0 0 0\n";
  model["obs"] = "-0\n";
  const Outcome outcome = run_model(model);
  ASSERT_EQ(outcome.run.status, 0) << outcome.run.err;
  EXPECT_EQ(outcome.run.out, through_river() + "1\t0.000000\n");
  const std::string stamp = "2004/02/28 00:00,";
  // One special value spoils the basin mean of its file, while in the join table elements 2 and 3
  // keep their own finite values. The outlets' sum of 1.5e15 over the basin area of 4 gives
  // 375000000000000.
  const Files expected = {
      {"storage.txt", kStorageHeader + stamp + "nan,inf\n"},
      {"et.txt", kEtHeader + stamp + "-inf,0.000000,0.000000\n"},
      {"recharge.txt", kRechargeHeader + stamp + "nan,375000000000000.000000\n"},
      {"discharge.txt", kDischargeHeader + stamp + "0.000000,0.000000\n"},
      {"GWunsat.txt", kGWunsatHeader + "nan,inf\n"},
      {"tpluse.txt", kTpluseHeader + stamp + "0.000000\n"},
      {"flowseparation.txt", kFlowHeader + stamp + "nan,-inf\n"},
      {"simuobs.txt", kSimuobsHeader + "0.000000,0.000000\n"},
      {"budget.txt",
       "nan\tinf\t-inf\t0.000000\t0.000000\tnan\t0.000000\t1500000000000000.000000\t\n"
       "nan\tinf\t-inf\t375000000000000.000000\t"},
      // element 1 is wet: its groundwater value is not a number
      {"jointable.txt", kJoinHeader + "1,nan,inf,-inf,0.000000,0.000000,1\n"
                                      "2,1.000000,0.000000,0.000000,0.000000,0.000000,0\n"
                                      "3,1.000000,0.000000,0.000000,0.000000,0.000000,0\n"},
      {"calib.txt", kBaseCalib},
  };
  EXPECT_EQ(outcome.outputs(), expected);
}

// The wet test compares each groundwater value with (zmax - zmin) - 0.3 of its element: 2.7
// for element 1, 1.7 for elements 2 and 3. Equal is dry, above or not a number is wet.
TEST(StepLoop, WetCountsAtAboveAndBelowTheThreshold) {
  const double inf = std::numeric_limits<double>::infinity();
  // Computed by subtraction instead of written as 2.7 and 1.7, because a literal could differ in
  // the last bit and the "equal" cases need the very same double.
  const double high = 3.0 - 0.3, low = 2.0 - 0.3;
  // One row per step, one column per element. Down the columns, element 1 is dry, wet, wet;
  // element 2 is wet three times; element 3 is dry three times. That gives the counts 2, 3 and 0.
  const std::vector<std::vector<std::string>> steps = {
      {exact(high), "nan", "1.6"},                             // at, NaN, below
      {exact(std::nextafter(high, inf)), "-nan", exact(low)},  // just above, NaN, at
      {"inf", "5", exact(std::nextafter(low, -inf))},          // above, above, just below
  };
  Files model = base_model();
  std::string gw, zeros, river;
  // There are three steps here, so each of the other model output files needs three records too;
  // one that ran out would end the loop before the last step is counted.
  for (std::size_t s = 0; s < steps.size(); ++s) {
    gw += std::to_string(s) + " " + steps[s][0] + " " + steps[s][1] + " " + steps[s][2] + "\n";
    zeros += std::to_string(s) + " 0 0 0\n";
    river += "0 0 0 0\n";
  }
  model["sh.GW.txt"] = gw;
  for (const char* f : {"unsat", "et0", "et1", "et2", "Rech"})
    model[std::string("sh.") + f + ".txt"] = zeros;
  for (int f = 1; f <= 6; ++f)
    model["sh.rivFlx" + std::to_string(f) + ".txt"] = river;
  const Outcome outcome = run_model(model);
  ASSERT_EQ(outcome.run.status, 0) << outcome.run.err;
  const auto rows = split_lines(outcome.after.at("jointable.txt"));
  // The header and one row per element; the loop below indexes the rows without a further check.
  ASSERT_EQ(rows.size(), 4u);
  const std::vector<std::string> wet = {"2", "3", "0"};  // element 2 is wet in every step
  for (int k = 0; k < 3; ++k) {
    const std::string& row = rows[k + 1];
    // The wet count is the last field of a row, so the text after the last comma is enough.
    EXPECT_EQ(row.substr(row.rfind(',') + 1), wet[k]) << "element " << k + 1 << ": " << row;
  }
}

// The discharge columns with and without an observation file and an outletID; every other
// output stays the base model's.
TEST(StepLoop, DischargeAndObservations) {
  struct DischargeCase {
    const char* what;
    const char* outlet_id;          // nullptr: no outletID
    const char* obs;                // nullptr: no obs file
    std::vector<std::string> rows;  // simulated,observed per step
    int warned_step;                // 0: no warning
  };
  // River flux file 1 holds 10 20 30 40 and then 1 2 3 4, so the simulated column names the
  // segment: 20 and 2 are segment 2, the first outlet, used when there is no outletID; "3" picks
  // 30 and 3 although segment 3 is no outlet. In the last case reading stops at "n/a", so the 300
  // behind it is not used for step 2.
  const std::vector<DischargeCase> cases = {
      {"first outlet, observed",
       nullptr,
       "100\n200\n",
       {"20.000000,100.000000", "2.000000,200.000000"},
       0},
      {"no observation file", nullptr, nullptr, {"20.000000,0.000000", "2.000000,0.000000"}, 0},
      {"a non-outlet chosen, observed",
       "1\n",
       "100 200",
       {"10.000000,100.000000", "1.000000,200.000000"},
       0},
      {"a non-outlet chosen, no observation file",
       "3\n",
       nullptr,
       {"30.000000,0.000000", "3.000000,0.000000"},
       0},
      {"the second outlet chosen",
       "4",
       "100 200",
       {"40.000000,100.000000", "4.000000,200.000000"},
       0},
      {"observations end after step 1",
       "4",
       "100\n",
       {"40.000000,100.000000", "4.000000,0.000000"},
       2},
      {"an empty observation file", nullptr, "", {"20.000000,0.000000", "2.000000,0.000000"}, 1},
      {"observations end in text",
       nullptr,
       "100 n/a 300\n",
       {"20.000000,100.000000", "2.000000,0.000000"},
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Files model = base_model();
    // The base model brings its own observations; they go first so that a null `obs` really means
    // no file.
    model.erase("obs");
    if (c.obs != nullptr) model["obs"] = c.obs;
    if (c.outlet_id != nullptr) model["outletID"] = c.outlet_id;
    const Outcome outcome = run_model(model);
    EXPECT_EQ(outcome.run.status, 0);
    EXPECT_EQ(outcome.run.out, through_river() + (c.obs ? "" : "no observation\n") +
                                   "1\t0.000000\n2\t1440.000000\n");
    // Observations that run out cost one warning, at the first step without a value, and do not
    // end the loop: later steps are still reported, with 0.000000 as observed. A file that is
    // absent altogether gives the console line instead of a warning.
    if (c.warned_step == 0) {
      EXPECT_EQ(outcome.run.err, "");
    } else {
      expect_one_warning(outcome.run.err, "obs", c.warned_step);
    }
    Files expected = base_outputs();
    expected["discharge.txt"] = kDischargeHeader + "2004/02/28 00:00," + c.rows[0] +
                                "\n2004/02/29 00:00," + c.rows[1] + "\n";
    // Without an observation file only the header is written. An empty file still yields a row for
    // each step.
    expected["simuobs.txt"] =
        kSimuobsHeader + (c.obs ? c.rows[0] + "\n" + c.rows[1] + "\n" : std::string());
    EXPECT_EQ(outcome.outputs(), expected);
  }
}

// A step is processed only when every model output file completes its record; the first step
// that one cannot complete ends the loop with one warning, and the summaries cover the steps
// before it. Only the groundwater file's own end ends the loop without a word.
TEST(StepLoop, IncompleteStepEndsTheLoop) {
  // `complete_steps` is the number of steps before the damage, 0 or 1; the warning must name the
  // step after them.
  struct ShortCase {
    const char* what;
    std::string file;
    std::string content;
    int complete_steps;
    bool warned;
  };
  // Too few numbers and text in place of a number count alike. The last case differs from the
  // blank lines that LayoutsThatReadTheSame allows: a groundwater line with text where the time
  // value belongs is reported, not skipped.
  const std::vector<ShortCase> cases = {
      {"unsaturated storage file one record short", "sh.unsat.txt", "0 0.5 2 -2\n", 1, true},
      {"unsaturated storage record missing its last value", "sh.unsat.txt",
       "0 0.5 2 -2\n1440 0 0\n", 1, true},
      {"text inside an evaporation record", "sh.et2.txt", "0 0 4 4\n1440 0 x -4\n", 1, true},
      {"an empty recharge file", "sh.Rech.txt", "", 0, true},
      {"river flux file 1 one value short", "sh.rivFlx1.txt", "10 20 30 40\n1 2 3\n", 1, true},
      {"text in river flux file 6", "sh.rivFlx6.txt", "0 0 0 -1\n2 2 2 abc\n", 1, true},
      {"an empty river flux file 3", "sh.rivFlx3.txt", "", 0, true},
      {"groundwater record ended by the file", "sh.GW.txt", "0 2 4 8\n1440 1 1", 1, true},
      {"groundwater record holding text", "sh.GW.txt", "0 2 4 8\n1440 1 one 1\n", 1, true},
      {"groundwater line that is no record", "sh.GW.txt", "0 2 4 8\nend of run 1 1 1\n", 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Files model = base_model();
    model[c.file] = c.content;
    const Outcome outcome = run_model(model);
    EXPECT_EQ(outcome.run.status, 0);
    // An incomplete step must not reach the console either, so its line is printed only when all
    // files have delivered the record.
    EXPECT_EQ(outcome.run.out, through_river() + (c.complete_steps ? "1\t0.000000\n" : ""));
    if (c.warned) {
      expect_one_warning(outcome.run.err, c.file, c.complete_steps + 1);
    } else {
      EXPECT_EQ(outcome.run.err, "");
    }
    EXPECT_EQ(outcome.outputs(), c.complete_steps ? base_outputs_first_step() : no_step_outputs(3));
  }
}

// A model large enough that every file spans many read buffers, read in parallel with four
// threads: 3000 elements over 20 daily steps. Every element is the same triangle (area 0.5, wet
// threshold 0.7), so the expected means follow from the values alone.
TEST(StepLoop, LargeModelAcrossManyReadBuffers) {
  constexpr int kElements = 3000, kSteps = 20;
  const double total = 0.5 * kElements;
  // Multiples of 1/8 from -20 to 104.875, which doubles hold exactly. For j = 0, k = 3, s = 2: (21
  // + 26) % 1000 = 47, 47 / 8 - 20 = -14.125. The factor 7 + j makes the six files differ, so a
  // mix-up of files would show.
  auto value = [](int j, int k, int s) { return ((k * (7 + j) + s * 13) % 1000) / 8.0 - 20.0; };

  std::string mesh = std::to_string(kElements) + " 3\n";
  for (int k = 1; k <= kElements; ++k)
    mesh += std::to_string(k) + " 1 2 3 0 0 0\n";
  mesh += "1 0 0 0 1\n2 1 0 0 1\n3 0 1 0 1\n";
  Files model = {
      {"start.txt", "20040101\n"},    {"sh.mesh", mesh},
      {"sh.riv", river_file({-3})},   {"sh.calib", numbers(27)},
      {"sh.para", para_file("1440")},
  };
  // The order is part of the test: j selects the values written here and also the budget column
  // and the join table column expected below.
  const char* element_files[6] = {"sh.GW.txt",  "sh.unsat.txt", "sh.et0.txt",
                                  "sh.et1.txt", "sh.et2.txt",   "sh.Rech.txt"};
  for (int j = 0; j < 6; ++j) {
    std::string& text = model[element_files[j]];
    for (int s = 0; s < kSteps; ++s) {
      text += std::to_string(s * 1440);
      for (int k = 0; k < kElements; ++k)
        text.append(" ").append(exact(value(j, k, s)));
      text += "\n";
    }
  }
  for (int s = 0; s < kSteps; ++s) {
    // The single segment is the outlet. Its discharge grows by 1.5 a step from 0, while files 2 to
    // 6 hold the constants 0.25, 0.375, 0.5, 0.625 and 0.75.
    model["sh.rivFlx1.txt"] += exact(1.5 * s) + "\n";
    for (int f = 2; f <= 6; ++f)
      model["sh.rivFlx" + std::to_string(f) + ".txt"] += exact(0.125 * f) + "\n";
    model["obs"] += std::to_string(s) + "\n";
  }

  std::string storage = kStorageHeader, budget, flow = kFlowHeader;
  std::vector<std::vector<double>> spatial(6, std::vector<double>(kElements, 0.0));
  std::vector<int> wet(kElements, 0);
  double b0 = 0, b1 = 0, b2 = 0, b3 = 0;
  for (int s = 0; s < kSteps; ++s) {
    double out[6];
    for (int j = 0; j < 6; ++j) {
      out[j] = 0.0;
      for (int k = 0; k < kElements; ++k) {
        const double v = value(j, k, s);
        // The same order of operations as `mean` in SumsKeepTheirOrderOfOperations; another one
        // could change the last printed digits.
        out[j] = (0.5 * v) / total + out[j];
        spatial[j][k] = spatial[j][k] + v;
        // Written as a negated >= so that a value that is not a number would count as wet. With
        // steps of 1/8, 0.625 is dry and 0.75 is wet; no value lies at the threshold itself.
        if (j == 0 && !((1.0 - 0.3) >= v)) ++wet[k];
      }
      budget += f6(out[j]) + "\t";
    }
    b0 = b0 + out[0];
    b1 = b1 + out[1];
    b2 = ((b2 + out[2]) + out[3]) + out[4];
    b3 = b3 + 1.5 * s;
    budget += f6(1.5 * s) + "\t\n";
    char stamp[32];
    // The step number serves as the day of January, which holds for up to 31 steps.
    std::snprintf(stamp, sizeof stamp, "2004/01/%02d 00:00,", s + 1);
    storage += stamp + f6(out[0]) + "," + f6(out[1]) + "\n";
    // Files 2 and 3 make the first column, -(0.25 + 0.375) = -0.625; files 4 to 6 make the second,
    // -(0.5 + 0.625 + 0.75) = -1.875.
    flow += stamp + std::string("-0.625000,-1.875000\n");
  }
  // The discharge figure can be checked by hand: 1.5 x (0 + 1 + ... + 19) = 285, and 285 / 1500 =
  // 0.19.
  budget += f6(b0 / kSteps) + "\t" + f6(b1 / kSteps) + "\t" + f6(b2) + "\t" + f6(b3 / total) + "\t";
  std::string join = kJoinHeader;
  for (int k = 0; k < kElements; ++k) {
    join += std::to_string(k + 1);
    // Only five of the six files have a column in the join table; recharge, the last, is left out.
    // Each figure is the element's mean over the steps.
    for (int j = 0; j < 5; ++j)
      join.append(",").append(f6(spatial[j][k] / kSteps));
    join.append(",").append(std::to_string(wet[k])).append("\n");
  }

  const Outcome outcome = run_model(model);
  ASSERT_EQ(outcome.run.status, 0) << outcome.run.err;
  EXPECT_EQ(outcome.run.err, "");
  EXPECT_EQ(outcome.after.at("storage.txt"), storage);
  EXPECT_EQ(outcome.after.at("flowseparation.txt"), flow);
  EXPECT_EQ(outcome.after.at("budget.txt"), budget);
  EXPECT_EQ(outcome.after.at("jointable.txt"), join);
}

}  // namespace
}  // namespace basinpost_test
