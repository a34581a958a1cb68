// Gauge data as hydrologists have it, through the whole program: a model directory made by the
// real basinpost binary, dated observations with gaps, shuffled rows, headers and units, a gauge
// at an inner segment, daily gauges on an hourly run, and depths over a basin whose discharge
// per unit area rounds to 0. Every figure is checked against a computation written here in
// Python from the raw model files and the gauges' files, not by the code under test.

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

// The independent computation: reads the model's own files (start.txt, the parameter file, the
// river network, the groundwater file for the number of steps, river flux file 1) and a gauge's
// table, pairs them by date and prints each figure as "name value".
constexpr const char* kChecker = R"PY(
import datetime, math, sys

model, segment, gauge, layout, sep, header, column, factor, period, warmup = sys.argv[1:11]
segment, header, column, factor, warmup = int(segment), int(header), int(column), \
    float(factor), int(warmup)

def numbers(name):
    return [float(w) for w in open(model + "/" + name).read().split()]

interval = numbers("sh.para")[23]
start = datetime.datetime.strptime(open(model + "/start.txt").read().strip(), "%Y%m%d")
segments = int(numbers("sh.riv")[0])
steps = sum(1 for line in open(model + "/sh.GW.txt") if line.strip())
flux = numbers("sh.rivFlx1.txt")
times = [start + datetime.timedelta(minutes=interval * k) for k in range(steps)]
sim = [flux[k * segments + segment - 1] for k in range(steps)]

observed = {}
rows = [l for l in open(model + "/" + gauge).read().splitlines()
        if l.strip() and not l.strip().startswith("#")]
for line in rows[header:]:
    fields = line.split() if sep == "blanks" else [f.strip() for f in line.split(sep)]
    date_fields = layout.count(" ") + 1 if sep == "blanks" else 1
    when = datetime.datetime.strptime(" ".join(fields[:date_fields]), layout)
    text = fields[column - 1] if column <= len(fields) else ""
    if sep == ";":
        text = text.replace(",", ".")
    value = None if text in ("", "NA", "nan") or float(text) == -9999 else float(text) * factor
    observed[when] = value

def moments(s, o):
    n = len(o)
    ms, mo = sum(s) / n, sum(o) / n
    vs = sum((x - ms) ** 2 for x in s)
    vo = sum((y - mo) ** 2 for y in o)
    cov = sum((x - ms) * (y - mo) for x, y in zip(s, o))
    return ms, mo, vs, vo, cov

def figures(s, o, prefix=""):
    n = len(o)
    print(prefix + "n_pairs", n)
    if n == 0:
        return
    ms, mo, vs, vo, cov = moments(s, o)
    se = sum((x - y) ** 2 for x, y in zip(s, o))
    r = cov / math.sqrt(vs * vo)
    alpha, beta = math.sqrt(vs / vo), ms / mo
    print(prefix + "nse", "%f" % (1 - se / vo))
    print(prefix + "kge", "%f" % (1 - math.sqrt((r - 1) ** 2 + (alpha - 1) ** 2 + (beta - 1) ** 2)))
    print(prefix + "kge_r", "%f" % r)
    print(prefix + "kge_alpha", "%f" % alpha)
    print(prefix + "kge_beta", "%f" % beta)
    print(prefix + "pbias", "%f" % (100 * sum(x - y for x, y in zip(s, o)) / sum(o)))
    print(prefix + "rmse", "%f" % math.sqrt(se / n))

first, last = min(times), max(times)
print("rows", len(rows) - header)
print("in_run", sum(1 for t in observed if first <= t <= last))
print("before", sum(1 for t in observed if t < first))
print("after", sum(1 for t in observed if t > last))
print("without_value", sum(1 for v in observed.values() if v is None))

pairs = []   # (time, sim, obs)
missing = 0
if period == "step":
    for k in range(warmup, steps):
        o = observed.get(times[k])
        if o is None:
            missing += 1
        else:
            pairs.append((times[k], sim[k], o))
