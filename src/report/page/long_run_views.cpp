/*
 * Builds the report's long-run section: a plot of monthly means and a small hydrograph for each
 * water year. long_run_section takes the means from monthly_means, decides by the number of months
 * and years which views appear, and has year_panel draw on the range found by discharge_range.
 * Observations come either as one value per step or as values with dates of their own; the dated
 * ones are used when the per-step values are empty, and have their own code in the means, the
 * range and the panels. NaN marks a mean or an observation that is lacking.
 */
#include "report/page/long_run_views.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "model/calendar.hpp"
#include "report/plots/page_parts.hpp"
#include "report/plots/svg_plot.hpp"

namespace basinpost::report {

namespace {

// The observed monthly means of observations that stand for periods rather than steps: each
// month's mean of its observations, when they cover at least half of it.
void dated_monthly_means(const Observations& obs, MonthlyMeans& means) {
  for (std::size_t m = 0; m < means.x.size(); ++m) {
    // Recovers the month from its midpoint, which lies well inside it: in a 31-day month the
    // middle is 15.5 days after the start, which floors to the 16th.
    const CalendarTime mid = civil_from_days(static_cast<std::int64_t>(std::floor(means.x[m])));
    const auto first = static_cast<double>(days_from_civil(mid.year, mid.month, 1));
    const auto length = static_cast<double>(days_in_month(mid.year, mid.month));
    double sum = 0.0;
    std::size_t n = 0;
    // Both searches need dated_times in ascending order. The range is half open, so an observation
    // at the very start of the next month counts there and not here.
    const auto begin = std::lower_bound(obs.dated_times.begin(), obs.dated_times.end(), first);
    const auto end = std::lower_bound(begin, obs.dated_times.end(), first + length);
    for (auto t = begin; t != end; ++t) {
      const double v = obs.dated_values[static_cast<std::size_t>(t - obs.dated_times.begin())];
      if (std::isfinite(v)) {
        sum += v;
        ++n;
      }
    }
    // Each finite observation stands for spacing_days days. At a spacing of 7 in a 30-day month,
    // three of them give 2 × 21 = 42 and pass, while two give 28 and leave NaN.
    means.obs[m] = n > 0 && 2.0 * static_cast<double>(n) * obs.spacing_days >= length
                       ? sum / static_cast<double>(n)
                       : NAN;
  }
}

}  // namespace

// Goes through the steps once and closes a month when the stamp's year or month changes. The
// months keep the order of the steps, so a run backward in time gives x in descending order.
MonthlyMeans monthly_means(const std::vector<StepRecord>& steps, const Observations& obs) {
  MonthlyMeans means;
  std::size_t i = 0;
  while (i < steps.size()) {
    // The steps of one calendar month follow one another, forward or backward in time.
    const std::int64_t year = steps[i].stamp.year;
    const std::int64_t month = steps[i].stamp.month;
    double sum_sim = 0.0, sum_obs = 0.0;
    std::size_t n_steps = 0, n_sim = 0, n_obs = 0;
    for (; i < steps.size() && steps[i].stamp.year == year && steps[i].stamp.month == month; ++i) {
      ++n_steps;
      if (std::isfinite(steps[i].chosen_outlet)) {
        sum_sim += steps[i].chosen_outlet;
        ++n_sim;
      }
      // The index is the step's position in the whole run, not in its month.
      const double o = observation_at(obs, i);
      if (!std::isnan(o)) {
        sum_obs += o;
        ++n_obs;
      }
    }
    const auto first = static_cast<double>(days_from_civil(year, month, 1));
    const auto length = static_cast<double>(days_in_month(year, month));
    means.x.push_back(first + 0.5 * length);
    // The first month sets both bounds, as the default of 0.0 would otherwise win the minimum for
    // every month after January 1970. Later months may lie on either side, since a run can go
    // backward.
    means.first_day = means.x.size() == 1 ? first : std::min(means.first_day, first);
    means.end_day = means.x.size() == 1 ? first + length : std::max(means.end_day, first + length);
    means.sim.push_back(n_sim > 0 ? sum_sim / static_cast<double>(n_sim) : NAN);
    // With 30 steps, 15 observed ones give a mean and 14 give NaN. The simulated mean has no such
    // rule: one finite step is enough.
    means.obs.push_back(2 * n_obs >= n_steps && n_obs > 0 ? sum_obs / static_cast<double>(n_obs)
                                                          : NAN);
  }
  // Replaces the observed column just filled from the steps; it must come after the loop because
  // it reads the finished means.x.
  if (obs.values.empty() && !obs.dated_times.empty()) dated_monthly_means(obs, means);
  return means;
}

namespace {

// The observed line of the long-run views: wide and pale under the simulated one.
Series observed_line(std::vector<double> x, std::vector<double> y) {
  Series s{"Observed", kObsColour, std::move(x), std::move(y)};
  s.width = 3.2;
  s.opacity = 0.4;
  return s;
}

Plot monthly_plot(const MonthlyMeans& means, bool observed) {
  Plot plot;
  plot.id = "monthly-means";
  plot.x_is_time = true;
  plot.x_label = "Month";
  plot.y_label = "Monthly mean discharge (m³/day)";
  plot.width = kWideWidth;
  plot.height = 300;
  plot.from_zero = true;
  plot.box_margin = true;
  // Added before the simulated series so that the wide line lies under it.
  if (observed) plot.series.push_back(observed_line(means.x, means.obs));
  plot.series.push_back(Series{"Simulated", kSimColour, means.x, means.sim});
  // The axis runs over the whole months.
  plot.fixed_x = true;
  plot.x_lo = means.first_day;
  plot.x_hi = means.end_day;
  return plot;
}

// The title of a year's panel: the year and its fit; a partial year's steps instead, as its few
// pairs say little of a year.
std::string panel_title(const WaterYear& y, bool observed) {
  std::string title = std::to_string(y.year);
  // The order of the tests matters: a partial year shows its steps even when it has scored pairs,
  // and a lack of pairs is mentioned only when there are observations.
  if (y.partial) return title + " · partial, " + plural(y.steps, "step");
  if (!observed) return title;
  if (y.n_pairs == 0) return title + " · no scored pair";
  char pbias[64];
  // NaN is written out by hand, since the format below could give it a sign and would add a
  // percent sign. A bias of 4.26 gives "+4.3 %".
  if (std::isnan(y.pbias)) {
    std::snprintf(pbias, sizeof pbias, "nan");
  } else {
    std::snprintf(pbias, sizeof pbias, "%+.1f %%", y.pbias);
  }
  return title + " · NSE " + short_real(y.nse, 2) + " · KGE " + short_real(y.kge, 2) + " · PBIAS " +
         pbias;
}

// The range of the discharge of every step, simulated or observed, and 0, for the panels' common
// axis.
void discharge_range(const std::vector<StepRecord>& steps, const Observations& obs, double& lo,
                     double& hi) {
  // Starting from 0 keeps lo <= 0 <= hi, and a run without any finite value yields the range 0 to
  // 0.
  lo = hi = 0.0;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (std::isfinite(steps[i].chosen_outlet)) {
      lo = std::min(lo, steps[i].chosen_outlet);
      hi = std::max(hi, steps[i].chosen_outlet);
    }
    const double o = observation_at(obs, i);
    if (!std::isnan(o)) {
      lo = std::min(lo, o);
      hi = std::max(hi, o);
    }
  }
  for (double o : obs.dated_values) {
    if (std::isfinite(o)) {
      lo = std::min(lo, o);
      hi = std::max(hi, o);
    }
  }
}

Plot year_panel(const std::vector<StepRecord>& steps, const Observations& obs, const WaterYear& y,
                double lo, double hi) {
  Plot plot;
  plot.id = "water-year-" + std::to_string(y.year);
  plot.title = panel_title(y, obs.given);
  plot.x_is_time = true;
  plot.compact = true;
  plot.legend = false;
  plot.max_x_ticks = 3;
  plot.width = 360;
  plot.height = 170;
  plot.fixed_x = true;
  plot.x_lo = static_cast<double>(y.begin_day);
  plot.x_hi = static_cast<double>(y.end_day);
  plot.fixed_y = true;
  plot.y_lo = lo;
  plot.y_hi = hi;
  // Either of the two steps may be the larger index. Both ends are included, and the loop below
  // needs them in ascending order.
  const std::size_t first = std::min(y.first_step, y.last_step);
  const std::size_t last = std::max(y.first_step, y.last_step);
  Series sim{"Simulated", kSimColour, {}, {}};
  std::vector<double> ox, oy;
  for (std::size_t i = first; i <= last; ++i) {
    const double t = stamp_days(steps[i].stamp);
    sim.x.push_back(t);
    sim.y.push_back(steps[i].chosen_outlet);
    ox.push_back(t);
    oy.push_back(observation_at(obs, i));
  }
  sim.envelope = true;
  if (obs.values.empty() && !obs.dated_times.empty()) {
    // Observations that stand for periods, at their own times.
    ox.clear();
    oy.clear();
    for (std::size_t k = 0; k < obs.dated_times.size(); ++k) {
      const double t = obs.dated_times[k];
      // Half open, so an observation at end_day is left to a year that begins on that day instead
      // of being drawn twice.
      if (t < plot.x_lo || t >= plot.x_hi) continue;
      ox.push_back(t);
      oy.push_back(obs.dated_values[k]);
    }
  }
  if (obs.given) {
    Series o = observed_line(std::move(ox), std::move(oy));
    o.envelope = true;
    plot.series.push_back(std::move(o));
  }
  plot.series.push_back(std::move(sim));
  return plot;
}

}  // namespace

