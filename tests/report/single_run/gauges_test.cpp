// Gauge data as hydrologists have it, through the whole program: a model directory made by the
// real basinpost binary, and depths over a basin whose discharge per unit area rounds to 0. Every
// figure is checked against a computation written here in Python from the raw model files, not
// by the code under test.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "model/calendar.hpp"
#include "model_fixtures.hpp"
#include "report_fixture.hpp"

namespace {

using basinpost_test::f6;
using basinpost_test::Files;
using basinpost_test::split_lines;
using report_test::ProgramResult;
using report_test::TempDir;

std::string python() {
  if (::access("/usr/bin/python3", X_OK) == 0) return "/usr/bin/python3";
  return report_test::find_on_path("python3");
}

// The fields of the CSV line of `table` whose first fields are `key` ("nse" or "2,nse").
std::vector<std::string> csv_row(const std::string& table, const std::string& key) {
  for (const std::string& line : split_lines(table)) {
    if (line.rfind(key + ",", 0) != 0) continue;
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string f; std::getline(in, f, ',');)
      fields.push_back(f);
    return fields;
  }
  return {};
}

// A model of one element, a right triangle with legs of `east` and `north` m, and three river
// segments, 1 draining to 2 and 2 to 3, the outlet; `steps` steps `minutes` apart from
// 2004/01/01. Segment k's discharge at step s (from 0) is river(k, s).
Files river_model(int steps, int minutes, double east, double north,
                  const std::function<double(int, int)>& river) {
  std::string element, recharge, flux, zeros;
  for (int s = 0; s < steps; ++s) {
    element += std::to_string(s * minutes) + " 0.5\n";
    recharge += std::to_string(s * minutes) + " 0.002\n";
    for (int k = 1; k <= 3; ++k)
      flux += f6(river(k, s)) + (k == 3 ? "\n" : " ");
    zeros += "0 0 0\n";
  }
  Files model = {
      {"start.txt", "20040101\n"},
      {"sh.mesh",
       "1 3\n1 1 2 3 0 0 0\n1 0 0 0 1\n2 " + f6(east) + " 0 0 1\n3 0 " + f6(north) + " 0 1\n"},
      {"sh.riv", basinpost_test::river_file({2, 3, -3})},
      {"sh.calib", basinpost_test::numbers(27)},
      {"sh.para", basinpost_test::para_file(std::to_string(minutes))},
      {"sh.rivFlx1.txt", flux},
      {"sh.Rech.txt", recharge},
  };
  for (const char* name : {"GW", "unsat", "et0", "et1", "et2"})
    model[std::string("sh.") + name + ".txt"] = element;
  for (int f = 2; f <= 6; ++f)
    model["sh.rivFlx" + std::to_string(f) + ".txt"] = zeros;
  return model;
}

// Writes the model into `dir` and post-processes it with basinpost.
void post_process(const TempDir& dir, const Files& model) {
  for (const auto& [name, content] : model)
    dir.write(name, content);
  const basinpost_test::RunResult post = dir.run("sh\n");
  ASSERT_EQ(post.status, 0) << post.err;
}

// The discharge of the daily test model's segments: the outlet carries the most.
double daily_river(int k, int s) {
  return 10.0 * k + 4.0 * k * std::sin(s / 9.0) + 0.05 * s + (s % 7 == 3 ? 3.0 * k : 0.0);
}

TEST(Gauges, DepthsOverTheBasinFromUnroundedDischarge) {
  // 40 km², a right triangle of 8 by 10 km, whose outlet carries some 30 m³/day: per unit area
  // well under 0.000001 m/day, which recharge.txt rounds to 0.
  TempDir dir;
  post_process(dir, river_model(400, 1440, 8000.0, 10000.0, daily_river));
  const ProgramResult run = report_test::run_report_command(dir.path());
  ASSERT_EQ(run.status, 0) << run.err;

  // Each water year's outlet discharge from the raw river flux file and the mesh's area.
  const std::string py = python();
  ASSERT_FALSE(py.empty()) << "python3 is needed for the independent computation";
  dir.write("depths.py", R"PY(
import datetime
x = [float(w) for w in open("sh.mesh").read().split()]
# the counts, one element of seven numbers, then the nodes: index, x, y, zmin, zmax
nodes = [(x[10 + 5 * i], x[11 + 5 * i]) for i in range(3)]
(ax, ay), (bx, by), (cx, cy) = nodes
area = ((bx - ax) * (cy - ay) - (cx - ax) * (by - ay)) / 2
flux = [float(w) for w in open("sh.rivFlx1.txt").read().split()]
years = {}
for k in range(len(flux) // 3):
    year = (datetime.date(2004, 1, 1) + datetime.timedelta(days=k)).year
    years[year] = years.get(year, 0.0) + flux[3 * k + 2]
for year in sorted(years):
    print(year, "%f" % (years[year] / area * 1.0))
)PY");
  const ProgramResult depths = report_test::run_program(py, {"depths.py"}, dir.path());
  ASSERT_EQ(depths.status, 0) << depths.err;
  const std::string years = dir.read("water-years.csv");
  double total = 0.0;
  for (const std::string& line : split_lines(depths.out)) {
    const std::string year = line.substr(0, 4);
    SCOPED_TRACE(year);
    const std::vector<std::string> row = csv_row(years, year);
    ASSERT_GT(row.size(), 9u);
    EXPECT_NEAR(std::stod(row[9]), std::stod(line.substr(5)), 1.5e-6);  // outlet_discharge
    EXPECT_GT(std::stod(row[9]), 1e-5);
    total += std::stod(row[9]);
  }
  // The years together make the budget's outlet depth over the run.
  const std::vector<std::string> budget = split_lines(dir.read("budget.txt"));
  std::istringstream summary(budget.back());
  double value = 0.0;
  for (int i = 0; i < 4; ++i)
    summary >> value;
  EXPECT_NEAR(total, value, 2e-6);
}

}  // namespace