else:
    # Daily means of the steps after the warm-up, for days that they cover to 90 %.
    per_day = 1440 / interval
    days = {}
    for k in range(warmup, steps):
        days.setdefault(times[k].date(), []).append(sim[k])
    for day in sorted(days):
        if len(days[day]) < 0.9 * per_day:
            continue
        o = observed.get(datetime.datetime.combine(day, datetime.time()))
        if o is None:
            missing += 1
        else:
            pairs.append((datetime.datetime.combine(day, datetime.time()),
                          sum(days[day]) / len(days[day]), o))
print("n_missing", missing)
figures([p[1] for p in pairs], [p[2] for p in pairs])
for year in sorted({p[0].year for p in pairs}):
    inside = [p for p in pairs if p[0].year == year]
    figures([p[1] for p in inside], [p[2] for p in inside], "%d:" % year)
)PY";

std::string python() {
  if (::access("/usr/bin/python3", X_OK) == 0) return "/usr/bin/python3";
  return report_test::find_on_path("python3");
}

// The gauge's table and how the checker reads it.
struct Gauge {
  int segment;
  std::string file;
  std::string layout;  // strptime's layout of the date (and time)
  std::string sep;     // ",", ";" or "blanks"
  int header;          // 1 when the first line is a header
  int column;          // the value's field, from 1
  double factor;       // to m³/day
};

