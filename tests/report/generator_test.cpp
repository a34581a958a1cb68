// The catchments that examples/make_model.py writes, judged as a hydrologist judges a
// demonstration: the river network is a tree along mesh edges that drains to the outlet, the
// discharge grows with the catchment's area, the rivers carry what flows into them, the element
// values are heights, storages and fluxes of the right sign, and the budget closes, on the whole
// basin and on the groundwater of every water year, as basinpost and basinpost-report report it.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "model_fixtures.hpp"
#include "report_fixture.hpp"

namespace {

using report_test::ProgramResult;
using report_test::TempDir;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<double> numbers_of(const std::string& text) {
  std::istringstream in(text);
  std::vector<double> values;
  for (std::string word; in >> word;)
    values.push_back(std::strtod(word.c_str(), nullptr));
  return values;
}

// The comma-separated rows of a report file after its header line, as numbers (a date stamp
// field gives 0).
std::vector<std::vector<double>> rows_of(const std::string& text) {
  std::vector<std::vector<double>> rows;
  const std::vector<std::string> lines = basinpost_test::split_lines(text);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::vector<double> row;
    std::stringstream fields(lines[i]);
    for (std::string field; std::getline(fields, field, ',');)
      row.push_back(field.find('/') != std::string::npos ? 0.0
                                                         : std::strtod(field.c_str(), nullptr));
    rows.push_back(row);
  }
  return rows;
}

// Runs the generator into `dir` with `args`; returns its console, or "" after failing the test.
std::string generate(const TempDir& dir, const std::vector<std::string>& args) {
  const std::string python = report_test::find_on_path("python3");
  if (python.empty()) {
    ADD_FAILURE() << "python3 is not on PATH: it runs the generator";
    return "";
  }
  std::vector<std::string> all = {BASINPOST_SOURCE_DIR "/examples/make_model.py", "--out",
                                  dir.path().string()};
  all.insert(all.end(), args.begin(), args.end());
  const ProgramResult made = report_test::run_program(python, all, dir.path());
  if (made.status != 0) {
    ADD_FAILURE() << "make_model.py failed: " << made.err;
    return "";
  }
  return made.out;
}

// Runs basinpost in `dir`; returns the total area it reports, or NaN after failing the test.
double post_process(const TempDir& dir) {
  const ProgramResult post = report_test::run_program(BASINPOST_BINARY, {}, dir.path(), "sh\n");
  const std::size_t at = post.out.find("Totalarea is ");
  if (post.status != 0 || at == std::string::npos) {
    ADD_FAILURE() << "basinpost failed: " << post.err;
    return std::nan("");
  }
  return std::strtod(post.out.c_str() + at + 13, nullptr);
}

// Three years of daily steps on 600 elements and 40 segments, post-processed by basinpost and
// basinpost-report, made once for all tests.
struct ThreeYears {
  TempDir dir;
  std::string generator_console;
  double totalarea = 0.0;
  bool ok = false;
};

const ThreeYears& three_years() {
  static ThreeYears made;
  static const bool tried = [] {
    made.generator_console = generate(made.dir, {"--elements", "600", "--segments", "40", "--steps",
                                                 "1096", "--seed", "3", "--jobs", "1"});
    if (made.generator_console.empty()) return true;
    made.totalarea = post_process(made.dir);
    const ProgramResult report = report_test::run_report_command(made.dir.path());
    if (report.status != 0) ADD_FAILURE() << "basinpost-report failed: " << report.err;
    made.ok = std::isfinite(made.totalarea) && report.status == 0;
    return true;
  }();
  if (tried && !made.ok) ADD_FAILURE() << "the three-year catchment could not be made";
  return made;
}

// ---- The river network ----------------------------------------------------------------------

struct Network {
  std::vector<std::array<int, 3>> elements;              // corner nodes, 1-based
  std::vector<std::pair<double, double>> nodes;          // x, y
  std::vector<std::array<int, 5>> segments;              // FromNode, ToNode, down, Left, Right
  std::map<std::pair<int, int>, std::vector<int>> edge;  // sorted node pair -> elements
};

