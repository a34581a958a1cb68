#include "report/ensemble/ensemble_page.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "report/outputs/report_output.hpp"
#include "report/plots/page_parts.hpp"
#include "report/plots/svg_plot.hpp"
#include "textio/fixed_format.hpp"

namespace basinpost::report {

namespace {

constexpr const char* kOtherColour = "#a3a3a3";
constexpr const char* kBehaviouralColour = kSimColour;
constexpr const char* kBestColour = "#dc2626";
constexpr const char* kThresholdColour = "#c2410c";

constexpr int kDottyWidth = 270;
constexpr int kDottyHeight = 230;

const char* const kStyle = R"(
body { font-family: sans-serif; color: #222; background: #fafafa; margin: 0; }
main { max-width: 1120px; margin: 0 auto; padding: 16px 10px 32px; }
h1 { font-size: 24px; margin: 8px 0 4px; }
h2 { font-size: 18px; margin: 22px 0 6px; border-bottom: 1px solid #ddd; padding-bottom: 3px; }
p { margin: 4px 0; line-height: 1.4; }
.facts { color: #444; }
.note { color: #555; font-size: 13px; }
.warning { color: #9a3412; font-weight: bold; }
.dotty { display: grid; grid-template-columns: repeat(4, 275px); gap: 4px 4px; }
figure { margin: 0; }
figcaption { font-size: 13px; color: #555; margin: 2px 0 8px; }
svg.plot { background: #fff; border: 1px solid #e2e2e2; max-width: 100%; height: auto; }
.wide { overflow-x: auto; }
table { border-collapse: collapse; font-size: 13px; margin: 6px 0; }
th, td { border: 1px solid #d4d4d4; padding: 3px 8px; text-align: left; vertical-align: top; }
th { background: #efefef; }
td.num { text-align: right; font-family: monospace; white-space: nowrap; }
table.best td, table.best th { font-size: 12px; padding: 2px 5px; }
footer { color: #777; font-size: 12px; margin-top: 24px; }
.origin { margin-top: 4px; overflow-wrap: anywhere; }
)";

std::string cell(const std::string& text) {
  return "<td>" + escape_markup(text) + "</td>";
}

std::string number_cell(double value) {
  return "<td class=\"num\">" + real_text(value) + "</td>";
}

// ---- What is drawn and said -------------------------------------------------------------------

// The runs and what the page draws from them.
struct PageScope {
  const std::vector<EnsembleRun>& runs;
  const EnsembleFrame& frame;
  const EnsembleRanking& ranking;
  const EnsembleBand& band;
  const EnsemblePageFacts& facts;
  std::string objective;           // the objective's metrics.csv name
  std::vector<double> times = {};  // the date stamp of every step, in days since 1970-01-01
  bool has_best = false;
  std::size_t best = 0;
  std::size_t left_out = 0;  // runs left out of the ensemble

  double objective_of(std::size_t run) const { return ranking.value[run]; }
};

PageScope page_scope(const std::vector<EnsembleRun>& runs, const EnsembleFrame& frame,
                     const EnsembleRanking& ranking, const EnsembleBand& band,
                     const EnsemblePageFacts& facts) {
  PageScope scope{runs, frame, ranking, band, facts, std::string(ranking.objective->name)};
  for (const StepRecord& step : frame.steps)
    scope.times.push_back(stamp_days(step.stamp));
  scope.has_best = !ranking.ranked.empty();
  if (scope.has_best) scope.best = ranking.ranked.front();
  for (const EnsembleRun& run : runs)
    scope.left_out += run.problem.ok() ? 0 : 1;
  return scope;
}

// How the behavioural runs were chosen, in words.
std::string behavioural_rule(const PageScope& scope) {
  const EnsembleRanking& r = scope.ranking;
  if (!r.has_threshold) return "every ranked run (no --behavioural threshold was given)";
  return "the runs whose " + scope.objective + " lies at least as close to its ideal " +
         real_text(r.ideal) + " as the threshold " + real_text(r.threshold) + " does (|" +
         scope.objective + " − " + real_text(r.ideal) + "| ≤ " + real_text(r.reach) + ")";
}

std::string page_header(const PageScope& scope) {
  const std::vector<EnsembleRun>& runs = scope.runs;
  const EnsembleRanking& r = scope.ranking;
  const EnsembleFrame& frame = scope.frame;
  const ScoredPairs& window = frame.perfect;
  std::string html = "<header>\n<h1>Ensemble report: " + plural(runs.size(), "run") + "</h1>\n";
  html += "<p class=\"facts\">" + plural(runs.size(), "run") +
          " given: " + std::to_string(r.scored.size()) + " scored, " +
          std::to_string(scope.left_out) + " left out";
  if (scope.left_out > 0) html += " (listed below with their reasons)";
  html += ". The runs share ";
  if (frame.steps.empty()) {
    html += "no output step";
  } else {
    html += plural(frame.steps.size(), "output step") + " from " +
            stamp_text(frame.steps.front().stamp) + " to " + stamp_text(frame.steps.back().stamp);
  }
  html += " and their observed discharge, " + plural(frame.obs.values.size(), "value") +
          " of the obs file.</p>\n";
  html += "<p class=\"facts\">Scored window: " + escape_markup(scope.facts.window_text) + "; ";
  if (window.window_steps > 0) {
    html += "steps " + std::to_string(window.first_step + 1) + " to " +
            std::to_string(window.last_step + 1) + " (" +
            day_text(frame.steps[window.first_step].stamp) + " to " +
            day_text(frame.steps[window.last_step].stamp) + "), ";
  }
  html += std::to_string(window.sim.size()) + " observed steps, " +
          plural(window.n_missing, "missing observation") + ".</p>\n";

  const FitMetric& metric = *r.objective;
  html += "<p class=\"facts\">Objective: " + escape_markup(std::string(metric.label)) + " (" +
          escape_markup(scope.objective) +
          "). Its ideal, the value of a simulation equal to the "
          "observations, is " +
          real_text(r.ideal) + "; the closer a run's objective lies to it, the better the run. ";
  if (scope.has_best) {
    html += "Best run: " + escape_markup(runs[scope.best].dir) + " with " +
            escape_markup(scope.objective) + " " + real_text(scope.objective_of(scope.best)) +
            ". Behavioural runs: " + std::to_string(r.behavioural_count) + " of " +
            std::to_string(r.ranked.size()) + " ranked, " + escape_markup(behavioural_rule(scope)) +
            ".";
  } else {
    html += "<span class=\"warning\">No run has a finite " + escape_markup(scope.objective) +
            "</span>: the runs cannot be ranked.";
  }
  const std::size_t unranked = r.scored.size() - r.ranked.size();
  if (unranked > 0 && scope.has_best) {
    html += " <span class=\"warning\">" + plural(unranked, "scored run") + " without a finite " +
            escape_markup(scope.objective) + " are not ranked.</span>";
  }
  html += "</p>\n</header>\n";
  return html;
}

std::string left_out_section(const PageScope& scope) {
  if (scope.left_out == 0) return "";
  std::string html = "<section id=\"left-out\">\n<h2>Runs left out</h2>\n";
  html += "<p class=\"warning\">" + plural(scope.left_out, "run") +
          " could not be read or do not fit the ensemble; they are in ensemble.csv with the "
          "reason and without metrics.</p>\n";
  html += "<table class=\"left-out\">\n<tr><th>Run</th><th>Reason</th></tr>\n";
  for (const EnsembleRun& run : scope.runs) {
    if (!run.problem.ok()) html += "<tr>" + cell(run.dir) + cell(run.problem.message()) + "</tr>\n";
  }
  html += "</table>\n</section>\n";
  return html;
}

// ---- Dotty plots ------------------------------------------------------------------------------

// The ranked runs as dots of calibration value `label` against the objective: the other runs,
// the behavioural runs over them and the best run on top; the threshold as a dashed line.
Plot dotty_plot(const PageScope& scope, std::size_t label) {
  Plot plot;
  const std::string name(kCalibrationLabels[label].label);
  plot.id = "dotty-" + name;
  plot.x_label = name;
  plot.y_label = scope.objective;
  plot.width = kDottyWidth;
  plot.height = kDottyHeight;
  Series other{"", kOtherColour, {}, {}, true};
  Series behavioural{"", kBehaviouralColour, {}, {}, true};
  Series best{"", kBestColour, {}, {}, true};
  double lo = INFINITY;
  double hi = -INFINITY;
  for (std::size_t run : scope.ranking.ranked) {
    const double x = scope.runs[run].calibration[label];
    Series& into = run == scope.best ? best : scope.ranking.behavioural[run] ? behavioural : other;
    into.x.push_back(x);
    into.y.push_back(scope.objective_of(run));
    if (std::isfinite(x)) {
      lo = std::min(lo, x);
      hi = std::max(hi, x);
    }
  }
  plot.series = {std::move(other), std::move(behavioural), std::move(best)};
  if (scope.ranking.has_threshold && lo <= hi) {
    plot.series.push_back(
        Series{"", kThresholdColour, {lo, hi}, {scope.ranking.threshold, scope.ranking.threshold}});
  }
  if (scope.ranking.ranked.empty()) plot.note = "no run ranked";
  return plot;
}

std::string dotty_section(const PageScope& scope) {
  std::string html = "<section id=\"dotty\">\n<h2>Dotty plots</h2>\n";
  html += "<p class=\"note\">Each calibration value of calib.txt against the objective " +
          escape_markup(scope.objective) +
          ", one dot per ranked run: behavioural runs in blue, "
          "the others in grey, the best run in red";
  if (scope.ranking.has_threshold) html += ", the threshold as an orange line";
  html +=
      ". A value the fit depends on shows an optimum; one it does not depend on spreads "
      "the dots evenly.</p>\n<div class=\"dotty\">\n";
  for (std::size_t label = 0; label < kCalibrationLabels.size(); ++label)
    html += "<figure>\n" + render_plot(dotty_plot(scope, label)) + "</figure>\n";
  html += "</div>\n</section>\n";
  return html;
}

// ---- The band ---------------------------------------------------------------------------------

std::string percent_text(double share) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", 100.0 * share);
  return text;
}

Plot band_plot(const PageScope& scope) {
  Plot plot;
  plot.id = "ensemble-band";
  plot.x_is_time = true;
  plot.x_label = "Date";
  plot.y_label = "Discharge (m³/day)";
  plot.width = kWideWidth;
  plot.height = 340;
  plot.from_zero = true;
  const ScoredPairs& window = scope.frame.perfect;
  if (window.window_steps > 0) {
    plot.shaded = true;
    plot.shade_lo = scope.times[window.first_step];
    plot.shade_hi = scope.times[window.last_step];
    plot.shade_label = "scored window";
  }
  const EnsembleBand& band = scope.band;
  if (scope.ranking.behavioural_count > 0) {
    Series series{percent_text(band.low_share) + "–" + percent_text(band.high_share) +
                      " % of the behavioural runs",
                  kBehaviouralColour, scope.times, band.high};
    series.y_low = band.low;
    plot.series.push_back(std::move(series));
  }
  Series observed{"Observed", kObsColour, scope.times,
                  std::vector<double>(scope.times.size(), NAN)};
  const Observations& obs = scope.frame.obs;
  for (std::size_t i = 0; i < observed.y.size() && i < obs.values.size(); ++i) {
    if (!is_missing_observation(obs.values[i])) observed.y[i] = obs.values[i];
  }
  plot.series.push_back(std::move(observed));
  if (scope.has_best) {
    const EnsembleRun& best = scope.runs[scope.best];
    Series line{"Best run (" + best.dir + ")", kBestColour, scope.times, {}};
    line.y.assign(best.sim.begin(), best.sim.end());
    plot.series.push_back(std::move(line));
  }
  if (scope.ranking.behavioural_count == 0) plot.note = "no run is behavioural";
  return plot;
}

std::string band_section(const PageScope& scope) {
  std::string html = "<section id=\"band\">\n<h2>Ensemble hydrograph</h2>\n";
  const std::string caption =
      "At every step, the band from the " + percent_text(scope.band.low_share) + " % to the " +
      percent_text(scope.band.high_share) + " % quantile of the simulated discharge of the " +
      plural(scope.ranking.behavioural_count, "behavioural run") +
      " (unweighted), with the observed discharge (gaps are missing observations) and the best "
      "run. The shaded range is the scored window.";
  html += figure(render_plot(band_plot(scope)), caption);
  html += "</section>\n";
  return html;
}

// ---- Tables -----------------------------------------------------------------------------------

std::string best_section(const PageScope& scope) {
  std::string html = "<section id=\"best\">\n<h2>Best runs</h2>\n";
  const std::size_t shown = std::min(kBestRunsShown, scope.ranking.ranked.size());
  if (shown == 0) return html + "<p class=\"note\">No run could be ranked.</p>\n</section>\n";
  html += "<p class=\"note\">The " + plural(shown, "run") + " whose " +
          escape_markup(scope.objective) +
          " lies closest to its ideal, with their calibration values from calib.txt.</p>\n";
  html += "<div class=\"wide\"><table class=\"best\">\n<tr><th>Rank</th><th>Run</th><th>" +
          escape_markup(scope.objective) + "</th>";
  for (const CalibrationLabel& label : kCalibrationLabels)
    html += "<th>" + escape_markup(std::string(label.label)) + "</th>";
  html += "</tr>\n";
  for (std::size_t rank = 0; rank < shown; ++rank) {
    const std::size_t run = scope.ranking.ranked[rank];
    html += "<tr><td class=\"num\">" + std::to_string(rank + 1) + "</td>" +
            cell(scope.runs[run].dir) + number_cell(scope.objective_of(run));
    for (double value : scope.runs[run].calibration)
      html += number_cell(value);
    html += "</tr>\n";
  }
  html += "</table></div>\n</section>\n";
  return html;
}

// The lowest and the highest finite value of a calibration value over some runs.
struct ValueRange {
  double lo = INFINITY;
  double hi = -INFINITY;
  void take(double v) {
    if (!std::isfinite(v)) return;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  std::string cells() const {
    if (lo > hi) return "<td class=\"num\">nan</td><td class=\"num\">nan</td>";
    return number_cell(lo) + number_cell(hi);
  }
};

std::string ranges_section(const PageScope& scope) {
  std::string html = "<section id=\"ranges\">\n<h2>Parameter ranges of the behavioural runs</h2>\n";
  if (scope.ranking.behavioural_count == 0)
    return html + "<p class=\"note\">No run is behavioural.</p>\n</section>\n";
  html += "<p class=\"note\">The lowest and highest value of each calibration value among the " +
          plural(scope.ranking.behavioural_count, "behavioural run") +
          ", beside the range of all " + plural(scope.ranking.ranked.size(), "ranked run") +
          " and the best run's value.</p>\n";
  html +=
      "<table class=\"ranges\">\n<tr><th>Calibration value</th><th>Behavioural lowest</th>"
      "<th>Behavioural highest</th><th>Ranked lowest</th><th>Ranked highest</th>"
      "<th>Best run</th></tr>\n";
  for (std::size_t label = 0; label < kCalibrationLabels.size(); ++label) {
    ValueRange behavioural, ranked;
    for (std::size_t run : scope.ranking.ranked) {
      const double value = scope.runs[run].calibration[label];
      ranked.take(value);
      if (scope.ranking.behavioural[run]) behavioural.take(value);
    }
    html += "<tr>" + cell(std::string(kCalibrationLabels[label].label)) + behavioural.cells() +
            ranked.cells() + number_cell(scope.runs[scope.best].calibration[label]) + "</tr>\n";
  }
  html += "</table>\n</section>\n";
  return html;
}

// ---- The objective's distribution -------------------------------------------------------------

// The empirical distribution function of the ranked runs' objective: a step up of 1/n at each
// value, in percent.
Plot distribution_plot(const PageScope& scope) {
  Plot plot;
  plot.id = "objective-distribution";
  plot.x_label = scope.objective;
  plot.y_label = "Runs at or below (%)";
  plot.width = kWideWidth / 2;
  plot.height = 320;
  std::vector<double> values;
  for (std::size_t run : scope.ranking.ranked)
    values.push_back(scope.objective_of(run));
  std::sort(values.begin(), values.end());
  Series line{"Ranked runs", kBehaviouralColour, {}, {}};
  const double n = static_cast<double>(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    line.x.push_back(values[i]);
    line.y.push_back(100.0 * static_cast<double>(i) / n);
    line.x.push_back(values[i]);
    line.y.push_back(100.0 * static_cast<double>(i + 1) / n);
  }
  plot.series.push_back(std::move(line));
  if (scope.ranking.has_threshold) {
    plot.shaded = true;
    plot.shade_lo = scope.ranking.ideal - scope.ranking.reach;
    plot.shade_hi = scope.ranking.ideal + scope.ranking.reach;
    plot.shade_label = "behavioural";
  }
  if (values.empty()) plot.note = "no run ranked";
  return plot;
}

std::string distribution_section(const PageScope& scope) {
  std::string html = "<section id=\"distribution\">\n<h2>Distribution of the objective</h2>\n";
  std::string caption = "The share of the " + plural(scope.ranking.ranked.size(), "ranked run") +
                        " whose " + escape_markup(scope.objective) + " is at most a value";
  if (scope.ranking.has_threshold) caption += "; the shaded range holds the behavioural runs";
  html += figure(render_plot(distribution_plot(scope)), caption + ".");
  html += "</section>\n";
  return html;
}

}  // namespace

std::string render_ensemble_page(const std::vector<EnsembleRun>& runs, const EnsembleFrame& frame,
                                 const EnsembleRanking& ranking, const EnsembleBand& band,
                                 const EnsemblePageFacts& facts) {
  const PageScope scope = page_scope(runs, frame, ranking, band, facts);
  std::string page = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n" +
                     std::string(kPageMarker) +
                     "\n<title>Ensemble report: " + plural(runs.size(), "run") +
                     "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n<main>\n";
  page += page_header(scope);
  page += left_out_section(scope);
  page += dotty_section(scope);
  page += band_section(scope);
  page += best_section(scope);
  page += ranges_section(scope);
  page += distribution_section(scope);
  page += "<footer>Made by basinpost-report from discharge.txt, obs and calib.txt of " +
          std::to_string(runs.size()) + (runs.size() == 1 ? " run directory" : " run directories") +
          ".\n" + provenance_line(facts.provenance, "working directory") + "</footer>\n";
  page += "</main>\n</body>\n</html>\n";
  return page;
}

}  // namespace basinpost::report
