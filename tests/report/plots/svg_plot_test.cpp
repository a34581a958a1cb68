// Axis ticks, calendar date ticks, line paths with gaps and thinning, and the SVG of a plot.

#include "report/plots/svg_plot.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "steps/step_clock.hpp"

namespace basinpost::report {
namespace {

std::vector<std::string> labels(const std::vector<Tick>& ticks) {
  std::vector<std::string> text;
  for (const Tick& t : ticks)
    text.push_back(t.label);
  return text;
}

std::vector<double> values(const std::vector<Tick>& ticks) {
  std::vector<double> v;
  for (const Tick& t : ticks)
    v.push_back(t.value);
  return v;
}

TEST(SvgPlot, LinearAndLogTicks) {
  EXPECT_EQ(labels(linear_ticks(0, 12, 5)),
            (std::vector<std::string>{"0", "2", "4", "6", "8", "10", "12"}));
  EXPECT_EQ(labels(linear_ticks(0, 0.004, 5)),
            (std::vector<std::string>{"0.000", "0.001", "0.002", "0.003", "0.004"}));
  // Zero is labelled 0, not -0, when the range crosses it.
  EXPECT_EQ(labels(linear_ticks(-2, 2, 4)), (std::vector<std::string>{"-2", "-1", "0", "1", "2"}));
  EXPECT_TRUE(log_ticks(0, 10).empty());
}

// Whether a tick value is 1, 2 or 5 times a power of ten.
bool one_two_five(double v) {
  const double mantissa = v / std::pow(10.0, std::floor(std::log10(v) + 1e-9));
  for (double m : {1.0, 2.0, 5.0}) {
    if (std::fabs(mantissa - m) < 1e-9) return true;
  }
  return false;
}

TEST(SvgPlot, LogAxesFitTheDataWithOneTwoFiveTicks) {
  const struct {
    double lo, hi;                    // the data
    std::vector<std::string> labels;  // the ticks of the axis drawn for it
  } cases[] = {
      {2.0, 50.0, {"2", "5", "10", "20", "50"}},
      {1.6, 11.0, {"2", "5", "10"}},
      // Six decades: 1-2-5 ticks would be 18, so the powers of ten alone.
      {0.012, 9000.0, {"0.01", "0.1", "1", "10", "100", "1000", "10000"}},
      // Twelve decades: every other power of ten.
      {3e-7, 2e5, {"0.000001", "0.0001", "0.01", "1", "100", "10000"}},
      {0.3, 4000.0, {"1", "10", "100", "1000"}},
      // Too narrow for three 1-2-5 ticks: linear steps instead, not every digit.
      {2.1, 9.0, {"2", "4", "6", "8"}},
      {0.55, 0.95, {"0.6", "0.7", "0.8", "0.9"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lo);
    double lo = 0.0, hi = 0.0;
    log_axis_range(c.lo, c.hi, lo, hi);
    // A little room on either side, but never out to the next decade.
    EXPECT_LT(lo, c.lo);
    EXPECT_GT(hi, c.hi);
    const double decades = std::log10(c.hi / c.lo);
    EXPECT_NEAR(std::log10(c.lo / lo), std::max(decades / 25.0, 0.05 - decades / 2.0), 1e-12);
    const std::vector<Tick> ticks = log_ticks(lo, hi);
    EXPECT_EQ(labels(ticks), c.labels);
    for (const Tick& t : ticks) {
      EXPECT_GE(t.value, lo);
      EXPECT_LE(t.value, hi);
    }
    if (decades > 1.0) {
      for (const Tick& t : ticks)
        EXPECT_TRUE(one_two_five(t.value)) << t.label;
    }
  }
  // A single value gets a tenth of a decade around it.
  double lo = 0.0, hi = 0.0;
  log_axis_range(5.0, 5.0, lo, hi);
  EXPECT_NEAR(std::log10(hi / lo), 0.1, 1e-12);
}

double day(int year, int month, int d) {
  return static_cast<double>(days_from_civil(year, month, d));
}

TEST(SvgPlot, DateTicksFallOnCalendarBoundaries) {
  // A leap year of daily steps: monthly ticks would be 12, so every other month.
  const std::vector<Tick> year = date_ticks(day(2004, 1, 1), day(2004, 12, 30), 7);
  EXPECT_EQ(labels(year), (std::vector<std::string>{"Jan 2004", "Mar 2004", "May 2004", "Jul 2004",
                                                    "Sep 2004", "Nov 2004"}));
  EXPECT_EQ(year[1].value, day(2004, 3, 1));
  EXPECT_EQ(year[5].value, day(2004, 11, 1));

  const std::vector<Tick> decade = date_ticks(day(2004, 1, 1), day(2013, 12, 31), 7);
  EXPECT_EQ(labels(decade), (std::vector<std::string>{"2004", "2006", "2008", "2010", "2012"}));

  // Hourly steps over a day and a half, ticked every six hours.
  const std::vector<Tick> hours = date_ticks(day(2004, 2, 28) + 0.25, day(2004, 2, 29) + 0.75, 7);
  EXPECT_EQ(labels(hours),
            (std::vector<std::string>{"02/28 06:00", "02/28 12:00", "02/28 18:00", "02/29 00:00",
                                      "02/29 06:00", "02/29 12:00", "02/29 18:00"}));

  // Whatever the span: at most the number asked for, inside the range, in order.
  for (double span : {0.2, 3.0, 20.0, 45.0, 400.0, 2000.0, 40000.0, 400000.0}) {
    SCOPED_TRACE(span);
    const double lo = day(1999, 7, 14) + 0.3;
    const std::vector<double> v = values(date_ticks(lo, lo + span, 7));
    EXPECT_LE(v.size(), 7u);
    EXPECT_GE(v.size(), 1u);
    EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
    for (double t : v) {
      EXPECT_GE(t, lo);
      EXPECT_LE(t, lo + span);
    }
  }
}

// The points of a path's "d" attribute, one list per subpath.
std::vector<std::vector<std::pair<double, double>>> subpaths(const std::string& d) {
  std::vector<std::vector<std::pair<double, double>>> parts;
  const char* p = d.c_str();
  while (*p != '\0') {
    const char command = *p++;
    if (command == 'h') {
      std::strtod(p, const_cast<char**>(&p));
      continue;
    }
    if (command == 'Z') continue;
    char* end = nullptr;
    const double x = std::strtod(p, &end);
    const double y = std::strtod(end, &end);
    p = end;
    if (command == 'M') parts.emplace_back();
    parts.back().emplace_back(x, y);
  }
  return parts;
}

const PixelMap kX{0.0, 10.0, 0.0, 100.0};
const PixelMap kY{0.0, 10.0, 100.0, 0.0};

TEST(SvgPlot, LinesBreakAtMissingValues) {
  const std::vector<double> x = {0, 1, 2, 3, 4, 5};
  const auto parts = subpaths(line_path(x, {1, 2, NAN, 4, 5, INFINITY}, kX, kY));
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0], (std::vector<std::pair<double, double>>{{0, 90}, {10, 80}}));
  EXPECT_EQ(parts[1], (std::vector<std::pair<double, double>>{{30, 60}, {40, 50}}));

