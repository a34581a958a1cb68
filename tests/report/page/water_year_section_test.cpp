// The water years on the page: partial years marked and kept out of the fit's bars, and a run of
// very many years shown in part.

#include "report/page/water_year_section.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace basinpost::report {
namespace {

std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++n;
  return n;
}

// `n` water years from 2004, each with a fit; those of `partial` marked partial.
std::vector<WaterYear> years_of(std::size_t n, const std::vector<std::size_t>& partial = {}) {
  std::vector<WaterYear> years(n);
  for (std::size_t k = 0; k < n; ++k) {
    years[k].year = 2004 + static_cast<std::int64_t>(k);
    years[k].steps = 365;
    years[k].n_pairs = 300;
    years[k].nse = 0.5;
    years[k].kge = 0.6;
    years[k].pbias = 5.0;
  }
  for (std::size_t k : partial) {
    years[k].partial = true;
    years[k].steps = 1;
    years[k].n_pairs = 1;
    years[k].pbias = 900.0;  // a single pair far off: it must not set the chart's scale
  }
  return years;
}

// The "d" attribute of the path of the series `series` in `svg`'s plot `plot`.
std::string bars_in(const std::string& html, const std::string& plot, const std::string& series) {
  const std::size_t start = html.find("data-plot=\"" + plot + "\"");
  const std::size_t end = html.find("</svg>", start);
  const std::string head = "data-series=\"" + series + "\" d=\"";
  const std::size_t at = html.find(head, start);
  if (at == std::string::npos || at > end) return "";
  return html.substr(at + head.size(), html.find('"', at + head.size()) - at - head.size());
}

TEST(WaterYearSection, PartialYearsAreMarkedAndLeftOutOfTheFitBars) {
  const std::string html = water_year_section(years_of(3, {2}), true, 1, "");
  // In the table and on the charts' axes.
  EXPECT_NE(html.find("<tr class=\"partial\"><td>2006 (partial)</td>"), std::string::npos);
  EXPECT_NE(html.find(">2006*</text>"), std::string::npos);
  // Two PBIAS bars, not three: the partial year's is not drawn.
  EXPECT_EQ(
      count_of(bars_in(html, "water-year-fit", "PBIAS (right axis, &gt; 0: sim too high)"), "M"),
      2u);
  // Its budget bars are drawn apart, pale.
  EXPECT_NE(html.find("class=\"series faded\""), std::string::npos);

  // A run of partial years only has no bars of fit, and says why.
  const std::string only = water_year_section(years_of(1, {0}), true, 1, "");
  EXPECT_EQ(only.find("data-plot=\"water-year-fit\""), std::string::npos);
  EXPECT_NE(only.find("Every water year of the run is partial"), std::string::npos);
}

TEST(WaterYearSection, AtMostAFewHundredYearsAreShown) {
  const std::string html = water_year_section(years_of(kMaxYearRows + 100), true, 1, "");
  EXPECT_EQ(count_of(html, "<tr><td>"), kMaxYearRows);
  EXPECT_NE(html.find("The first " + std::to_string(kMaxYearRows) + " of " +
                      std::to_string(kMaxYearRows + 100) +
                      " water years are shown; water-years.csv holds them all."),
            std::string::npos);
  const std::string beyond = std::to_string(2004 + kMaxYearRows);
  EXPECT_EQ(html.find(std::string(">").append(beyond).append("</text>")), std::string::npos);
  // Fewer are shown whole, without the note.
  EXPECT_EQ(water_year_section(years_of(3), true, 1, "").find("The first "), std::string::npos);
}

}  // namespace
}  // namespace basinpost::report
