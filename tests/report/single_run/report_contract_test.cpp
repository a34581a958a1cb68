// basinpost and basinpost-report together: the report must read what the post-processor writes.
// A small model directory is post-processed by the real basinpost binary and then reported on;
// the figures of the report are checked against ones worked out here from the raw model files.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "model_fixtures.hpp"
#include "report_fixture.hpp"

namespace {

using basinpost_test::f6;
using basinpost_test::Files;
using basinpost_test::split_lines;
using report_test::ProgramResult;
using report_test::TempDir;

// The chosen outlet's discharge of the six steps, and the five observations of the obs file; the
// sixth step lies beyond its end, where discharge.txt carries 0, which is no measurement.
const std::vector<double> kSimulated = {2, 2, 4, 4, 6, 6};
const std::vector<double> kObserved = {1, 2, 3, 4, 5};

// One element of area 0.5, which is the whole basin (so each basin mean is the element's value),
// one outlet segment, six daily steps from 2004/02/27 (the third falls on the leap day).
Files contract_model() {
  std::string gw, unsat, et0, et1, et2, rech, river1, river0;
  for (std::size_t s = 0; s < kSimulated.size(); ++s) {
    const std::string time = std::to_string(1440 * s) + " ";
    gw += time + f6(0.5 * static_cast<double>(s + 1)) + "\n";
    unsat += time + "0.25\n";
    et0 += time + "0.001\n";
    et1 += time + "0.002\n";
    et2 += time + "0.003\n";
    rech += time + "0.002\n";
    river1 += f6(kSimulated[s]) + "\n";
    river0 += "0\n";
  }
  std::string obs;
  for (double o : kObserved)
    obs += f6(o) + "\n";
  Files model = {
      {"start.txt", "20040227\n"},
      {"sh.mesh", "1 3\n1 1 2 3 0 0 0\n1 0 0 0 1\n2 1 0 0 1\n3 0 1 0 1\n"},
      {"sh.riv", basinpost_test::river_file({-3})},
      {"sh.calib", basinpost_test::numbers(27)},
      {"sh.para", basinpost_test::para_file("1440")},
      {"sh.GW.txt", gw},
      {"sh.unsat.txt", unsat},
      {"sh.et0.txt", et0},
      {"sh.et1.txt", et1},
      {"sh.et2.txt", et2},
      {"sh.Rech.txt", rech},
      {"sh.rivFlx1.txt", river1},
      {"obs", obs},
  };
  for (int f = 2; f <= 6; ++f)
    model["sh.rivFlx" + std::to_string(f) + ".txt"] = river0;
  return model;
}

// The fields of one line of comma- or tab-separated text.
std::vector<std::string> fields(const std::string& line, char separator) {
  std::vector<std::string> out;
  std::istringstream in(line);
  for (std::string field; std::getline(in, field, separator);)
    out.push_back(field);
  return out;
}

// The value of one metric in metrics.csv.
std::string csv_value(const std::string& csv, const std::string& metric) {
  for (const std::string& line : split_lines(csv)) {
    const std::vector<std::string> f = fields(line, ',');
    if (!f.empty() && f[0] == metric) return f[1];
  }
  return "missing";
}

// The Value column of every row of the page's budget table, in order.
std::vector<std::string> budget_table_values(const std::string& page) {
  std::vector<std::string> values;
  const std::size_t begin = page.find("<table class=\"budget\">");
  const std::size_t end = page.find("</table>", begin);
  const std::string cell = "</td><td class=\"num\">";
  for (std::size_t at = page.find("<tr><td>", begin); at < end;
       at = page.find("<tr><td>", at + 1)) {
    const std::size_t from = page.find(cell, at) + cell.size();
    values.push_back(page.substr(from, page.find("</td>", from) - from));
  }
  return values;
}

TEST(ReportContract, TheReportReadsWhatBasinpostWrites) {
  TempDir dir;
  for (const auto& [name, content] : contract_model())
    dir.write(name, content);
  const basinpost_test::RunResult post = dir.run("sh\n");
  ASSERT_EQ(post.status, 0) << post.err;
  // basinpost itself warns that the obs file ends before the last step.
  EXPECT_EQ(post.err.rfind("warning: obs: no observed value for step 6", 0), 0u) << post.err;

  const ProgramResult report = report_test::run_report_command(dir.path());
  ASSERT_EQ(report.status, 0) << report.err;
  EXPECT_EQ(report.err, "") << "every report file and budget.txt must be accepted as they are";

  // The steps and their dates.
  EXPECT_NE(report.out.find("6 output steps, 2004/02/27 00:00 to 2004/03/03 00:00\n"),
            std::string::npos)
      << report.out;
  const std::string page = dir.read("report.html");
  EXPECT_NE(page.find("6 output steps from 2004/02/27 00:00 to 2004/03/03 00:00, output "
                      "interval 1 day."),
            std::string::npos);

  // The fit, worked out from the raw obs file and the simulated column of discharge.txt.
  std::vector<double> sim;
  for (const std::string& row : split_lines(dir.read("discharge.txt"))) {
    if (row.rfind("Date", 0) != 0) sim.push_back(std::atof(fields(row, ',')[1].c_str()));
  }
  ASSERT_EQ(sim, kSimulated);
  const std::size_t n = kObserved.size();
  double sum_obs = 0.0, sum_diff = 0.0, squared_error = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    sum_obs += kObserved[i];
    sum_diff += sim[i] - kObserved[i];
    squared_error += (sim[i] - kObserved[i]) * (sim[i] - kObserved[i]);
  }
  double spread = 0.0;
  for (double o : kObserved)
    spread += (o - sum_obs / n) * (o - sum_obs / n);
  // Errors 1, 0, 1, 0, 1 against observations 1 to 5 (mean 3, spread 10): NSE 1 - 3/10, PBIAS
  // 100 x 3/15, RMSE sqrt(3/5).
  const std::string csv = dir.read("metrics.csv");
  EXPECT_EQ(csv_value(csv, "nse"), f6(1.0 - squared_error / spread));
  EXPECT_EQ(csv_value(csv, "nse"), "0.700000");
  EXPECT_EQ(csv_value(csv, "pbias"), f6(100.0 * sum_diff / sum_obs));
  EXPECT_EQ(csv_value(csv, "pbias"), "20.000000");
  EXPECT_EQ(csv_value(csv, "rmse"), f6(std::sqrt(squared_error / n)));
  EXPECT_EQ(csv_value(csv, "rmse"), "0.774597");
  // Five pairs; the sixth step, beyond the obs file, is missing and not scored as 0.
  EXPECT_NE(csv.find("\nnse,0.700000,-,5,1\n"), std::string::npos) << csv;

  // The budget table shows budget.txt's summary row as it stands, then the recharge total and the
  // outlet's total.
  const std::vector<std::string> budget = split_lines(dir.read("budget.txt"));
  ASSERT_EQ(budget.size(), kSimulated.size() + 1);
  std::vector<std::string> summary = fields(budget.back(), '\t');
  EXPECT_EQ(summary, (std::vector<std::string>{"1.750000", "0.250000", "0.036000", "48.000000"}));
  summary.push_back("0.012000");   // recharge, 6 x 0.002
  summary.push_back("24.000000");  // the outlet's discharge summed over the steps
  EXPECT_EQ(budget_table_values(page), summary);
}

TEST(ReportContract, WithoutObservationsNothingIsScored) {
  TempDir dir;
  Files model = contract_model();
  model.erase("obs");
  for (const auto& [name, content] : model)
    dir.write(name, content);
  ASSERT_EQ(dir.run("sh\n").status, 0);
  const ProgramResult report = report_test::run_report_command(dir.path());
  ASSERT_EQ(report.status, 0) << report.err;
  EXPECT_EQ(report.err, "");
  EXPECT_NE(dir.read("metrics.csv").find("\nnse,nan,-,0,6\n"), std::string::npos);
}

}  // namespace