Network read_network(const std::string& mesh, const std::string& riv) {
  Network n;
  const std::vector<double> m = numbers_of(mesh);
  const auto elements = static_cast<std::size_t>(m.at(0)),
             nodes = static_cast<std::size_t>(m.at(1));
  for (std::size_t k = 0; k < elements; ++k) {
    const std::array<int, 3> corners = {int(m.at(3 + 7 * k)), int(m.at(4 + 7 * k)),
                                        int(m.at(5 + 7 * k))};
    n.elements.push_back(corners);
    for (int i = 0; i < 3; ++i) {
      const int a = corners[i], b = corners[(i + 1) % 3];
      n.edge[{std::min(a, b), std::max(a, b)}].push_back(int(k) + 1);
    }
  }
  for (std::size_t k = 0; k < nodes; ++k)
    n.nodes.emplace_back(m.at(2 + 7 * elements + 5 * k + 1), m.at(2 + 7 * elements + 5 * k + 2));
  const std::vector<double> r = numbers_of(riv);
  for (std::size_t s = 0; s < static_cast<std::size_t>(r.at(0)); ++s) {
    const std::size_t at = 1 + 11 * s;
    n.segments.push_back({int(r.at(at + 1)), int(r.at(at + 2)), int(r.at(at + 3)),
                          int(r.at(at + 4)), int(r.at(at + 5))});
  }
  return n;
}

// Which side of the line from node a to node b the centroid of element e lies on: +1 left, -1
// right.
int side_of(const Network& n, int a, int b, int e) {
  const auto& [ax, ay] = n.nodes.at(a - 1);
  const auto& [bx, by] = n.nodes.at(b - 1);
  double cx = 0.0, cy = 0.0;
  for (int corner : n.elements.at(e - 1)) {
    cx += n.nodes.at(corner - 1).first / 3.0;
    cy += n.nodes.at(corner - 1).second / 3.0;
  }
  return (bx - ax) * (cy - ay) - (by - ay) * (cx - ax) > 0.0 ? 1 : -1;
}

// Every segment lies on a mesh edge with its bank elements on their sides, drains into the
// segment that starts where it ends (or, where a reach is split, the next piece on the same
// edge), numbered after it, and only the last segment is an outlet, at the mesh's boundary. With
// `tree` every node is the upper end of one segment at most.
void expect_tree_to_the_outlet(const Network& n, bool tree) {
  const int count = static_cast<int>(n.segments.size());
  ASSERT_GT(count, 0);
  std::set<int> upper_ends;
  for (int s = 1; s <= count; ++s) {
    SCOPED_TRACE("segment " + std::to_string(s));
    const auto& [from, to, down, left, right] = n.segments[s - 1];
    const auto edge = n.edge.find({std::min(from, to), std::max(from, to)});
    ASSERT_NE(edge, n.edge.end()) << from << "-" << to << " is no edge of the mesh";
    for (const auto& [bank, sign] : {std::pair{left, 1}, std::pair{right, -1}}) {
      if (bank == 0) continue;
      EXPECT_NE(std::find(edge->second.begin(), edge->second.end(), bank), edge->second.end());
      EXPECT_EQ(side_of(n, from, to, bank), sign) << "bank element " << bank;
    }
    if (tree) {
      EXPECT_TRUE(upper_ends.insert(from).second) << "two segments leave node " << from;
    }
    if (s == count) {
      EXPECT_EQ(down, -3) << "the last segment is the outlet";
      bool boundary = false;
      for (const auto& [nodes, elements] : n.edge)
        boundary |= elements.size() == 1 && (nodes.first == to || nodes.second == to);
      EXPECT_TRUE(boundary) << "the outlet ends at node " << to << ", inside the mesh";
      continue;
    }
    ASSERT_GT(down, s) << "a segment drains into one numbered after it";
    ASSERT_LE(down, count);
    const auto& next = n.segments[down - 1];
    EXPECT_TRUE(next[0] == to || (next[0] == from && next[1] == to))
        << "segment " << down << " does not start where segment " << s << " ends";
  }
}

