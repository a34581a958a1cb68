/*
 * Turns the finished water-year records into one HTML section: an explanatory note, a chart of
 * each year's budget, a chart of its fit when there are observations, and a table. No budget or
 * fit figure is computed here; each is read from a WaterYear through a member pointer held in a
 * small table of rows or columns. The section function first cuts the years to the row limit and
 * hands that same view to both charts and the table, so they show the same years. A year's
 * position in that view is its place on the chart axes.
 */
#include "report/page/water_year_section.hpp"

#include <algorithm>
#include <cmath>
#include <span>

#include "model/date_stamp.hpp"
#include "report/plots/page_parts.hpp"
#include "report/plots/svg_plot.hpp"

namespace basinpost::report {

namespace {

// In calendar order, as the section indexes it with the month number less one.
const char* const kMonthNames[] = {"January",   "February", "March",    "April",
                                   "May",       "June",     "July",     "August",
                                   "September", "October",  "November", "December"};

// One kind of bar in the budget chart. The member pointer says which figure to read from each
// year, so one loop can build every series.
struct BudgetBar {
  const char* label;
  const char* colour;
  double WaterYear::*value;
  int stack;  // the three parts of ET stack into one bar
};

// The rows become the chart's series in this order. The three that share stack 0 are the parts of
// ET; the rows with -1 stay out of that stack.
constexpr BudgetBar kBudgetBars[] = {
    {"Interception loss", "#0891b2", &WaterYear::interception, 0},
    {"Transpiration", "#15803d", &WaterYear::transpiration, 0},
    {"Evaporation", "#b45309", &WaterYear::evaporation, 0},
    {"Recharge", kRechargeColour, &WaterYear::recharge, -1},
    {"Outlet discharge", kSimColour, &WaterYear::outlet_discharge, -1},
    {"Δ groundwater", "#7c3aed", &WaterYear::change_groundwater, -1},
    {"Δ unsaturated", "#db2777", &WaterYear::change_unsaturated, -1},
    {"Residual", "#525252", &WaterYear::residual, -1},
};

// The years' names on a chart's axis; a partial year's carries a star.
std::vector<std::string> year_names(std::span<const WaterYear> years) {
  std::vector<std::string> names;
  for (const WaterYear& y : years)
    names.push_back(std::to_string(y.year) + (y.partial ? "*" : ""));
  return names;
}

// A bar per year; a partial year has none when `skip_partial`.
Series year_bars(std::span<const WaterYear> years, const char* label, const char* colour,
                 double WaterYear::*value, int stack, bool right_axis, bool skip_partial = false) {
  Series s{label, colour, {}, {}};
  s.bars = true;
  s.stack = stack;
  s.right_axis = right_axis;
  for (std::size_t k = 0; k < years.size(); ++k) {
    // The x is the year's position, not its number, so that bar k belongs to name k and pale flag
    // k: years 1999 and 2000 stand at 0 and 1.
    s.x.push_back(static_cast<double>(k));
    // A skipped year still gets an entry, as NaN, which keeps x and y equally long and the later
    // years in their places.
    s.y.push_back(skip_partial && years[k].partial ? NAN : years[k].*value);
  }
  return s;
}

// The budget of every year; a partial year's bars are pale, as its depths cover only part of it.
Plot budget_plot(std::span<const WaterYear> years) {
  Plot plot;
  plot.id = "water-year-budget";
  plot.x_label = "Water year";
  plot.y_label = "Depth over the basin (m)";
  plot.width = kWideWidth;
  plot.height = 340;
  plot.categories = year_names(years);
  // One flag per year, in the same order as the names.
  for (const WaterYear& y : years)
    plot.faded.push_back(y.partial);
  // The last argument is left at its default, so partial years keep their budget bars and are only
  // drawn pale.
  for (const BudgetBar& bar : kBudgetBars)
    plot.series.push_back(year_bars(years, bar.label, bar.colour, bar.value, bar.stack, false));
  return plot;
}

// The fit of every full year: a partial year's few pairs would give bars that say nothing of a
// year.
Plot fit_plot(std::span<const WaterYear> years) {
  Plot plot;
  plot.id = "water-year-fit";
  plot.x_label = "Water year";
  plot.y_label = "NSE, KGE";
  // PBIAS is in percent while NSE and KGE are at most 1: a PBIAS of 12 on a shared axis would
  // flatten an NSE of 0.8.
  plot.y2_label = "PBIAS (%)";
  plot.width = kWideWidth;
  plot.height = 300;
  plot.from_zero = true;
  plot.categories = year_names(years);
  plot.series.push_back(year_bars(years, "NSE", "#1f6fb4", &WaterYear::nse, -1, false, true));
  plot.series.push_back(year_bars(years, "KGE", "#0f766e", &WaterYear::kge, -1, false, true));
  plot.series.push_back(year_bars(years, "PBIAS (right axis, > 0: sim too high)", "#b45309",
                                  &WaterYear::pbias, -1, true, true));
  return plot;
}

// The header and the rows walk the same column arrays under the same `observed` test, which keeps
// cells under their headings. A column added by hand to one must be added to the other.
std::string year_table(std::span<const WaterYear> years, bool observed) {
  std::string html =
      "<div class=\"wide\"><table class=\"water-years\">\n<tr><th>Water year</th><th>From</th>"
      "<th>To</th><th>Steps</th>";
  for (const YearColumn& c : kYearColumns)
    html += std::string("<th>") + c.heading + " (m)</th>";
  if (observed) {
    html += "<th>Pairs</th>";
    for (const YearColumn& c : kYearFitColumns)
      html += std::string("<th>") + c.heading + "</th>";
  }
  html += "</tr>\n";
  for (const WaterYear& y : years) {
    html += "<tr" + std::string(y.partial ? " class=\"partial\"" : "") + "><td>" +
            std::to_string(y.year) + (y.partial ? " (partial)" : "") + "</td><td>" +
            day_text(y.from) + "</td><td>" + day_text(y.to) + "</td><td class=\"num\">" +
            std::to_string(y.steps) + "</td>";
    for (const YearColumn& c : kYearColumns)
      html += "<td class=\"num\">" + short_real(y.*c.value, 4) + "</td>";
    if (observed) {
      html += "<td class=\"num\">" + std::to_string(y.n_pairs) + "</td>";
      for (const YearColumn& c : kYearFitColumns)
        html += "<td class=\"num\">" + short_real(y.*c.value, 3) + "</td>";
    }
    html += "</tr>\n";
  }
  html += "</table></div>\n";
  return html;
}

}  // namespace

std::string water_year_section(const std::vector<WaterYear>& all_years, bool observed,
                               int start_month, const std::string& depth_note) {
  std::string html = "<section id=\"water-years\">\n<h2>Water years</h2>\n";
  // Returns before any chart or table is built from no years, so it has to close the section
  // itself.
  if (all_years.empty()) {
    html += "<p class=\"note\">The run has no output step.</p>\n</section>\n";
    return html;
  }
  // A run of very many years shows its first ones; water-years.csv holds them all.
  const std::span<const WaterYear> years(all_years.data(),
                                         std::min(all_years.size(), kMaxYearRows));
  // Looks at the shown years only, so the star is not explained when the only partial year was cut
  // off.
  const bool any_partial =
      std::any_of(years.begin(), years.end(), [](const WaterYear& y) { return y.partial; });
  // The clamp keeps the index within the twelve names: 10 gives index 9, October, while 0 gives
  // January and 13 gives December.
  html += "<p class=\"note\">Water years begin on 1 " +
          std::string(kMonthNames[std::clamp(start_month, 1, 12) - 1]) +
          " and are named by the calendar year in which they end. Fluxes are depths of water over "
          "the basin in m: each basin mean (m/day) summed over the year's steps times the length "
          "of a step. The changes of storage run from the year's first step to its last. The "
          "residual closes the groundwater's budget on what the report files hold: recharge − "
          "outlet discharge − Δ groundwater; it is not 0 where quickflow, evaporation from the "
          "groundwater or a storage that is not a depth of water play a part. The same figures are "
          "in water-years.csv.";
  if (any_partial) {
    html +=
        " A partial year (marked * and &quot;partial&quot;) has fewer steps than a full year at "
        "this interval: its depths cover only part of it, and its bars are pale.";
  }
  if (!depth_note.empty()) html.append(" ").append(escape_markup(depth_note));
  if (years.size() < all_years.size()) {
    html += " The first " + std::to_string(years.size()) + " of " +
            std::to_string(all_years.size()) +
            " water years are shown; water-years.csv holds them all.";
  }
  html += "</p>\n";
  html += figure(render_plot(budget_plot(years)),
                 "Budget of each water year: interception loss, transpiration and evaporation "
                 "stacked as ET, recharge, outlet discharge, the changes of groundwater and "
                 "unsaturated storage, and the residual (m).");
  // Not the opposite of any_partial: a run with a full and a partial year sets both.
  const bool any_full =
      std::any_of(years.begin(), years.end(), [](const WaterYear& y) { return !y.partial; });
  // With observations, either this note or the fit chart appears; without them, neither does.
  if (observed && !any_full) {
    html +=
        "<p class=\"note\">Every water year of the run is partial, so none has bars of its "
        "fit; the table gives the fit of each.</p>\n";
  } else if (observed) {
    html += figure(render_plot(fit_plot(years)),
                   "Fit of each water year over its scored pairs: NSE and KGE on the left axis, "
                   "PBIAS on the right (positive means the model overestimates). A year without "
                   "a scored pair has no bars, nor has a partial year (marked *).");
  }
  // Partial years keep their fit figures here, though the fit chart leaves them out.
  html += year_table(years, observed);
  html += "</section>\n";
  return html;
}

}  // namespace basinpost::report