  // A value alone between gaps is drawn as a dot: a zero-length stroke.
  const std::string lone = line_path(x, {1, NAN, 3, NAN, 5, 6}, kX, kY);
  EXPECT_EQ(subpaths(lone).size(), 3u);
  EXPECT_EQ(lone.rfind("M0.0 90.0h0M20.0 70.0h0M40.0 50.0L50.0 40.0", 0), 0u) << lone;

  // On a log scale zero and negative flows cannot be drawn and break the line as well.
  const PixelMap log_y{1.0, 100.0, 100.0, 0.0, true};
  const auto log_parts = subpaths(line_path(x, {1, 10, 0, -1, 100, 10}, kX, log_y));
  ASSERT_EQ(log_parts.size(), 2u);
  EXPECT_EQ(log_parts[0][1], (std::pair<double, double>{10, 50}));

  EXPECT_EQ(line_path(x, std::vector<double>(6, NAN), kX, kY), "");
}

TEST(SvgPlot, ThinnedLineKeepsPeaksAndTroughs) {
  // 20,000 points over 100 pixel columns, with one peak and one trough a step wide.
  std::vector<double> x, y;
  for (int i = 0; i < 20000; ++i) {
    x.push_back(i * 10.0 / 20000.0);
    y.push_back(5.0 + 0.1 * std::sin(i * 0.01));
  }
  y[12345] = 10.0;
  y[777] = 0.0;
  const auto parts = subpaths(line_path(x, y, kX, kY));
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_LE(parts[0].size(), 4u * 101u);
  double top = 100.0, bottom = 0.0;
  for (const auto& [px, py] : parts[0]) {
    top = std::min(top, py);
    bottom = std::max(bottom, py);
  }
  EXPECT_EQ(top, 0.0);
  EXPECT_EQ(bottom, 100.0);
  // The kept points stay in time order.
  EXPECT_TRUE(std::is_sorted(parts[0].begin(), parts[0].end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; }));
}

