// The report page of the example model, and of a long run, loaded in headless Chromium: every
// plot must be laid out and its series drawn inside its plot area, and the page must fit a window
// 800 pixels wide. A small probe script, added to a
// copy of the page, measures the drawn geometry in the browser and writes it into the DOM, which
// Chromium then dumps; the page itself carries no script.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "report_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using report_test::ProgramResult;
using report_test::run_program;
using report_test::TempDir;

const char* const kProbe = R"(<script>
for (const svg of document.querySelectorAll('svg.plot')) {
  const area = svg.querySelector('rect.area').getBBox();
  const inside = (b) => b.x >= area.x - 2 && b.y >= area.y - 2 &&
      b.x + b.width <= area.x + area.width + 2 && b.y + b.height <= area.y + area.height + 2;
  let drawn = 0, spanning = 0, tall = 0, bands = 0, inside_area = 0;
  for (const path of svg.querySelectorAll('path.series')) {
    const b = path.getBBox();
    if (inside(b)) inside_area++;
    if (inside(b) && b.width > 0 && b.height > 0) drawn++;
    if (b.width >= 0.9 * area.width) spanning++;
    if (b.height >= 0.5 * area.height) tall++;
  }
  for (const path of svg.querySelectorAll('path.band')) {
    const b = path.getBBox();
    if (inside(b) && b.width >= 0.9 * area.width && b.height > 0) bands++;
  }
  const shade = svg.querySelector('rect.shade');
  svg.setAttribute('data-drawn', drawn);
  svg.setAttribute('data-inside', inside_area);
  svg.setAttribute('data-spanning', spanning);
  svg.setAttribute('data-tall', tall);
  svg.setAttribute('data-bands', bands);
  svg.setAttribute('data-shade-left', shade ? Math.round(shade.getBBox().x - area.x) : -1);
  svg.setAttribute('data-shown', svg.getBoundingClientRect().width > 200 ? 1 : 0);
  const r = svg.getBoundingClientRect();
  svg.setAttribute('data-whole',
                   r.left >= 0 && r.right <= document.documentElement.clientWidth + 0.5 ? 1 : 0);
}
document.body.setAttribute('data-page-width', document.documentElement.clientWidth);
document.body.setAttribute('data-scroll-width', document.documentElement.scrollWidth);
</script>
)";

// The attributes of every plot's <svg> tag in a dumped DOM, by plot name.
std::map<std::string, std::map<std::string, std::string>> plots_in(const std::string& dom) {
  std::map<std::string, std::map<std::string, std::string>> plots;
  for (auto& attributes : report_test::tags_of_class(dom, "svg", "plot"))
    plots[attributes["data-plot"]] = std::move(attributes);
  return plots;
}

// The DOM of the page `name` in `dir` after Chromium has laid it out, with the probe's measures
// on every plot.
std::string browser_dom(const TempDir& dir, const std::string& name) {
  const std::string dom = report_test::chromium_dom(dir, name, kProbe, nullptr);
  if (!dom.empty() && dom.find("data-drawn") == std::string::npos)
    ADD_FAILURE() << "chromium laid out " << name << " but the probe measured no plot";
  return dom;
}

// The DOM of the report page in the directory `model` after Chromium has laid it out; the page
// itself is returned in `page`.
std::string page_dom(const TempDir& model, std::string& page) {
  page = model.read("report.html");
  return browser_dom(model, "report.html");
}

// Runs basinpost and basinpost-report on a copy of the example model (without its obs file when
// `observed` is false) and returns the DOM of the page after Chromium has laid it out.
std::string example_page_dom(bool observed, const std::vector<std::string>& report_args,
                             std::string& page) {
  if (!fs::is_directory(BASINPOST_EXAMPLE_DIR)) {
    ADD_FAILURE() << "the example model " << BASINPOST_EXAMPLE_DIR << " is missing";
    return "";
  }
  TempDir model;
  fs::copy(BASINPOST_EXAMPLE_DIR, model.path(), fs::copy_options::recursive);
  if (!observed) fs::remove(model.file("obs"));
  const ProgramResult post = run_program(BASINPOST_BINARY, {}, model.path(), "sh\n");
  if (post.status != 0) {
    ADD_FAILURE() << "basinpost failed on the example: " << post.err;
    return "";
  }
  const ProgramResult report = report_test::run_report_command(model.path(), report_args);
  if (report.status != 0) {
    ADD_FAILURE() << "basinpost-report failed on the example: " << report.err;
    return "";
  }
  return page_dom(model, page);
}

struct Expected {
  std::string plot;
  int drawn;      // series drawn inside the plot area
  bool spans;     // each of them across (nearly) the whole plot width
  int bands = 0;  // bands of dense series across the plot area
};

