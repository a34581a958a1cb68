// Reading the report files, the budget file and the obs file as basinpost writes them, and the
// messages for files that are broken or do not belong to one run.

#include "report/inputs/report_inputs.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "report_fixture.hpp"

namespace basinpost::report {
namespace {

using report_test::TempDir;
using report_test::write_report_files;

// The header has to match in full: a shortened one such as "Date,Simulated" is refused in the
// tests below.
constexpr const char* kHeader = "Date,Simulated_Discharge(cmd),Observed_Discharge(cmd)";

// Parses the text of one dated report file from an exact-size copy, so that a read past the end
// of the text would be seen.
Status parse_report(const std::string& text, std::vector<StepRecord>& steps,
                    ReportSlot slot = kDischargeReport) {
  const std::vector<char> bytes(text.begin(), text.end());
  DatedRows rows;
  // The slot picks the table entry with the file's name, header and columns. `rows` is needed for
  // the call but dropped, since these tests look only at the steps.
  return parse_dated_report(std::string_view(bytes.data(), bytes.size()), kReportTables[slot],
                            steps, rows);
}

TEST(ReportInputs, DatedReportRowsAsBasinpostWritesThem) {
  // The same rows are read with both line ends. A carriage return left on a line would spoil the
  // header's match and the last number of the first row.
  for (const char* end : {"\n", "\r\n"}) {
    SCOPED_TRACE(end[0] == '\r' ? "CRLF line ends" : "LF line ends");
    const std::string text = std::string(kHeader) + end + "2004/01/01 00:00,0.200000,5.500000" +
                             end + "2004/12/31 23:30,nan,-9999.000000";  // no final line end
    std::vector<StepRecord> steps;
    // The second parse in the message runs only if the assertion fails, so on success the text is
    // parsed once.
    ASSERT_TRUE(parse_report(text, steps).ok()) << parse_report(text, steps).message();
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[1].stamp.year, 2004);
    EXPECT_EQ(steps[1].stamp.month, 12);
    EXPECT_EQ(steps[1].stamp.day, 31);
    EXPECT_EQ(steps[1].stamp.hour, 23);
    EXPECT_EQ(steps[1].stamp.minute, 30);
    // Exact equality holds because "0.200000" and the literal 0.2 both round to the same nearest
    // double.
    EXPECT_EQ(steps[0].chosen_outlet, 0.2);
    EXPECT_EQ(steps[0].observed, 5.5);
    EXPECT_TRUE(std::isnan(steps[1].chosen_outlet));
    // -9999 stays an ordinary number at this stage, while the text nan becomes a NaN.
    EXPECT_EQ(steps[1].observed, -9999.0);
  }
  std::vector<StepRecord> none;
  // A header without rows is a valid report of a run with no steps, not an error.
  EXPECT_TRUE(parse_report(std::string(kHeader) + "\n", none).ok());
  EXPECT_TRUE(none.empty());
}

TEST(ReportInputs, EveryColumnOfTheDatedFilesFillsItsField) {
  // Each file in turn over the same two steps, every column with a value of its own: the second
  // file fills the steps that the first set, and every field ends up with its column's value.
  std::vector<StepRecord> steps;
  // The first column's value in the current file; column c holds value + c. The first file thus
  // carries 1, 2 and so on, the second 11, 12 and so on.
  double value = 1.0;
  for (const ReportSlot slot : kDatedInputs) {
    const ReportTable& table = kReportTables[slot];
    SCOPED_TRACE(table.name);
    std::string text = std::string(table.header) + "\n";
    // Both steps get the same numbers, so a wrong value points to a mixed-up column and not to a
    // mixed-up row.
    for (const char* stamp : {"2004/01/01 00:00", "2004/01/02 00:00"}) {
      text += stamp;
      for (std::size_t c = 0; c < table.columns.size(); ++c)
        text.append(",").append(std::to_string(value + static_cast<double>(c)));
      text += "\n";
    }
    // `steps` is carried from file to file. The first file creates the two steps, and later ones
    // must fill them by position without adding more, hence the size check below.
    ASSERT_TRUE(parse_report(text, steps, slot).ok()) << parse_report(text, steps, slot).message();
    ASSERT_EQ(steps.size(), 2u);
    for (std::size_t c = 0; c < table.columns.size(); ++c) {
      // Each entry of `columns` is a pointer to a member of StepRecord, so the table itself says
      // which field a column must fill.
      EXPECT_EQ(steps[0].*table.columns[c], value + static_cast<double>(c)) << "column " << c;
      EXPECT_EQ(steps[1].*table.columns[c], value + static_cast<double>(c)) << "column " << c;
    }
    // Steps of ten keep the files' values apart as long as no table has more than ten columns. A
    // wider one would let two fields share a value and hide a mix-up.
    value += 10.0;
  }
  // The earlier files' fields were left as they were filled.
  EXPECT_EQ(steps[1].*kReportTables[kDatedInputs[0]].columns[0], 1.0);
}

TEST(ReportInputs, BrokenDatedReportsNameTheLineAndTheFault) {
  const std::string h = std::string(kHeader) + "\n";
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"", "discharge.txt: line 1: expected the header line " + std::string(kHeader)},
      {"Date,Simulated\n", "discharge.txt: line 1: expected the header line"},
      {h + "2004/13/01 00:00,1,2\n", "line 2: \"2004/13/01 00:00\" is not a date stamp"},
      {h + "2003/02/29 00:00,1,2\n", "line 2: \"2003/02/29 00:00\" is not a date stamp"},
      {h + "2004/01/01 00:00,1,2\n2004/01/02 00:00,1\n",
       "line 3: expected 3 comma-separated fields, found 2"},
      {h + "2004/01/01 00:00,1,2,3\n", "line 2: expected 3 comma-separated fields, found 4"},
      {h + "2004/01/01 00:00,1,abc\n", "line 2: field 3: \"abc\" is not a number"},
      {h + "2004/01/01 00:00,1,\n", "line 2: field 3: \"\" is not a number"},
      {h + "2004/01/01 00:00,1 ,2\n", "line 2: field 2: \"1 \" is not a number"},
      {h + "\n2004/01/01 00:00,1,2\n", "line 2: empty line among the steps"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<StepRecord> steps;
    const Status status = parse_report(c.text, steps);
    ASSERT_FALSE(status.ok());
    // A search and not a comparison, because most expected texts leave out the file name at the
    // front.
    EXPECT_NE(status.message().find(c.message), std::string::npos) << status.message();
    // The message must stay on one line even though the faulty text it quotes comes from a file of
    // many lines.
    EXPECT_EQ(status.message().find('\n'), std::string::npos);
  }
}

