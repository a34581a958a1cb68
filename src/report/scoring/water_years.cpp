#include "report/scoring/water_years.hpp"

#include <algorithm>
#include <cmath>

#include "report/plots/page_parts.hpp"
#include "report/plots/svg_plot.hpp"
#include "textio/fixed_format.hpp"

namespace basinpost::report {

namespace {

const char* const kMonthNames[] = {"January",   "February", "March",    "April",
                                   "May",       "June",     "July",     "August",
                                   "September", "October",  "November", "December"};

// The first day of the water year `year`, and of the next one.
void water_year_days(std::int64_t year, int start_month, std::int64_t& begin, std::int64_t& end) {
  if (start_month == 1) {
    begin = days_from_civil(year, 1, 1);
    end = days_from_civil(year + 1, 1, 1);
  } else {
    begin = days_from_civil(year - 1, start_month, 1);
    end = days_from_civil(year, start_month, 1);
  }
}

}  // namespace

std::int64_t water_year_of(const CalendarTime& day, int start_month) {
  return start_month > 1 && day.month >= start_month ? day.year + 1 : day.year;
}

std::vector<WaterYear> water_years(const std::vector<StepRecord>& steps, const ScoredPairs& pairs,
                                   double step_days, int start_month) {
  std::vector<WaterYear> years;
  // The steps run forward or backward in time, so the steps of a water year follow one another.
  // Each flux is summed in step order and the sum taken times the length of a step.
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const StepRecord& step = steps[i];
    const std::int64_t year = water_year_of(step.stamp, start_month);
    if (years.empty() || years.back().year != year) {
      WaterYear y;
      y.year = year;
      water_year_days(year, start_month, y.begin_day, y.end_day);
      y.first_step = y.last_step = i;
      y.from = y.to = step.stamp;
      years.push_back(y);
    }
    WaterYear& y = years.back();
    ++y.steps;
    if (stamp_days(step.stamp) < stamp_days(y.from)) {
      y.first_step = i;
      y.from = step.stamp;
    }
    if (stamp_days(step.stamp) > stamp_days(y.to)) {
      y.last_step = i;
      y.to = step.stamp;
    }
    y.interception += step.interception;
    y.transpiration += step.transpiration;
    y.evaporation += step.evaporation;
    y.et += step.interception + step.transpiration + step.evaporation;
    y.recharge += step.recharge;
    y.outlet_discharge += step.outlet_depth;
  }

  for (WaterYear& y : years) {
    for (double* depth : {&y.interception, &y.transpiration, &y.evaporation, &y.et, &y.recharge,
                          &y.outlet_discharge})
      *depth *= step_days;
    y.change_groundwater = steps[y.last_step].groundwater - steps[y.first_step].groundwater;
    y.change_unsaturated = steps[y.last_step].unsaturated - steps[y.first_step].unsaturated;
    y.residual = y.recharge - y.outlet_discharge - y.change_groundwater;

    // The fit over the scored pairs that fall in the year: the year's steps follow one another
    // and the pairs are in step order, so they are one run of the pairs.
    const std::size_t lo = std::min(y.first_step, y.last_step);
    const std::size_t hi = std::max(y.first_step, y.last_step);
    const auto begin = std::lower_bound(pairs.steps.begin(), pairs.steps.end(), lo);
    const auto end = std::upper_bound(begin, pairs.steps.end(), hi);
    const auto first = static_cast<std::size_t>(begin - pairs.steps.begin());
    y.n_pairs = static_cast<std::size_t>(end - begin);
    const FitMetrics fit =
        compute_fit_metrics(std::span(pairs.sim).subspan(first, y.n_pairs),
                            std::span(pairs.obs).subspan(first, y.n_pairs), step_days,
                            std::span(pairs.steps).subspan(first, y.n_pairs));
    y.nse = metric_value(fit, "nse");
    y.kge = metric_value(fit, "kge");
    y.pbias = metric_value(fit, "pbias");
  }
  std::sort(years.begin(), years.end(),
            [](const WaterYear& a, const WaterYear& b) { return a.year < b.year; });
  return years;
}

namespace {

// One column of water-years.csv and of the page's table after the year, its dates and steps: its
// name in the file, its heading on the page and its value.
struct YearColumn {
  const char* name;
  const char* heading;
  double WaterYear::*value;
};

constexpr YearColumn kYearColumns[] = {
    {"interception", "Inter&shy;ception", &WaterYear::interception},
    {"transpiration", "Transpi&shy;ration", &WaterYear::transpiration},
    {"evaporation", "Evapo&shy;ration", &WaterYear::evaporation},
    {"et", "ET", &WaterYear::et},
    {"recharge", "Recharge", &WaterYear::recharge},
    {"outlet_discharge", "Outlet discharge", &WaterYear::outlet_discharge},
    {"change_groundwater", "Δ ground&shy;water", &WaterYear::change_groundwater},
    {"change_unsaturated", "Δ unsatu&shy;rated", &WaterYear::change_unsaturated},
    {"residual", "Residual", &WaterYear::residual},
};

// The fit columns, after the number of pairs.
constexpr YearColumn kYearFitColumns[] = {
    {"nse", "NSE", &WaterYear::nse},
    {"kge", "KGE", &WaterYear::kge},
    {"pbias", "PBIAS (%)", &WaterYear::pbias},
};

}  // namespace

