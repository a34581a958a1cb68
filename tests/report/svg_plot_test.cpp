// Axis ticks, calendar date ticks, line paths with gaps and thinning, and the SVG of a plot.

#include "report/svg_plot.hpp"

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
  EXPECT_EQ(labels(log_ticks(2, 50)), (std::vector<std::string>{"2", "5", "10", "20", "50"}));
  EXPECT_EQ(labels(log_ticks(0.5, 1)),
            (std::vector<std::string>{"0.5", "0.6", "0.7", "0.8", "0.9", "1"}));
  EXPECT_EQ(labels(log_ticks(0.01, 1000)),
            (std::vector<std::string>{"0.01", "0.1", "1", "10", "100", "1000"}));
  EXPECT_TRUE(log_ticks(0, 10).empty());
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

}  // namespace
}  // namespace basinpost::report