Status parse_budget(const std::string& text, BudgetFile& budget) {
  // An exact-size copy here too, so that a read past the last tab or digit would be seen.
  const std::vector<char> bytes(text.begin(), text.end());
  return parse_budget_file(std::string_view(bytes.data(), bytes.size()), "budget.txt", budget);
}

TEST(ReportInputs, BudgetFileRowsOutletsAndSummary) {
  // Three steps with two outlets, every value followed by a tab, the summary without line end.
  const std::string text =
      "1.0\t2.0\t0.1\t0.2\t0.3\t0.01\t5.0\t7.0\t\n"
      "1.0\t2.0\t0.1\t0.2\t0.3\t0.01\t6.0\t8.0\t\n"
      "1.0\t2.0\t0.1\t0.2\t0.3\t0.01\t7.0\t9.0\t\n"
      "1.000000\t2.000000\t1.800000\t0.000042\t";
  BudgetFile budget;
  ASSERT_TRUE(parse_budget(text, budget).ok()) << parse_budget(text, budget).message();
  EXPECT_EQ(budget.rows, 3u);
  // Each budget row holds 8 values, of which the first six are not outlets, leaving 2.
  EXPECT_EQ(budget.outlets, 2u);
  // The totals add up each outlet's column over the three rows: 5 + 6 + 7 = 18 and 7 + 8 + 9 = 24.
  // These sums are exact in doubles, so they can be compared directly.
  EXPECT_EQ(budget.outlet_totals, (std::vector<double>{18.0, 24.0}));
  EXPECT_EQ(budget.summary[2], 1.8);
  EXPECT_EQ(budget.summary[3], 0.000042);

  // A run without steps: the summary alone, its means not a number.
  ASSERT_TRUE(parse_budget("nan\tnan\t0.000000\t0.000000\t", budget).ok());
  EXPECT_EQ(budget.rows, 0u);
  EXPECT_TRUE(std::isnan(budget.summary[0]));
}

// The last line is always taken as the summary, so a file cut off after a budget row is reported
// as a summary of the wrong length. Two tabs in a row enclose an empty value, which is an error
// and not skipped.
TEST(ReportInputs, BrokenBudgetFiles) {
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"", "budget.txt: empty, expected at least the summary row"},
      // Cut off after a budget row: the last line is not a summary.
      {"1\t2\t3\t4\t5\t6\t7\t\n", "budget.txt: line 1: the summary row holds 7 values, expected 4"},
      {"1\t2\t3\t4\t5\t6\t7\t\n1\t2\t3\t4\t5\t6\t\n1\t2\t3\t4\t",
       "budget.txt: line 2: holds 6 values, but line 1 holds 7"},
      {"1\t2\t3\t\n1\t2\t3\t4\t", "budget.txt: line 1: a budget row holds 3 values"},
      {"1\tx\t3\t4\t", "budget.txt: line 1: value 2: \"x\" is not a number"},
      {"1\t\t3\t4\t", "budget.txt: line 1: value 2: \"\" is not a number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    BudgetFile budget;
    const Status status = parse_budget(c.text, budget);
    ASSERT_FALSE(status.ok());
    EXPECT_NE(status.message().find(c.message), std::string::npos) << status.message();
  }
}