TEST(SvgPlot, DotsOnTheSameHalfPixelAreDrawnOnce) {
  const std::string d = dot_path({1, 1, 1.01, 5, NAN}, {1, 1, 0.99, 5, 2}, kX, kY);
  EXPECT_EQ(d, "M10.0 90.0h0M50.0 50.0h0");
}

TEST(SvgPlot, PlotMarkupIsWellFormedWhateverTheData) {
  Plot plot;
  plot.id = "q";
  plot.x_is_time = true;
  plot.y_scale = Scale::log;
  plot.box = {"NSE 0.5 <ok> & more"};
  plot.series.push_back({"Simulated <&>", "#123456", {12418, 12419, 12420}, {1, NAN, 0}});
  plot.series.push_back({"Nothing", "#000000", {12418, 12419}, {NAN, INFINITY}});
  const std::string svg = render_plot(plot);
  EXPECT_EQ(svg.rfind("<svg class=\"plot\" data-plot=\"q\"", 0), 0u);
  EXPECT_NE(svg.find("clip-path=\"url(#q-area)\""), std::string::npos);
  EXPECT_NE(svg.find("data-series=\"Simulated &lt;&amp;&gt;\""), std::string::npos);
  EXPECT_NE(svg.find("NSE 0.5 &lt;ok&gt; &amp; more"), std::string::npos);
  // The series without a drawable value gets no path at all.
  EXPECT_EQ(svg.find("data-series=\"Nothing\""), std::string::npos);
  EXPECT_EQ(svg.find("nan"), std::string::npos);
  EXPECT_EQ(svg.find("inf"), std::string::npos);
  EXPECT_EQ(svg.find("<path"), svg.rfind("<path"));
}