std::string long_run_section(const std::vector<StepRecord>& steps, const Observations& obs,
                             const std::vector<WaterYear>& years) {
  const MonthlyMeans means = monthly_means(steps, obs);
  const bool months = means.x.size() >= 3;
  const bool panels = years.size() >= 2;
  // A run of fewer than three months within a single water year gets no section at all, not even a
  // heading.
  if (!months && !panels) return "";
  std::string html = std::string("<section id=\"long-run\">\n<h2>") +
                     (months && panels ? "By month and by water year"
                      : months         ? "By month"
                                       : "By water year") +
                     "</h2>\n";
  if (months) {
    const std::string colours = obs.given
                                    ? "Observed (the wide grey line) and simulated (blue) discharge"
                                    : "Simulated discharge";
    html += figure(render_plot(monthly_plot(means, obs.given)),
                   colours + " of the chosen outlet segment, averaged over each calendar month" +
                       (obs.given ? "; a month whose steps are less than half observed has no "
                                    "observed mean."
                                  : "."));
  }
  if (panels) {
    double lo = 0.0, hi = 0.0;
    discharge_range(steps, obs, lo, hi);
    // Headroom of 5 % above the highest value: a range of 0 to 200 gives an axis up to 210. For a
    // flat range 1.0 stands in, so that the axis keeps a height of 0.05 instead of none.
    const double pad = 0.05 * (hi - lo > 0.0 ? hi - lo : 1.0);
    html += "<div class=\"panels\">\n";
    const std::size_t shown = std::min(years.size(), kMaxYearPanels);
    // Each panel gets the same limits, taken over the whole run, so that heights can be compared
    // from year to year.
    for (std::size_t k = 0; k < shown; ++k)
      html += render_plot(year_panel(steps, obs, years[k], lo, hi + pad));
    html += "</div>\n<p class=\"note\">";
    html += obs.given ? "Observed (grey) and simulated (blue) discharge of each water year"
                      : "Simulated discharge of each water year";
    // The upper end is printed with its headroom, to agree with the axis as drawn.
    html += " on one common axis (m³/day, from " + short_real(lo, 3) + " to " +
            short_real(hi + pad, 3) + ")";
    if (obs.given) html += ", with the year's NSE, KGE and PBIAS over its scored pairs";
    html +=
        ". Where a panel holds more steps than pixel columns, each series is drawn as the band "
        "of its range within each column and a line through the column's mean.";
    if (shown < years.size()) {
      html += " The first " + std::to_string(shown) + " of " + std::to_string(years.size()) +
              " water years are drawn; water-years.csv holds them all.";
    }
    html += "</p>\n";
  }
  html += "</section>\n";
  return html;
}

}  // namespace basinpost::report