TEST(ReportInputs, ObservationsStopAtTheFirstWord) {
  Observations obs;
  // Blanks, tabs and line ends separate values alike, and an empty line is passed over. Neither
  // nan nor -9999 counts as a word that stops the reading.
  parse_observations("1.5 2\n\n3e0\tnan -9999", obs);
  EXPECT_TRUE(obs.given);
  ASSERT_EQ(obs.values.size(), 5u);
  EXPECT_EQ(obs.values[2], 3.0);
  EXPECT_TRUE(std::isnan(obs.values[3]));
  EXPECT_TRUE(obs.stop_text.empty());

  parse_observations("1 2 gauge-failure 4", obs);
  // The values of the earlier call are replaced, and the 4 behind the word is not read.
  EXPECT_EQ(obs.values, (std::vector<double>{1.0, 2.0}));
  // The index of the entry that could not be read, counted from 0, which equals the number of
  // values read before it.
  EXPECT_EQ(obs.stopped_at, 2u);
  EXPECT_EQ(obs.stop_text.rfind("gauge", 0), 0u) << obs.stop_text;
}

TEST(ReportInputs, FilesOfOneRun) {
  TempDir dir;
  // Three simulated values but only two observed ones: the fixture's third step then reads back as
  // 0.0 in the observed column.
  write_report_files(dir, {1.0, 2.0, 3.0}, {1.5, 2.5});
  ReportInputs inputs;
  Status status = read_report_inputs(dir.path().string(), inputs);
  ASSERT_TRUE(status.ok()) << status.message();
  ASSERT_EQ(inputs.steps.size(), 3u);
  EXPECT_EQ(inputs.steps[2].stamp.day, 3);
  EXPECT_EQ(inputs.steps[2].chosen_outlet, 3.0);
  EXPECT_EQ(inputs.steps[1].observed, 2.5);
  EXPECT_EQ(inputs.steps[2].observed, 0.0);
  // These fields come from other report files than the discharge, so they show that those were
  // read and joined to the right steps.
  EXPECT_EQ(inputs.steps[1].unsaturated, 0.79);
  EXPECT_EQ(inputs.steps[0].transpiration, 0.0005);
  EXPECT_EQ(inputs.steps[2].outlet_depth, 0.003);
  EXPECT_EQ(inputs.steps[2].quickflow, -1.8);
  EXPECT_EQ(inputs.budget.rows, 3u);
  EXPECT_EQ(inputs.budget.outlets, 1u);
  // The obs file is optional: without it the reading succeeds and `given` stays false.
  EXPECT_FALSE(inputs.obs.given);

  dir.write("obs", "1.5\n2.5\n");
  // Read into the same `inputs` once more, which must now pick up the new file.
  ASSERT_TRUE(read_report_inputs(dir.path().string(), inputs).ok());
  EXPECT_TRUE(inputs.obs.given);
  EXPECT_EQ(inputs.obs.values, (std::vector<double>{1.5, 2.5}));
}

TEST(ReportInputs, FilesThatDoNotBelongTogetherOrAreMissing) {
  const struct {
    const char* name;
    // A plain function pointer is enough, as the lambdas below capture nothing; each gets its
    // directory as the argument.
    void (*spoil)(const TempDir&);
    std::string message;
  } cases[] = {
      {"a missing report file", [](const TempDir& d) { std::filesystem::remove(d.file("et.txt")); },
       "et.txt: not found; run basinpost in the model directory first"},
      {"a missing budget file",
       [](const TempDir& d) { std::filesystem::remove(d.file("budget.txt")); },
       "budget.txt: not found"},
      {"a report file with a step less",
       [](const TempDir& d) {
         // A well-formed file with one step too few, so that only the comparison with
         // discharge.txt can refuse it.
         d.write("storage.txt",
                 "Date,Groundwater(m),Unsaturated(m)\n"
                 "2004/01/01 00:00,1,1\n2004/01/02 00:00,1,1\n");
       },
       "storage.txt: holds 2 steps, but discharge.txt holds 3: the report files are not from one "
       "run"},
      {"a report file of other dates",
       [](const TempDir& d) {
         d.write("flowseparation.txt",
                 "Date,Baseflow(cmd),Quickflow(cmd)\n"
                 "2004/01/01 00:00,1,1\n2004/01/03 00:00,1,1\n"
                 "2004/01/04 00:00,1,1\n");
       },
       "flowseparation.txt: line 3: date 2004/01/03 00:00 differs from discharge.txt's "
       "2004/01/02 00:00"},
      {"a budget file of another run",
       [](const TempDir& d) { d.write("budget.txt", "1\t2\t3\t4\t5\t6\t7\t\n1\t2\t3\t4\t"); },
       "budget.txt: holds 1 budget rows, but discharge.txt holds 3 steps"},
      {"an obs that is a directory",
       [](const TempDir& d) { std::filesystem::create_directory(d.file("obs")); },
       "obs: is a directory, not a file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // A complete, consistent set is written into a new directory for each case, so the damage done
    // next is the only reason for a refusal.
    write_report_files(dir, {1.0, 2.0, 3.0}, {});
    c.spoil(dir);
    ReportInputs inputs;
    const Status status = read_report_inputs(dir.path().string(), inputs);
    ASSERT_FALSE(status.ok());
    EXPECT_NE(status.message().find(c.message), std::string::npos) << status.message();
  }
}

}  // namespace
}  // namespace basinpost::report
