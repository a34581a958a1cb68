/*
 * Builds the gauges' part of the report page as one HTML string. gauge_sections goes through the
 * gauges and joins for each a sentence on its source and counts, its warnings, the hydrograph, a
 * table of its figures and one of its water years. The helpers read scores already computed and
 * fit nothing themselves. The scored window, the simulated series and observation_at all go by
 * position in one steps vector, so the gauges must have been scored on the steps passed here.
 */
#include "report/page/gauge_section.hpp"

#include <algorithm>
#include <cmath>

#include "model/date_stamp.hpp"
#include "report/page/water_year_section.hpp"
#include "report/plots/page_parts.hpp"
#include "report/plots/svg_plot.hpp"

namespace basinpost::report {

namespace {

// The gauge's simulated and observed discharge over time, the scored window shaded and the fit
// in the box.
Plot gauge_hydrograph(const GaugeScore& g, const std::vector<StepRecord>& steps) {
  Plot plot;
  plot.id = "gauge-" + std::to_string(g.segment) + "-hydrograph";
  plot.x_is_time = true;
  plot.x_label = "Date";
  plot.y_label = "Discharge (m³/day)";
  plot.width = kWideWidth;
  plot.height = 300;
  plot.from_zero = true;
  std::vector<double> times;
  times.reserve(steps.size());
  for (const StepRecord& step : steps)
    times.push_back(stamp_days(step.stamp));
  const ScoredPairs& pairs = g.score.pairs;
  // With an empty window first_step and last_step are not read, as they need not name a step and
  // times may itself be empty.
  if (pairs.window_steps > 0) {
    plot.shaded = true;
    plot.shade_lo = times[pairs.first_step];
    plot.shade_hi = times[pairs.last_step];
    plot.shade_label = "scored window";
  }
  plot.series.push_back(Series{"Simulated", kSimColour, times, g.sim});
  // Without per-step values the observations carry dates of their own and are drawn at those;
  // otherwise they are laid out on the steps' times, one value per step.
  if (g.obs.values.empty()) {
    plot.series.push_back(Series{"Observed", kObsColour, g.obs.dated_times, g.obs.dated_values});
  } else {
    std::vector<double> observed(steps.size(), NAN);
    for (std::size_t i = 0; i < steps.size(); ++i)
      observed[i] = observation_at(g.obs, i);
    plot.series.push_back(Series{"Observed", kObsColour, times, std::move(observed)});
  }
  for (Series& s : plot.series)
    s.envelope = true;
  const FitMetrics& m = g.score.metrics;
  for (const MetricValue& row : m.values) {
    if (row.metric->box.empty()) continue;
    std::string line(row.metric->box);
    // Pads the label to 9 characters, or to its length plus one when that is more, so that a space
    // always parts it from the value: "NSE" gets six spaces, a label of nine characters gets one.
    // The two count lines below are padded to 9 by hand and must follow a change of this width.
    line.resize(std::max<std::size_t>(9, line.size() + 1), ' ');
    plot.box.push_back(line + short_real(row.value));
  }
  plot.box.push_back("pairs    " + std::to_string(m.n_pairs));
  plot.box.push_back("missing  " + std::to_string(m.n_missing));
  return plot;
}

std::string fit_counts(const GaugeScore& g, ScorePeriod score_at) {
  const FitMetrics& m = g.score.metrics;
  if (score_at == ScorePeriod::step) {
    return std::to_string(m.n_pairs) + " pairs scored, " +
           plural(m.n_missing, "missing observation") + ".";
  }
  // The period's name is made plural by adding "s" alone: for the name "month" and an n_short of 2
  // the text reads "2 months with too few steps".
  const std::string period(period_name(score_at));
  return "Scored as " + period + " means: " + std::to_string(m.n_pairs) + " pairs, " +
         std::to_string(g.score.pairs.n_short) + " " + period +
         (g.score.pairs.n_short == 1 ? "" : "s") + " with too few steps, " +
         std::to_string(m.n_missing) + " without enough observations.";
}

// Every figure of the fit under its metrics.csv name, seven to a row.
std::string figures_table(const FitMetrics& m) {
  constexpr std::size_t kPerRow = 7;
  std::string html = "<table class=\"gauge-metrics\">\n";
  // Each pass writes a row of names and a row of values over the same indices, so that a value
  // stands under its name. Sixteen metrics would give rows of 7, 7 and 2.
  for (std::size_t first = 0; first < m.values.size(); first += kPerRow) {
    const std::size_t last = std::min(m.values.size(), first + kPerRow);
    html += "<tr>";
    for (std::size_t k = first; k < last; ++k)
      html += "<th>" + escape_markup(m.values[k].metric->name) + "</th>";
    html += "</tr>\n<tr>";
    for (std::size_t k = first; k < last; ++k)
      html += "<td class=\"num\">" + short_real(m.values[k].value) + "</td>";
    html += "</tr>\n";
  }
  html += "</table>\n";
  return html;
}

// The fit of each water year.
std::string years_table(const std::vector<WaterYear>& all_years) {
  const std::size_t shown = std::min(all_years.size(), kMaxYearRows);
  std::string html =
      "<div class=\"wide\"><table class=\"water-years\">\n<tr><th>Water year</th><th>Steps</th>"
      "<th>Pairs</th>";
  for (const YearColumn& c : kYearFitColumns)
    html += std::string("<th>") + c.heading + "</th>";
  html += "</tr>\n";
  for (std::size_t k = 0; k < shown; ++k) {
    const WaterYear& y = all_years[k];
    html += "<tr><td>" + std::to_string(y.year) + (y.partial ? " (partial)" : "") +
            "</td><td class=\"num\">" + std::to_string(y.steps) + "</td><td class=\"num\">" +
            std::to_string(y.n_pairs) + "</td>";
    // The same array gives the headings above, so a column added there appears in both; c.value is
    // a pointer to a member of WaterYear.
    for (const YearColumn& c : kYearFitColumns)
      html += "<td class=\"num\">" + short_real(y.*c.value, 3) + "</td>";
    html += "</tr>\n";
  }
  html += "</table></div>\n";
  if (shown < all_years.size()) {
    html += "<p class=\"note\">The first " + std::to_string(shown) + " of " +
            std::to_string(all_years.size()) + " water years are listed.</p>\n";
  }
  return html;
}

}  // namespace

std::string gauge_sections(const std::vector<GaugeScore>& gauges,
                           const std::vector<StepRecord>& steps, ScorePeriod score_at) {
  std::string html;
  for (const GaugeScore& g : gauges) {
    const std::string segment = std::to_string(g.segment);
    html += "<section id=\"gauge-" + segment + "\">\n<h2>Gauge at river segment " + segment +
            "</h2>\n<p class=\"facts\">Simulated discharge of segment " + segment +
            " (river flux file 1) against the observations of " +
            escape_markup(source_text(g.source, g.obs.unit)) + ". " + fit_counts(g, score_at) +
            " The figures are in the gauges' tables beside metrics.csv, under segment " + segment +
            ".</p>\n";
    // The warnings are free text and so are escaped; the sentence from fit_counts holds just
    // numbers and fixed words.
    for (const std::string& warning : g.warnings)
      html += "<p class=\"warning\">" + escape_markup(warning) + "</p>\n";
    html += figure(render_plot(gauge_hydrograph(g, steps)),
                   "Simulated and observed discharge at segment " + segment +
                       "; the shaded band is the scored window, the box holds the fit over it.");
    html += figures_table(g.score.metrics);
    html += years_table(g.years);
    html += "</section>\n";
  }
  return html;
}

}  // namespace basinpost::report