// The y pixel range a path's points cover: its lowest and highest y.
std::pair<double, double> y_extent(const std::string& d) {
  double top = 1e9, bottom = -1e9;
  for (const auto& part : subpaths(d)) {
    for (const auto& [x, y] : part) {
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  return {top, bottom};
}

// The "d" attribute of the element of `css_class` whose data-series is `series`, or "".
std::string path_of(const std::string& svg, const std::string& css_class,
                    const std::string& series) {
  const std::string head = "<path class=\"" + css_class + "\" data-series=\"" + series + "\" d=\"";
  const std::size_t at = svg.find(head);
  if (at == std::string::npos) return "";
  const std::size_t from = at + head.size();
  return svg.substr(from, svg.find('"', from) - from);
}

TEST(SvgPlot, DenseSeriesBecomeBandsAndLinesOfColumnMeans) {
  // 10 points per pixel column: values 0..9 in each column, so every column spans 0 to 9 and
  // has the mean 4.5. A gap of one whole column splits the run in two.
  std::vector<double> x, y;
  for (int i = 0; i < 1000; ++i) {
    x.push_back((i / 10 + 0.05 + 0.09 * (i % 10)) / 10.0);
    y.push_back(i >= 500 && i < 510 ? NAN : i % 10);
  }
  std::string band, mean;
  envelope_paths(x, y, kX, kY, band, mean);
  const auto mean_parts = subpaths(mean);
  ASSERT_EQ(mean_parts.size(), 2u);
  for (const auto& part : mean_parts) {
    for (const auto& [px, py] : part)
      EXPECT_NEAR(py, 55.0, 0.06);  // 4.5 on the 0..10 axis, at 100 − 45 pixels
  }
  EXPECT_EQ(mean_parts[0].size(), 50u);
  EXPECT_EQ(mean_parts[1].size(), 49u);
  EXPECT_EQ(std::count(band.begin(), band.end(), 'Z'), 2);
  EXPECT_EQ(y_extent(band), (std::pair<double, double>{10.0, 100.0}));

  // Drawn in a plot: with more points than pixel columns a band and a line; with fewer, a line.
  for (const std::size_t n : {std::size_t{2000}, std::size_t{50}}) {
    SCOPED_TRACE(n);
    Plot plot;
    plot.id = "dense";
    plot.series.push_back({"Observed", "#000000", {}, {}});
    plot.series.back().envelope = true;
    for (std::size_t i = 0; i < n; ++i) {
      plot.series.back().x.push_back(static_cast<double>(i));
      plot.series.back().y.push_back(static_cast<double>(i % 7));
    }
    const std::string svg = render_plot(plot);
    EXPECT_EQ(path_of(svg, "band", "Observed").empty(), n < 500);
    EXPECT_FALSE(path_of(svg, "series", "Observed").empty());
  }
}

TEST(SvgPlot, ASeriesOnTheRightAxisGetsItsOwnRange) {
  // Recharge about 20 times the outlet depth: on one axis the depth would lie flat along 0.
  Plot plot;
  plot.id = "two-axes";
  plot.y2_label = "small (m/day)";
  plot.series.push_back({"big", "#000000", {0, 1, 2, 3}, {0.0, 0.002, 0.001, 0.004}});
  plot.series.push_back({"small", "#0000ff", {0, 1, 2, 3}, {0.0, 0.0001, 0.00005, 0.0002}});
  plot.series.back().right_axis = true;
  const std::string svg = render_plot(plot);
  const auto [big_top, big_bottom] = y_extent(path_of(svg, "series", "big"));
  const auto [small_top, small_bottom] = y_extent(path_of(svg, "series", "small"));
  EXPECT_NEAR(small_top, big_top, 1.0);
  EXPECT_NEAR(small_bottom, big_bottom, 1.0);
  EXPECT_NE(svg.find(">small (m/day)</text>"), std::string::npos);
  EXPECT_NE(svg.find(">0.00015</text>"), std::string::npos);  // a tick of the right axis
}

// The rectangles "Mx y H x V y H x Z" of a bar path: left, right, base and top of each.
struct Bar {
  double left, right, base, top;
};
std::vector<Bar> bars_of(const std::string& d) {
  std::vector<Bar> bars;
  const char* p = d.c_str();
  while (*p == 'M') {
    Bar b{};
    char* end = nullptr;
    b.left = std::strtod(p + 1, &end);
    b.base = std::strtod(end, &end);
    b.right = std::strtod(end + 1, &end);  // H
    b.top = std::strtod(end + 1, &end);    // V
    std::strtod(end + 1, &end);            // H back
    p = end + 1;                           // Z
    bars.push_back(b);
  }
  return bars;
}

TEST(SvgPlot, BarsStackWithinTheirSlotAndStandSideBySide) {
  Plot plot;
  plot.id = "bars";
  plot.categories = {"2004", "2005"};
  plot.fixed_y = true;
  plot.y_lo = -2.0;
  plot.y_hi = 8.0;
  plot.height = 146;  // a plot area 70 pixels high: 7 pixels a unit
  auto bars = [&](const char* label, std::vector<double> y, int stack) {
    Series s{label, "#000000", {0, 1}, std::move(y)};
    s.bars = true;
    s.stack = stack;
    plot.series.push_back(s);
  };
  bars("a", {1.0, 2.0}, 0);
  bars("b", {3.0, NAN}, 0);
  bars("c", {-1.0, 4.0}, -1);
  const std::string svg = render_plot(plot);
  const std::vector<Bar> a = bars_of(path_of(svg, "series", "a"));
  const std::vector<Bar> b = bars_of(path_of(svg, "series", "b"));
  const std::vector<Bar> c = bars_of(path_of(svg, "series", "c"));
  ASSERT_EQ(a.size(), 2u);
  ASSERT_EQ(b.size(), 1u);  // no bar for a missing value
  ASSERT_EQ(c.size(), 2u);
  // b stands on a in the same slot; c has a slot of its own to the right, and goes down.
  EXPECT_EQ(b[0].left, a[0].left);
  EXPECT_EQ(b[0].base, a[0].top);
  EXPECT_NEAR(a[0].base - a[0].top, 7.0, 0.11);
  EXPECT_NEAR(b[0].base - b[0].top, 21.0, 0.11);
  EXPECT_GT(c[0].left, a[0].right);
  EXPECT_EQ(c[0].base, a[0].base);
  EXPECT_NEAR(c[0].top - c[0].base, 7.0, 0.11);
  // The second category's bars lie right of the first's.
  EXPECT_GT(a[1].left, c[0].right);
  EXPECT_NE(svg.find(">2005</text>"), std::string::npos);
}

}  // namespace
}  // namespace basinpost::report