void expect_plots(const std::string& dom, const std::vector<Expected>& expected) {
  const auto plots = plots_in(dom);
  EXPECT_EQ(plots.size(), expected.size());
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.plot);
    ASSERT_TRUE(plots.count(e.plot)) << "plot missing from the page";
    const auto& a = plots.at(e.plot);
    EXPECT_EQ(a.at("data-shown"), "1");
    EXPECT_EQ(a.at("data-drawn"), std::to_string(e.drawn));
    if (e.spans) {
      EXPECT_EQ(a.at("data-spanning"), std::to_string(e.drawn));
    }
    EXPECT_EQ(a.at("data-bands"), std::to_string(e.bands));
  }
}

// The report page in Chromium's window of 800 pixels: nothing runs off its right edge, and every
// plot lies whole inside it.
void expect_whole_in_window(const std::string& dom) {
  const auto bodies = report_test::tags_of_class(dom, "body", "");
  ASSERT_EQ(bodies.size(), 1u);
  const int width = std::stoi(bodies[0].at("data-page-width"));
  EXPECT_LE(width, 800);
  EXPECT_GT(width, 700);
  EXPECT_LE(std::stoi(bodies[0].at("data-scroll-width")), width);
  for (const auto& [name, plot] : plots_in(dom))
    EXPECT_EQ(plot.at("data-whole"), "1") << name << " runs off the window";
}

TEST(ReportBrowser, EveryPlotOfTheExamplePageIsDrawn) {
  std::string page;
  const std::string dom = example_page_dom(true, {"--warmup", "30"}, page);
  ASSERT_FALSE(dom.empty());
  expect_plots(dom, {{"hydrograph-linear", 2, true},
                     {"hydrograph-log", 2, true},
                     {"monthly-means", 2, true},
                     {"flow-duration", 2, true},
                     {"sim-vs-obs", 1, false},
                     {"storage", 2, true},
                     {"evapotranspiration", 3, true},
                     {"recharge", 2, true},
                     {"flow-separation", 2, true},
                     {"water-year-budget", 8, false}});
  // The example's one water year, 2004, lacks its last day: a partial year has no fit bars.
  EXPECT_NE(page.find("Every water year of the run is partial"), std::string::npos);
  // The warm-up is left out of the shaded scored window: it starts right of the plot's edge.
  const auto plots = plots_in(dom);
  // The outlet discharge per unit area has an axis of its own: both series fill the height.
  EXPECT_EQ(plots.at("recharge").at("data-tall"), "2");
  EXPECT_GT(std::stoi(plots.at("hydrograph-linear").at("data-shade-left")), 10);
  EXPECT_EQ(plots.at("hydrograph-linear").at("data-shade-left"),
            plots.at("hydrograph-log").at("data-shade-left"));
  EXPECT_NE(page.find("after a warm-up of 30 steps"), std::string::npos);
  expect_whole_in_window(dom);
}

TEST(ReportBrowser, WithoutObservationsTheSimulatedSeriesAreDrawn) {
  std::string page;
  const std::string dom = example_page_dom(false, {}, page);
  ASSERT_FALSE(dom.empty());
  expect_plots(dom, {{"hydrograph-linear", 1, true},
                     {"hydrograph-log", 1, true},
                     {"monthly-means", 1, true},
                     {"flow-duration", 1, true},
                     {"storage", 2, true},
                     {"evapotranspiration", 3, true},
                     {"recharge", 2, true},
                     {"flow-separation", 2, true},
                     {"water-year-budget", 8, false}});
  EXPECT_EQ(plots_in(dom).at("hydrograph-linear").at("data-shade-left"), "-1");
  EXPECT_NE(page.find("No observations were given"), std::string::npos);
}