// The checker's figures: name -> value text.
std::map<std::string, std::string> independent(const TempDir& dir, const Gauge& g,
                                               const std::string& period, int warmup) {
  std::map<std::string, std::string> figures;
  const std::string py = python();
  if (py.empty()) {
    ADD_FAILURE() << "python3 is needed for the independent computation (tools/setup test)";
    return figures;
  }
  dir.write("check.py", kChecker);
  char factor[64];
  std::snprintf(factor, sizeof factor, "%.17g", g.factor);
  const ProgramResult run = report_test::run_program(
      py,
      {"check.py", dir.path().string(), std::to_string(g.segment), g.file, g.layout, g.sep,
       std::to_string(g.header), std::to_string(g.column), factor, period, std::to_string(warmup)},
      dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  dir.remove("check.py");
  for (const std::string& line : split_lines(run.out)) {
    const std::size_t space = line.find(' ');
    figures[line.substr(0, space)] = line.substr(space + 1);
  }
  return figures;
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

// Each figure the checker gives equals the report's, to the sixth decimal.
void expect_figures(const std::map<std::string, std::string>& want, const std::string& table,
                    const std::string& prefix, std::size_t value_field) {
  for (const char* name : {"nse", "kge", "kge_r", "kge_alpha", "kge_beta", "pbias", "rmse"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(want.count(name));
    const std::vector<std::string> row = csv_row(table, prefix + name);
    ASSERT_GT(row.size(), value_field) << table.substr(0, 400);
    EXPECT_NEAR(std::stod(row[value_field]), std::stod(want.at(name)), 1.5e-6)
        << row[value_field] << " against " << want.at(name);
    // n_pairs and n_missing follow the unit.
    EXPECT_EQ(row[value_field + 2], want.at("n_pairs"));
    EXPECT_EQ(row[value_field + 3], want.at("n_missing"));
  }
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

// "YYYY-MM-DD" of day `d` after 2004/01/01 (may be negative).
std::string iso_day(int d) {
  const basinpost::CalendarTime t =
      basinpost::civil_from_days(basinpost::days_from_civil(2004, 1, 1) + d);
  char text[32];
  std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld", static_cast<long long>(t.year),
                static_cast<long long>(t.month), static_cast<long long>(t.day));
  return text;
}

TEST(Gauges, DatedObservationsWithGapsShuffledRowsAHeaderAndAUnit) {
  TempDir dir;
  post_process(dir, river_model(400, 1440, 100.0, 80.0, daily_river));
  // The gauge in m³/s, from 12 days before the run to 10 days after it: every 17th day has no
  // row, every 23rd is NA, and the rows come in an order of their own.
  std::vector<std::string> rows;
  for (int d = -12; d < 410; ++d) {
    if ((d + 12) % 17 == 5) continue;
    char value[64];
    std::snprintf(value, sizeof value, "%.9f",
                  (0.93 * daily_river(3, d) + 0.8 * std::cos(d / 5.0)) / 86400.0);
    rows.push_back(iso_day(d) + "," + ((d + 12) % 23 == 4 ? "NA" : value) + ",ok");
  }
  std::string table = "date,discharge,flag\n";
  for (std::size_t i = 0; i < rows.size(); ++i)
    table += rows[(i * 37) % rows.size()] + "\n";  // 37 is prime to the count: each row once
  ASSERT_NE(rows.size() % 37, 0u);
  dir.write("gauge.csv", table);

  const ProgramResult run = report_test::run_report_command(
      dir.path(),
      {"--obs", "gauge.csv", "--obs-column", "discharge", "--obs-unit", "m3/s", "--warmup", "5"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const std::map<std::string, std::string> want =
      independent(dir, {3, "gauge.csv", "%Y-%m-%d", ",", 1, 2, 86400.0}, "step", 5);
  const std::string metrics = dir.read("metrics.csv");
  expect_figures(want, metrics, "", 1);
  EXPECT_EQ(csv_row(metrics, "obs_unit_factor"),
            (std::vector<std::string>{"obs_unit_factor", "86400.000000", "m3/day per m3/s",
                                      want.at("n_pairs"), want.at("n_missing")}));
  // What was read, where it fell and in which unit, on the console and the page.
  const std::string said =
      "gauge.csv (column 2, \"discharge\"; dates YYYY-MM-DD), " + want.at("rows") +
      " rows: " + want.at("in_run") + " in the run, " +
      std::to_string(std::stoi(want.at("before")) + std::stoi(want.at("after"))) + " outside it (" +
      want.at("before") + " before its first step, " + want.at("after") + " after its last), " +
      want.at("without_value") + " without a value; read in m3/s, times 86400.000000 to m3/day";
  EXPECT_NE(run.out.find("observations: " + said + "\n"), std::string::npos) << run.out;
  std::string on_page;
  for (char ch : said)
    on_page += ch == '"' ? std::string("&quot;") : std::string(1, ch);
  EXPECT_NE(dir.read("report.html").find(on_page), std::string::npos);
  EXPECT_NE(dir.read("report.html").find(" and gauge.csv.\n"), std::string::npos);
  // The water years: 2004 is whole, 2005 has 34 steps, and each has its fit.
  const std::string years = dir.read("water-years.csv");
  ASSERT_EQ(csv_row(years, "2004").back(), "0");
  ASSERT_EQ(csv_row(years, "2005").back(), "1");
  EXPECT_NEAR(std::stod(csv_row(years, "2004")[14]), std::stod(want.at("2004:nse")), 1.5e-6);
  // One gauge and no --gauge: no tables of gauges.
  EXPECT_FALSE(dir.exists("gauge-metrics.csv"));

  // Read as m³/day, the observations are 86,400 times too small: a warning says which unit
  // they look like.
  const ProgramResult unitless = report_test::run_report_command(
      dir.path(), {"--obs", "gauge.csv", "--obs-column", "discharge"});
  ASSERT_EQ(unitless.status, 0) << unitless.err;
  EXPECT_EQ(unitless.err.rfind("warning: gauge.csv: the simulated discharge is on average ", 0), 0u)
      << unitless.err;
  EXPECT_NE(unitless.err.find(" times the observed one: were the observations in m3/s? (they "
                              "were read in m3/day; --obs-unit m3/s reads them so)\n"),
            std::string::npos)
      << unitless.err;
}

TEST(Gauges, AGaugeAtAnInnerSegment) {
  TempDir dir;
  post_process(dir, river_model(400, 1440, 100.0, 80.0, daily_river));
  // A blank-separated table without a header, the time of day in a field of its own, a day
  // missing now and then, in m³/day.
  std::string table;
  for (int d = 0; d < 400; ++d) {
    if (d % 11 == 2) continue;
    table += iso_day(d) + " 00:00  " + f6(1.2 * daily_river(2, d) - 3.0 + (d % 5)) + "\n";
  }
  dir.write("inner.txt", table);
  const ProgramResult run = report_test::run_report_command(dir.path(), {"--gauge", "2=inner.txt"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::map<std::string, std::string> want =
      independent(dir, {2, "inner.txt", "%Y-%m-%d %H:%M", "blanks", 0, 3, 1.0}, "step", 0);
  const std::string metrics = dir.read("gauge-metrics.csv");
  EXPECT_EQ(metrics.rfind("segment,metric,value,unit,n_pairs,n_missing\n", 0), 0u);
  expect_figures(want, metrics, "2,", 2);
  // The fit of each water year, the partial one marked.
  const std::string years = dir.read("gauge-water-years.csv");
  EXPECT_EQ(years.rfind("segment,water_year,from,to,steps,n_pairs,nse,kge,pbias,partial\n", 0), 0u);
  for (const char* year : {"2004", "2005"}) {
    SCOPED_TRACE(year);
    const std::vector<std::string> row = csv_row(years, std::string("2,") + year);
    ASSERT_EQ(row.size(), 10u);
    EXPECT_EQ(row[5], want.at(std::string(year) + ":n_pairs"));
    EXPECT_NEAR(std::stod(row[6]), std::stod(want.at(std::string(year) + ":nse")), 1.5e-6);
    EXPECT_NEAR(std::stod(row[8]), std::stod(want.at(std::string(year) + ":pbias")), 1.5e-6);
    EXPECT_EQ(row[9], std::string(year) == "2005" ? "1" : "0");
  }
  // A section of its own on the page; the outlet, without an obs file, is scored as ever.
  const std::string page = dir.read("report.html");
  EXPECT_NE(page.find("<section id=\"gauge-2\">"), std::string::npos);
  EXPECT_NE(page.find("data-plot=\"gauge-2-hydrograph\""), std::string::npos);
  EXPECT_EQ(csv_row(dir.read("metrics.csv"), "nse").at(1), "nan");
  EXPECT_NE(run.out.find("gauge metrics: "), std::string::npos) << run.out;
}

// Hourly discharge at the outlet: a daily wave with a rise over the days.
double hourly_river(int k, int s) {
  return k * (20.0 + 6.0 * std::sin(s * 3.14159 / 12.0) + 0.02 * s + (s / 24 % 3));
}

TEST(Gauges, DailyGaugesOnAnHourlyRun) {
  TempDir dir;
  post_process(dir, river_model(24 * 40 + 5, 60, 100.0, 80.0, hourly_river));
  // Daily means as a gauge gives them: DD.MM.YYYY, semicolons and decimal commas.
  std::string table = "Datum;Abfluss\n";
  for (int d = 0; d < 41; ++d) {
    if (d == 17) continue;
    double mean = 0.0;
    for (int h = 0; h < 24; ++h)
      mean += hourly_river(3, 24 * d + h) / 24.0;
    std::string value = f6(1.1 * mean + (d % 4));
    value[value.find('.')] = ',';
    const std::string day = iso_day(d);
    table +=
        day.substr(8, 2) + "." + day.substr(5, 2) + "." + day.substr(0, 4) + ";" + value + "\n";
  }
  dir.write("daily.csv", table);

  // At the steps, daily values of an hourly run are an error.
  const ProgramResult by_step = report_test::run_report_command(dir.path(), {"--obs", "daily.csv"});
  EXPECT_EQ(by_step.status, 1);
  EXPECT_EQ(by_step.err,
            "daily.csv: the observations come every 1 day, the output steps every 1 hour: give "
            "--score-at day, month or year to score means over periods\n");
  EXPECT_FALSE(dir.exists("report.html"));

  const ProgramResult run = report_test::run_report_command(
      dir.path(), {"--obs", "daily.csv", "--score-at", "day", "--warmup", "3"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::map<std::string, std::string> want =
      independent(dir, {3, "daily.csv", "%d.%m.%Y", ";", 1, 2, 1.0}, "day", 3);
  expect_figures(want, dir.read("metrics.csv"), "", 1);
  // 21 of the first day's hours are after the warm-up, and the last day has five: both too
  // short; day 17 has no observation.
  EXPECT_EQ(want.at("n_pairs"), "38");
  EXPECT_NE(run.out.find("as day means: 38 pairs, 2 days with too few steps, 1 without enough "
                         "observations\n"),
            std::string::npos)
      << run.out;
}

TEST(Gauges, DepthsOverTheBasinFromUnroundedDischarge) {
  // 40 km², a right triangle of 8 by 10 km, whose outlet carries some 30 m³/day: per unit area
  // well under 0.000001 m/day, which recharge.txt rounds to 0.
  TempDir dir;
  post_process(dir, river_model(400, 1440, 8000.0, 10000.0, daily_river));
  // Observations as a depth over the basin: exactly the outlet's discharge, in mm/day.
  std::string table = "date,runoff\n";
  for (int d = 0; d < 400; ++d) {
    char value[64];
    std::snprintf(value, sizeof value, "%.12f", daily_river(3, d) / 4.0e7 * 1000.0);
    table += iso_day(d) + "," + value + "\n";
  }
  dir.write("runoff.csv", table);
  const ProgramResult run =
      report_test::run_report_command(dir.path(), {"--obs", "runoff.csv", "--obs-unit", "mm/day"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(csv_row(dir.read("metrics.csv"), "obs_unit_factor")[1], "40000.000000");
  EXPECT_NEAR(std::stod(csv_row(dir.read("metrics.csv"), "nse")[1]), 1.0, 1e-6);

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

TEST(Gauges, BadInputIsOneLineAndNothingWritten) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string table;  // gauge.csv
    const char* message;
    bool without_mesh = false;  // the mesh removed after basinpost ran
  } cases[] = {
      {"an unreadable date",
       {"--obs", "gauge.csv"},
       "date,q\n2004-01-01,1\n2004-01-x2,2\n",
       "gauge.csv: line 3: \"2004-01-x2\" is not a date of the layout YYYY-MM-DD, as the first "
       "row's\n"},
      {"a duplicated date",
       {"--obs", "gauge.csv"},
       "2004-01-02,1\n2004-01-01,2\n2004-01-02,3\n",
       "gauge.csv: line 3: 2004/01/02 00:00 is given twice (also on line 1)\n"},
      {"a segment outside the network",
       {"--gauge", "4=gauge.csv"},
       "2004-01-01,1\n",
       "basinpost-report: --gauge 4=gauge.csv: sh.riv has 3 segments (1 to 3)\n"},
      {"an unknown unit",
       {"--obs", "gauge.csv", "--obs-unit", "cfs"},
       "2004-01-01,1\n",
       "basinpost-report: --obs-unit: \"cfs\" is not a unit; the units are m3/day, m3/s, m3/h, "
       "l/s, ft3/s, mm/day (see basinpost-report --help)\n"},
      {"a word for a value",
       {"--gauge", "1=gauge.csv"},
       "2004-01-01,1\n2004-01-02,high\n",
       "gauge.csv: line 2: field 2: \"high\" is not a number (no value is written empty, NA or "
       "nan)\n"},
      {"a file that is not there",
       {"--obs", "none.csv"},
       "",
       "none.csv: cannot open: No such file or directory\n"},
      // The map's own warning is not told either: the report ends with its one line.
      {"a gauge without a river network",
       {"--gauge", "1=gauge.csv"},
       "2004-01-01,1\n",
       "basinpost-report: --gauge needs the river network: the model directory holds no *.mesh "
       "file\n",
       true},
      {"a period shorter than the steps",
       {"--obs", "gauge.csv", "--score-at", "day"},
       "2004-01-01,1\n",
       "basinpost-report: --score-at day: the output step (2 days) is longer "
       "than a day\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    post_process(dir, river_model(20, 2880, 100.0, 80.0, daily_river));
    if (!c.table.empty()) dir.write("gauge.csv", c.table);
    if (c.without_mesh) dir.remove("sh.mesh");
    const std::map<std::string, std::string> before = dir.files();
    const ProgramResult run = report_test::run_report_command(dir.path(), c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, c.message);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(dir.files(), before);
  }
}

}  // namespace