namespace basinpost::report {
namespace {

// The y of the first point of a path.
double first_y(const std::string& d) {
  return subpaths(d).at(0).at(0).second;
}

TEST(SvgPlot, TwoValueAxesShareTheirZero) {
  // The left series reaches below zero, the right one does not: unshared, the right axis would
  // start at its zero and the left one below, and equal values would stand at different heights.
  for (const bool shared : {true, false}) {
    SCOPED_TRACE(shared);
    Plot plot;
    plot.id = "twin";
    plot.from_zero = true;
    plot.shared_zero = shared;
    plot.series.push_back(Series{"left", "#000000", {0, 1, 2}, {0.0, -1.0, 4.0}});
    Series right{"right", "#111111", {0, 1, 2}, {0.0, 0.005, 0.02}};
    right.right_axis = true;
    plot.series.push_back(right);
    const std::string svg = render_plot(plot);
    const double left_zero = first_y(path_of(svg, "series", "left"));
    const double right_zero = first_y(path_of(svg, "series", "right"));
    if (shared) {
      EXPECT_NEAR(left_zero, right_zero, 0.11);
    } else {
      EXPECT_GT(std::fabs(left_zero - right_zero), 10.0);
    }
  }
}

TEST(SvgPlot, TickLabelsAtTheEdgeStayInsideThePlot) {
  // A compact panel of one year, ticked at its first day and the first day of the next: the
  // last label ends at its tick instead of running over the plot's right edge.
  Plot plot;
  plot.id = "year";
  plot.x_is_time = true;
  plot.compact = true;
  plot.max_x_ticks = 3;
  plot.width = 360;
  plot.fixed_x = true;
  plot.x_lo = static_cast<double>(days_from_civil(2004, 1, 1));
  plot.x_hi = static_cast<double>(days_from_civil(2005, 1, 1));
  plot.series.push_back(Series{"s", "#000000", {plot.x_lo, plot.x_hi}, {1.0, 2.0}});
  const std::string svg = render_plot(plot);
  const std::size_t label = svg.find(">Jan 2005</text>");
  ASSERT_NE(label, std::string::npos) << svg;
  const std::string tag = svg.substr(svg.rfind("<text", label), label - svg.rfind("<text", label));
  EXPECT_NE(tag.find("text-anchor=\"end\""), std::string::npos) << tag;
  const std::size_t x = tag.find(" x=\"");
  EXPECT_LE(std::stod(tag.substr(x + 4)), 360.0);
  // The labels inside keep their middle.
  const std::size_t may = svg.find(">Jul 2004</text>");
  ASSERT_NE(may, std::string::npos);
  EXPECT_NE(svg.substr(svg.rfind("<text", may), may - svg.rfind("<text", may))
                .find("text-anchor=\"middle\""),
            std::string::npos);
}

TEST(SvgPlot, FadedCategoriesAreDrawnPaleAndApart) {
  Plot plot;
  plot.id = "faded";
  plot.categories = {"2004", "2005*"};
  plot.faded = {false, true};
  Series s{"a", "#000000", {0, 1}, {1.0, 2.0}};
  s.bars = true;
  plot.series.push_back(s);
  const std::string svg = render_plot(plot);
  EXPECT_EQ(bars_of(path_of(svg, "series", "a")).size(), 1u);
  EXPECT_EQ(bars_of(path_of(svg, "series faded", "a")).size(), 1u);
  EXPECT_NE(svg.find("fill-opacity=\"0.35\""), std::string::npos);
}

}  // namespace
}  // namespace basinpost::report