TEST(Generator, TheRiverNetworkIsATreeAlongMeshEdgesDrainingToTheOutlet) {
  {
    SCOPED_TRACE("the shipped example");
    expect_tree_to_the_outlet(read_network(read_file(BASINPOST_EXAMPLE_DIR "/sh.mesh"),
                                           read_file(BASINPOST_EXAMPLE_DIR "/sh.riv")),
                              true);
  }
  const struct {
    const char* what;
    std::vector<std::string> args;
    bool tree;
  } cases[] = {
      {"a catchment with tributaries", {"--elements", "2000", "--segments", "120"}, true},
      {"another seed", {"--elements", "777", "--segments", "77", "--seed", "7"}, true},
      {"more segments than the mesh has edges", {"--elements", "3", "--segments", "60"}, false},
      {"a single element", {"--elements", "1", "--segments", "1"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--steps", "0"});
    ASSERT_FALSE(generate(dir, args).empty());
    const Network n = read_network(dir.read("sh.mesh"), dir.read("sh.riv"));
    expect_tree_to_the_outlet(n, c.tree);
    // Every bank of the river has its elements: the segments lie inside the catchment.
    int banked = 0;
    for (const auto& s : n.segments)
      banked += s[3] != 0 || s[4] != 0;
    EXPECT_EQ(banked, static_cast<int>(n.segments.size()));
  }
}

// ---- Discharge and the budget ---------------------------------------------------------------

// The outlet's mean discharge grows with the area: the same depth of runoff a year from a
// catchment of 0.2 km2 and from one of 10 km2, and a plausible one for a monsoon climate.
TEST(Generator, DischargeGrowsWithTheCatchmentArea) {
  std::vector<double> depth;
  for (const char* elements : {"40", "2000"}) {
    SCOPED_TRACE(std::string(elements) + " elements");
    TempDir dir;
    ASSERT_FALSE(
        generate(dir, {"--elements", elements, "--segments", "20", "--steps", "730"}).empty());
    const double area = post_process(dir);
    double sum = 0.0;
    const auto rows = rows_of(dir.read("discharge.txt"));
    for (const auto& row : rows)
      sum += row.at(1);
    const double metres_a_year = sum / static_cast<double>(rows.size()) * 365.25 / area;
    EXPECT_GT(metres_a_year, 0.1);
    EXPECT_LT(metres_a_year, 1.5);
    depth.push_back(metres_a_year);
  }
  EXPECT_NEAR(depth[1] / depth[0], 1.0, 0.2) << depth[0] << " and " << depth[1] << " m a year";
}

// The rivers' inflows (the baseflow and quickflow of flowseparation.txt, summed from river flux
// files 2 to 6) leave at the outlet: over the run up to the water the channels hold, and at
// every step up to the little that the channels store.
TEST(Generator, TheRiversCarryWhatFlowsIntoThem) {
  const ThreeYears& made = three_years();
  ASSERT_TRUE(made.ok);
  const auto flows = rows_of(made.dir.read("flowseparation.txt"));
  const auto discharge = rows_of(made.dir.read("discharge.txt"));
  ASSERT_EQ(flows.size(), 1096u);
  ASSERT_EQ(discharge.size(), flows.size());
  double inflow = 0.0, outflow = 0.0, peak = 0.0, baseflow = 0.0;
  for (const auto& row : discharge)
    peak = std::max(peak, row.at(1));
  for (std::size_t t = 0; t < flows.size(); ++t) {
    const double in = flows[t].at(1) + flows[t].at(2);
    inflow += in;
    baseflow += flows[t].at(1);
    outflow += discharge[t].at(1);
    EXPECT_NEAR(in, discharge[t].at(1), 0.01 * peak) << "step " << t + 1;
  }
  EXPECT_NEAR(inflow / outflow, 1.0, 1e-3);
  // Most of the water has passed the groundwater.
  EXPECT_GT(baseflow / inflow, 0.8);
}

// The water-year closure of basinpost-report: recharge less the outlet discharge less the change
// of groundwater is at most 5 % of the recharge in every full water year.
TEST(Generator, EveryFullWaterYearClosesOnTheGroundwater) {
  const ThreeYears& made = three_years();
  ASSERT_TRUE(made.ok);
  const std::vector<std::string> lines =
      basinpost_test::split_lines(made.dir.read("water-years.csv"));
  ASSERT_FALSE(lines.empty());
  std::map<std::string, std::size_t> column;
  {
    std::stringstream header(lines[0]);
    std::size_t i = 0;
    for (std::string name; std::getline(header, name, ',');)
      column[name] = i++;
  }
  int full = 0;
  for (const auto& row : rows_of(made.dir.read("water-years.csv"))) {
    if (row.at(column.at("steps")) < 365) continue;
    ++full;
    const double recharge = row.at(column.at("recharge"));
    const double residual = row.at(column.at("residual"));
    SCOPED_TRACE("water year " + std::to_string(int(row.at(column.at("water_year")))));
    EXPECT_GT(recharge, 0.1);
    EXPECT_LE(std::fabs(residual), 0.05 * recharge) << residual << " m of " << recharge << " m";
  }
  EXPECT_EQ(full, 3);
}

// The generator's water balance of the basin closes, and its recharge, discharge and
// evapotranspiration are what basinpost reports from the files (the channels' evaporation
// besides).
TEST(Generator, TheBasinBudgetClosesAndIsTheOneTheFilesHold) {
  const ThreeYears& made = three_years();
  ASSERT_TRUE(made.ok);
  std::map<std::string, double> balance;
  const std::string& out = made.generator_console;
  for (const char* term : {"rain ", "evapotranspiration ", "recharge ", "outlet discharge ",
                           "storage change ", "left over "}) {
    const std::size_t at = out.find(term, out.find("water balance"));
    ASSERT_NE(at, std::string::npos) << term << "in " << out;
    balance[term] = std::strtod(out.c_str() + at + std::string(term).size(), nullptr);
  }
  EXPECT_LT(std::fabs(balance["left over "]), 1e-9);
  double recharge = 0.0, discharge = 0.0, et = 0.0;
  for (const auto& row : rows_of(made.dir.read("recharge.txt"))) {
    recharge += row.at(1);
    discharge += row.at(2);
  }
  for (const auto& row : rows_of(made.dir.read("et.txt")))
    et += row.at(1) + row.at(2) + row.at(3);
  EXPECT_NEAR(balance["recharge "], recharge, 1e-3);
  EXPECT_NEAR(balance["outlet discharge "], discharge, 1e-3);
  EXPECT_GE(balance["evapotranspiration "], et - 1e-3);
  EXPECT_NEAR(balance["evapotranspiration "], et, 0.01 * et);
}

// Every element's groundwater is a height above its bedrock and below its surface, its storage
// and fluxes are not negative, the valley bottoms are wet in the wet season and dry in the dry
// one, and most of the catchment is never wet.
TEST(Generator, ElementValuesArePlausible) {
  const ThreeYears& made = three_years();
  ASSERT_TRUE(made.ok);
  const std::vector<double> mesh = numbers_of(made.dir.read("sh.mesh"));
  const auto elements = static_cast<std::size_t>(mesh.at(0));
  std::vector<double> depth(elements);
  for (std::size_t k = 0; k < elements; ++k) {
    double zmin = 0.0, zmax = 0.0;
    for (int i = 1; i <= 3; ++i) {
      const auto node = static_cast<std::size_t>(mesh.at(2 + 7 * k + i)) - 1;
      zmin += mesh.at(2 + 7 * elements + 5 * node + 3) / 3.0;
      zmax += mesh.at(2 + 7 * elements + 5 * node + 4) / 3.0;
    }
    depth[k] = zmax - zmin;
  }
  // Per file the range of plausible values: a head above the bedrock up to the surface (the
  // element's depth takes the place of the upper bound), a storage of water in m, fluxes in
  // m/day (recharge negative where water rises from the groundwater).
  const struct {
    const char* series;
    double low, high;
  } ranges[] = {{"GW", 0.0, 1.0},   {"unsat", 0.0, 1.0}, {"et0", 0.0, 0.02},
                {"et1", 0.0, 0.02}, {"et2", 0.0, 0.02},  {"Rech", -0.01, 0.3}};
  for (const auto& r : ranges) {
    SCOPED_TRACE(r.series);
    const std::vector<double> values =
        numbers_of(made.dir.read(std::string("sh.") + r.series + ".txt"));
    ASSERT_EQ(values.size(), 1096 * (elements + 1));
    const bool head = std::string(r.series) == "GW";
    int wrong = 0;
    for (std::size_t t = 0; t < 1096; ++t) {
      for (std::size_t k = 0; k < elements; ++k) {
        const double v = values[t * (elements + 1) + 1 + k];
        const double high = head ? depth[k] + 1e-6 : r.high;
        if (!(v >= r.low && v <= high && (!head || v > 0.0)) && wrong++ < 3)
          ADD_FAILURE() << "step " << t + 1 << ", element " << k + 1 << ": " << v;
      }
    }
    EXPECT_EQ(wrong, 0);
  }
  int wet_and_dry = 0, never_wet = 0;
  for (const auto& row : rows_of(made.dir.read("jointable.txt"))) {
    const double wet_steps = row.at(6);
    wet_and_dry += wet_steps > 0 && wet_steps < 1096;
    never_wet += wet_steps == 0;
  }
  EXPECT_GT(wet_and_dry, 0);
  EXPECT_GT(never_wet, static_cast<int>(elements) / 2);
}

}  // namespace