std::string water_years_csv(const std::vector<WaterYear>& years) {
  std::string text = "water_year,from,to,steps";
  for (const YearColumn& c : kYearColumns)
    text.append(",").append(c.name);
  text += ",n_pairs";
  for (const YearColumn& c : kYearFitColumns)
    text.append(",").append(c.name);
  text += '\n';
  char number[kRealTextMax];
  auto value = [&](double v) {
    text += ',';
    text.append(number, format_real(number, v));
  };
  for (const WaterYear& y : years) {
    text += std::to_string(y.year) + "," + stamp_text(y.from) + "," + stamp_text(y.to) + "," +
            std::to_string(y.steps);
    for (const YearColumn& c : kYearColumns)
      value(y.*c.value);
    text += ',';
    text += std::to_string(y.n_pairs);
    for (const YearColumn& c : kYearFitColumns)
      value(y.*c.value);
    text += '\n';
  }
  return text;
}

namespace {

struct BudgetBar {
  const char* label;
  const char* colour;
  double WaterYear::*value;
  int stack;  // the three parts of ET stack into one bar
};

constexpr BudgetBar kBudgetBars[] = {
    {"Interception loss", "#0891b2", &WaterYear::interception, 0},
    {"Transpiration", "#15803d", &WaterYear::transpiration, 0},
    {"Evaporation", "#b45309", &WaterYear::evaporation, 0},
    {"Recharge", "#0f766e", &WaterYear::recharge, -1},
    {"Outlet discharge", kSimColour, &WaterYear::outlet_discharge, -1},
    {"Δ groundwater", "#7c3aed", &WaterYear::change_groundwater, -1},
    {"Δ unsaturated", "#db2777", &WaterYear::change_unsaturated, -1},
    {"Residual", "#525252", &WaterYear::residual, -1},
};

std::vector<std::string> year_names(const std::vector<WaterYear>& years) {
  std::vector<std::string> names;
  for (const WaterYear& y : years)
    names.push_back(std::to_string(y.year));
  return names;
}

Series year_bars(const std::vector<WaterYear>& years, const char* label, const char* colour,
                 double WaterYear::*value, int stack, bool right_axis) {
  Series s{label, colour, {}, {}};
  s.bars = true;
  s.stack = stack;
  s.right_axis = right_axis;
  for (std::size_t k = 0; k < years.size(); ++k) {
    s.x.push_back(static_cast<double>(k));
    s.y.push_back(years[k].*value);
  }
  return s;
}

Plot budget_plot(const std::vector<WaterYear>& years) {
  Plot plot;
  plot.id = "water-year-budget";
  plot.x_label = "Water year";
  plot.y_label = "Depth over the basin (m)";
  plot.width = kWideWidth;
  plot.height = 340;
  plot.categories = year_names(years);
  for (const BudgetBar& bar : kBudgetBars)
    plot.series.push_back(year_bars(years, bar.label, bar.colour, bar.value, bar.stack, false));
  return plot;
}

Plot fit_plot(const std::vector<WaterYear>& years) {
  Plot plot;
  plot.id = "water-year-fit";
  plot.x_label = "Water year";
  plot.y_label = "NSE, KGE";
  plot.y2_label = "PBIAS (%)";
  plot.width = kWideWidth;
  plot.height = 300;
  plot.from_zero = true;
  plot.categories = year_names(years);
  plot.series.push_back(year_bars(years, "NSE", "#1f6fb4", &WaterYear::nse, -1, false));
  plot.series.push_back(year_bars(years, "KGE", "#0f766e", &WaterYear::kge, -1, false));
  plot.series.push_back(year_bars(years, "PBIAS (right axis, > 0: sim too high)", "#b45309",
                                  &WaterYear::pbias, -1, true));
  return plot;
}

std::string year_table(const std::vector<WaterYear>& years, bool observed) {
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
    html += "<tr><td>" + std::to_string(y.year) + "</td><td>" + day_text(y.from) + "</td><td>" +
            day_text(y.to) + "</td><td class=\"num\">" + std::to_string(y.steps) + "</td>";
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

std::string water_year_section(const std::vector<WaterYear>& years, bool observed,
                               int start_month) {
  std::string html = "<section id=\"water-years\">\n<h2>Water years</h2>\n";
  if (years.empty()) {
    html += "<p class=\"note\">The run has no output step.</p>\n</section>\n";
    return html;
  }
  html += "<p class=\"note\">Water years begin on 1 " +
          std::string(kMonthNames[std::clamp(start_month, 1, 12) - 1]) +
          " and are named by the calendar year in which they end. Fluxes are depths of water over "
          "the basin in m: each basin mean (m/day) summed over the year's steps times the length "
          "of a step. The changes of storage run from the year's first step to its last. The "
          "residual closes the groundwater's budget on what the report files hold: recharge − "
          "outlet discharge − Δ groundwater; it is not 0 where quickflow, evaporation from the "
          "groundwater or a storage that is not a depth of water play a part. The same figures are "
          "in water-years.csv.</p>\n";
  html += figure(render_plot(budget_plot(years)),
                 "Budget of each water year: interception loss, transpiration and evaporation "
                 "stacked as ET, recharge, outlet discharge, the changes of groundwater and "
                 "unsaturated storage, and the residual (m).");
  if (observed) {
    html += figure(render_plot(fit_plot(years)),
                   "Fit of each water year over its scored pairs: NSE and KGE on the left axis, "
                   "PBIAS on the right (positive means the model overestimates). A year without "
                   "a scored pair has no bars.");
  }
  html += year_table(years, observed);
  html += "</section>\n";
  return html;
}

}  // namespace basinpost::report