// Ten years of daily steps, more than the plots over time have pixel columns: there each series
// is a band and a line of column means, both across the plot, and each water year has a panel.
TEST(ReportBrowser, TheLongRunViewsOfTenYearsAreDrawn) {
  const std::size_t days = 3653;  // 2004/01/01 to 2013/12/31
  TempDir model;
  const std::vector<double> sim = report_test::seasonal_flow(days, 5.0, 20.0);
  const std::vector<double> obs = report_test::seasonal_flow(days, 4.5, 0.0);
  report_test::write_report_files(model, sim, obs);
  std::string obs_text;
  for (double o : obs)
    obs_text += report_test::fixed(o) + "\n";
  model.write("obs", obs_text);
  const ProgramResult report = report_test::run_report_command(model.path());
  ASSERT_EQ(report.status, 0) << report.err;
  std::string page;
  const std::string dom = page_dom(model, page);
  ASSERT_FALSE(dom.empty());
  // Every plot over time is dense here: bands and lines of column means.
  std::vector<Expected> expected = {
      {"hydrograph-linear", 2, true, 2},  {"hydrograph-log", 2, true, 2},
      {"monthly-means", 2, true},         {"flow-duration", 2, true},
      {"sim-vs-obs", 1, false},           {"storage", 2, true, 2},
      {"evapotranspiration", 3, true, 3}, {"recharge", 2, true, 2},
      {"flow-separation", 2, true, 2},    {"water-year-budget", 8, false},
      {"water-year-fit", 3, false}};
  // A panel per water year, each with both series across it, as bands and lines of column
  // means: a year of days is more than a panel's pixel columns.
  for (int year = 2004; year <= 2013; ++year)
    expected.push_back({"water-year-" + std::to_string(year), 2, true, 2});
  expect_plots(dom, expected);
  EXPECT_NE(page.find("the monthly means and the water-year panels below"), std::string::npos);
  expect_whole_in_window(dom);
}

// The KGE of every run in ensemble.csv.
std::vector<double> kge_of_runs(const std::string& table) {
  std::vector<double> kge;
  std::istringstream lines(table);
  std::string line;
  std::getline(lines, line);
  std::size_t column = 0;
  for (std::size_t at = 0; line.compare(at, 4, "kge,") != 0 && at < line.size(); ++column)
    at = line.find(',', at) + 1;
  while (std::getline(lines, line)) {
    std::size_t at = 0;
    for (std::size_t c = 0; c < column; ++c)
      at = line.find(',', at) + 1;
    kge.push_back(std::strtod(line.c_str() + at, nullptr));
  }
  return kge;
}

// The ensemble page of the generated ensemble: the prediction bounds with their median, the
// observations and the best run across the plot, on a linear and a log axis; a dotty plot of
// every calibration value with the behavioural runs, the other runs, the best run and the
// threshold; each value's prior and posterior; the Pareto front of two objectives; and the
// objective's distribution.
TEST(ReportBrowser, EveryPlotOfTheEnsemblePageIsDrawn) {
  TempDir dir;
  ASSERT_TRUE(report_test::copy_ensemble(dir));
  std::vector<std::string> args = {"--ensemble", "-o", "page.html"};
  for (const std::string& run : report_test::ensemble_run_names())
    args.push_back(run);
  // A threshold half way between the sixth and the seventh best run: six behavioural runs and
  // six others.
  const ProgramResult first = report_test::run_report_command(dir.path(), args);
  ASSERT_EQ(first.status, 0) << first.err;
  std::vector<double> kge = kge_of_runs(dir.read("page.csv"));
  ASSERT_EQ(kge.size(), 12u);
  std::sort(kge.begin(), kge.end(), std::greater<>());
  args.insert(args.begin() + 1, {"--behavioural", std::to_string(0.5 * (kge[5] + kge[6])),
                                 "--objective", "kge", "--objective", "pbias"});
  const ProgramResult report = report_test::run_report_command(dir.path(), args);
  ASSERT_EQ(report.status, 0) << report.err;
  ASSERT_NE(report.out.find("behavioural runs: 6 of 12 ranked"), std::string::npos) << report.out;
  const std::string dom = browser_dom(dir, "page.html");
  ASSERT_FALSE(dom.empty());
  const auto plots = plots_in(dom);
  ASSERT_EQ(plots.size(), 36u);
  for (const auto& [name, a] : plots) {
    SCOPED_TRACE(name);
    EXPECT_EQ(a.at("data-shown"), "1");
    if (name == "ensemble-band" || name == "ensemble-band-log") {
      // The bounds, their median, the observations and the best run.
      EXPECT_EQ(a.at("data-drawn"), "4");
      EXPECT_EQ(a.at("data-spanning"), "4");
    } else if (name == "objective-distribution") {
      EXPECT_EQ(a.at("data-drawn"), "1");
      EXPECT_GT(std::stoi(a.at("data-shade-left")), 0);
    } else if (name.rfind("posterior-", 0) == 0) {
      // The prior and the posterior.
      EXPECT_EQ(a.at("data-drawn"), "2");
      EXPECT_EQ(a.at("data-inside"), "2");
    } else if (name == "pareto-pbias") {
      // The other runs, the behavioural ones, the front's line and its dots.
      EXPECT_EQ(a.at("data-inside"), "4");
    } else {
      EXPECT_EQ(name.rfind("dotty-", 0), 0u);
      // The clouds of the other and the behavioural runs, the best run's dot, the threshold.
      EXPECT_EQ(a.at("data-drawn"), "2");
      EXPECT_EQ(a.at("data-inside"), "4");
    }
  }
}

}  // namespace
