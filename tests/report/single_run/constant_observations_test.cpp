// Observations that do not vary, through the whole program: every figure that divides by their
// spread is undefined, in metrics.csv, in water-years.csv and for the ranking of an ensemble,
// however inexactly their mean comes out of a sum.

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "report_fixture.hpp"

namespace {

using report_test::ProgramResult;
using report_test::TempDir;

// metric -> value text of metrics.csv.
std::map<std::string, std::string> values_of(const std::string& csv) {
  std::map<std::string, std::string> values;
  std::istringstream lines(csv);
  std::string line;
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    const std::size_t comma = line.find(',');
    values[line.substr(0, comma)] = line.substr(comma + 1, line.find(',', comma + 1) - comma - 1);
  }
  return values;
}

// Every figure that divides by the observations' spread.
const char* const kSpreadFigures[] = {
    "nse",     "kge",          "kge_r",  "kge_alpha", "kge_prime", "kge_prime_gamma",
    "kge2021", "kge2021_bias", "kge_np", "kge_np_r",  "log_nse",   "rsr",
    "r2"};

TEST(ConstantObservations, LeaveTheSpreadFiguresUndefined) {
  // 400 days of observations of 0.3 (their summed mean is not 0.3), against a simulation that
  // varies, and against one equal to them.
  for (const bool matched : {false, true}) {
    SCOPED_TRACE(matched ? "matched exactly" : "another simulation");
    std::vector<double> sim;
    for (int d = 0; d < 400; ++d)
      sim.push_back(matched ? 0.3 : 0.3 + 0.01 * (d % 9));
    TempDir dir;
    report_test::write_report_files(dir, sim, std::vector<double>(400, 0.3));
    std::string obs;
    for (int d = 0; d < 400; ++d)
      obs += "0.300000\n";
    dir.write("obs", obs);
    const ProgramResult run = report_test::run_report_command(dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    const std::map<std::string, std::string> values = values_of(dir.read("metrics.csv"));
    for (const char* name : kSpreadFigures) {
      const std::string ideal = std::string(name) == "kge2021_bias" || std::string(name) == "rsr"
                                    ? "0.000000"
                                    : "1.000000";
      EXPECT_EQ(values.at(name), matched ? ideal : "nan") << name;
    }
    // PBIAS divides by the observed sum, which is no spread.
    EXPECT_NE(values.at("pbias"), "nan");
    // And in each water year.
    std::istringstream lines(dir.read("water-years.csv"));
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line)) {
      EXPECT_NE(line.find(matched ? ",1.000000,1.000000,0.000000" : ",nan,nan,"), std::string::npos)
          << line;
    }
  }
}

TEST(ConstantObservations, RankNoRunOfAnEnsemble) {
  // Every run scored against a constant obs file: no run has a finite KGE, so none is ranked.
  TempDir dir;
  ASSERT_TRUE(report_test::copy_ensemble(dir));
  std::string obs;
  for (int step = 0; step < 120; ++step)
    obs += "0.300000\n";
  std::vector<std::string> args = {"--ensemble"};
  for (const std::string& run : report_test::ensemble_run_names()) {
    dir.write(run + "/obs", obs);
    args.push_back(run);
  }
  const ProgramResult run = report_test::run_report_command(dir.path(), args);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("objective kge: ideal 1.000000, no run has a finite kge\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("behavioural runs: 0 of 0 ranked"), std::string::npos) << run.out;
}

}  // namespace
