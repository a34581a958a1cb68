/*
 * Renders an ensemble's results as a single HTML page, returned as a string; nothing here reads or
 * writes a file. The entry point at the end gathers the figures and facts into one read-only
 * scope, then appends a header, the sections and a footer in reading order. A section function
 * returns its own closed piece of markup, and two of them return an empty string when they have
 * nothing to show. Plot functions only fill a description of axes and series, which the section
 * turns into SVG. Runs, parameters and steps are passed around as indexes into the shared figures,
 * so the vectors there must agree in length and order.
 */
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

// The notes above the dotty plots and the distribution functions name these colours in words
// (grey, blue, red, orange), so a changed value needs its text changed as well.
constexpr const char* kOtherColour = "#a3a3a3";
constexpr const char* kBehaviouralColour = kSimColour;
constexpr const char* kMedianColour = "#0b3d66";
constexpr const char* kBestColour = "#dc2626";
constexpr const char* kThresholdColour = "#c2410c";
constexpr const char* kParetoColour = "#7c3aed";

// The size of the plots in the two per-parameter grids. The style sheet stretches them to the
// width of their grid cell, so these numbers set the proportions more than the size on screen.
constexpr int kSmallWidth = 270;
constexpr int kSmallHeight = 230;

// Goes into the page's style element as it stands. The class names are matched by the literals in
// the section functions, so renaming one here means renaming it there.
const char* const kStyle = R"(
body { font-family: sans-serif; color: #222; background: #fafafa; margin: 0; }
main { max-width: 1120px; margin: 0 auto; padding: 16px 10px 32px; }
h1 { font-size: 24px; margin: 8px 0 4px; }
h2 { font-size: 18px; margin: 22px 0 6px; border-bottom: 1px solid #ddd; padding-bottom: 3px; }
p { margin: 4px 0; line-height: 1.4; }
.facts { color: #444; }
.note { color: #555; font-size: 13px; }
.warning { color: #9a3412; font-weight: bold; }
.grid { display: grid; grid-template-columns: repeat(auto-fill, minmax(240px, 1fr)); gap: 4px; }
.grid svg.plot { width: 100%; }
figure { margin: 0; }
figcaption { font-size: 13px; color: #555; margin: 2px 0 8px; }
svg.plot { background: #fff; border: 1px solid #e2e2e2; max-width: 100%; height: auto; }
.wide { overflow-x: auto; max-width: 100%; }
table { border-collapse: collapse; font-size: 13px; margin: 6px 0; }
th, td { border: 1px solid #d4d4d4; padding: 3px 8px; text-align: left; vertical-align: top; }
th { background: #efefef; }
td.num { text-align: right; font-family: monospace; white-space: nowrap; }
table.best td, table.best th, table.correlations td, table.correlations th {
  font-size: 12px; padding: 2px 5px; }
footer { color: #777; font-size: 12px; margin-top: 24px; }
.origin { margin-top: 4px; overflow-wrap: anywhere; }
)";

// For text from outside, such as run directories, parameter names and failure messages, which may
// hold characters that mean something in HTML.
std::string cell(const std::string& text) {
  return "<td>" + escape_markup(text) + "</td>";
}

std::string number_cell(double value) {
  return "<td class=\"num\">" + real_text(value) + "</td>";
}

// %g drops trailing zeros and hides rounding noise: 0.05 gives "5", 0.975 gives "97.5", and 0.07,
// whose product is 7.000000000000001, gives "7".
std::string percent_of(double share) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", 100.0 * share);
  return text;
}

// A parameter's name in the names of its plots, which must serve as the ids of SVG elements: as
// it is when it holds only letters, digits, '_' and '-', else its place.
std::string plot_name(const std::string& name, std::size_t k) {
  // The test for an empty name is needed because all_of holds for an empty range. The explicit
  // ranges keep the answer independent of the locale, and a byte of a non-ASCII letter falls
  // outside them all.
  const bool plain = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
  });
  // The fallback counts from 1: the third parameter (k = 2), if its name holds a space, becomes
  // "parameter-3".
  return plain ? name : "parameter-" + std::to_string(k + 1);
}

// ---- What is drawn and said -------------------------------------------------------------------

// The runs and what the page draws from them.
struct PageScope {
  // The scope refers to the figures and facts and does not own them, so both must outlive it and
  // stay unchanged while it is in use.
  const EnsembleFigures& f;
  const EnsemblePageFacts& facts;
  const EnsembleRanking& ranking;
  std::string objective;           // the first objective's metrics.csv name
  std::vector<double> times = {};  // the date stamp of every step, in days since 1970-01-01
  // `best` is an index into the runs and means something only when this is true. Without a ranked
  // run it stays 0, which would otherwise pass for the first run.
  bool has_best = false;
  std::size_t best = 0;
  std::size_t left_out = 0;  // runs left out of the ensemble
  // Each parameter's summary, by the parameter's place.
  std::vector<const ParameterSummary*> summary_of = {};

  // Takes the run's index, not its rank; the ranks are turned into indexes by ranking.ranked.
  double objective_of(std::size_t run) const { return ranking.value[run]; }
  double parameter(std::size_t run, std::size_t k) const { return parameter_of(f.runs[run], k); }
  // A parameter without a summary has a null entry and gets a linear axis.
  bool log_axis(std::size_t k) const { return summary_of[k] != nullptr && summary_of[k]->log_axis; }
};

// Works out once what several sections need, so that they agree on the best run, the dates and the
// axis of a parameter.
PageScope page_scope(const EnsembleFigures& f, const EnsemblePageFacts& facts) {
  PageScope scope{f, facts, f.ranking(), std::string(f.ranking().objective->name)};
  for (const StepRecord& step : f.frame.steps)
    scope.times.push_back(stamp_days(step.stamp));
  // `ranked` holds run indexes with the best first, so its front is the best run; the test comes
  // first because front() of an empty vector is undefined.
  scope.has_best = !scope.ranking.ranked.empty();
  if (scope.has_best) scope.best = scope.ranking.ranked.front();
  scope.left_out = count_left_out(f.runs);
  // The summaries come in the order of their rank, while the plots ask by the parameter's place.
  // This table turns one into the other; the null entries must be there before the loop fills in
  // those that have a summary.
  scope.summary_of.assign(f.parameter_names.size(), nullptr);
  for (const ParameterSummary& s : f.analysis.parameters)
    scope.summary_of[s.parameter] = &s;
  return scope;
}

// How the behavioural runs were chosen, in words.
std::string behavioural_rule(const PageScope& scope) {
  // Returns plain text, not markup, so the callers escape it. With the objective kge, an ideal of
  // 1 and a reach of 0.4 it ends in "|kge − 1| ≤ 0.4", that is, the runs from 0.6 to 1.4.
  const EnsembleRanking& r = scope.ranking;
  if (!r.has_threshold) return "every ranked run (no --behavioural threshold was given)";
  return "the runs whose " + scope.objective + " lies at least as close to its ideal " +
         real_text(r.ideal) + " as the threshold " + real_text(r.threshold) + " does (|" +
         scope.objective + " − " + real_text(r.ideal) + "| ≤ " + real_text(r.reach) + ")";
}

// How the behavioural runs are weighted, in words.
std::string weighting_rule(const PageScope& scope) {
  // By the rule in this sentence, with an ideal of 1 and a reach of 0.4, runs at 0.9 and 0.7 lie
  // 0.3 and 0.1 inside the threshold and weigh 0.75 and 0.25. Equal weights have two explanations,
  // told apart below by whether a threshold was given. The text is plain and is escaped by the
  // callers.
  if (!scope.f.analysis.weights.equal) {
    return "each behavioural run weighs by how far its " + scope.objective +
           " lies inside the threshold (" + real_text(scope.ranking.reach) + " − |" +
           scope.objective + " − " + real_text(scope.ranking.ideal) +
           "|), the weights normalised to sum to 1";
  }
  if (!scope.ranking.has_threshold) return "every behavioural run weighs the same (no threshold)";
  return "every behavioural run weighs the same (all lie on the threshold)";
}

// Sums up the whole ensemble in a few paragraphs. Each figure that may not exist (steps, window,
// best run, further objectives) is guarded by its own test, so the header can be made even when no
// run is ranked.
std::string page_header(const PageScope& scope) {
  const std::vector<EnsembleRun>& runs = scope.f.runs;
  const EnsembleRanking& r = scope.ranking;
  const EnsembleFrame& frame = scope.f.frame;
  const ScoredPairs& window = frame.perfect;
  std::string html = "<header>\n<h1>Ensemble report: " + plural(runs.size(), "run") + "</h1>\n";
  html += "<p class=\"facts\">" + plural(runs.size(), "run") +
          " given: " + std::to_string(r.scored.size()) + " scored, " +
          std::to_string(scope.left_out) + " left out";
  if (scope.left_out > 0) html += " (listed below with their reasons)";
  html += ". The runs share ";
  // front() and back() below need at least one step.
  if (frame.steps.empty()) {
    html += "no output step";
  } else {
    html += plural(frame.steps.size(), "output step") + " from " +
            stamp_text(frame.steps.front().stamp) + " to " + stamp_text(frame.steps.back().stamp);
  }
  html += " and their observed discharge, " + plural(frame.obs.values.size(), "value") +
          " of the obs file. Their parameters: " + plural(scope.f.parameter_names.size(), "value") +
          " from " + escape_markup(scope.facts.parameter_source) + ".</p>\n";
  html += "<p class=\"facts\">Scored window: " + escape_markup(scope.facts.window_text) + "; ";
  // first_step and last_step are indexes from 0 and are used to look up dates, so they are read
  // only when the window holds a step. The reader sees them counted from 1: indexes 365 and 729
  // are shown as steps 366 to 730.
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
  // Guards every use of scope.best, which would otherwise name the first run as the best one.
  if (scope.has_best) {
    html += "Best run: " + escape_markup(runs[scope.best].dir) + " with " +
            escape_markup(scope.objective) + " " + real_text(scope.objective_of(scope.best)) +
            ". Behavioural runs: " + std::to_string(r.behavioural_count) + " of " +
            std::to_string(r.ranked.size()) + " ranked, " + escape_markup(behavioural_rule(scope)) +
            "; " + escape_markup(weighting_rule(scope)) + ".";
  } else {
    html += "<span class=\"warning\">No run has a finite " + escape_markup(scope.objective) +
            "</span>: the runs cannot be ranked.";
  }
  // An unsigned difference, which relies on the ranked runs being a subset of the scored ones. It
  // counts the runs that have scored pairs but whose objective is not finite.
  const std::size_t unranked = r.scored.size() - r.ranked.size();
  // When no run is ranked, the warning above has already said so, and this count would only repeat
  // it.
  if (unranked > 0 && scope.has_best) {
    html += " <span class=\"warning\">" + plural(unranked, "scored run") + " without a finite " +
            escape_markup(scope.objective) + " are not ranked.</span>";
  }
  html += "</p>\n";
  // Starts from 1 below, because the first objective, which chooses the best and the behavioural
  // runs, has its own paragraph above.
  if (scope.f.rankings.size() > 1) {
    html += "<p class=\"facts\">Further objectives:";
    for (std::size_t o = 1; o < scope.f.rankings.size(); ++o) {
      const EnsembleRanking& other = scope.f.rankings[o];
      const std::string name(other.objective->name);
      html += std::string(o == 1 ? " " : "; ") + escape_markup(name) + " (ideal " +
              real_text(other.ideal);
      // Every objective has a ranking of its own, which can be empty although the first one is
      // not.
      if (!other.ranked.empty()) {
        html += ", best run " + escape_markup(runs[other.ranked.front()].dir) + " with " +
                real_text(other.value[other.ranked.front()]);
      }
      html += ")";
    }
    html += ". " + plural(scope.f.analysis.pareto_count, "run") +
            " lie on the Pareto front of all objectives.</p>\n";
  }
  // The R-factor is explained by its two parts in the same sentence: a mean width of 50 over a
  // standard deviation of 40 gives 1.25, bounds wider than the observations vary.
  const BandFit& fit = scope.f.analysis.fit;
  html += "<p class=\"facts\">Prediction bounds (" + percent_of(GlueBand::kShares.front()) +
          " % to " + percent_of(GlueBand::kShares.back()) +
          " % of the weighted behavioural runs): P-factor " + real_text(fit.p_factor) + " (" +
          std::to_string(fit.inside) + " of " + plural(fit.steps, "observed step") +
          " inside the bounds), R-factor " + real_text(fit.r_factor) + " (mean width " +
          real_text(fit.mean_width) + " over the observations' standard deviation " +
          real_text(fit.obs_sd) + ").</p>\n";
  // The labels come from write_outputs in the order of its output rows, the ensemble's table
  // first; left_out_section relies on that order.
  if (!scope.facts.tables.empty()) {
    html += "<p class=\"note\">Beside this page:";
    for (std::size_t i = 0; i < scope.facts.tables.size(); ++i)
      html += std::string(i == 0 ? " " : ", ") + escape_markup(scope.facts.tables[i]);
    html += ".</p>\n";
  }
  html += "</header>\n";
  return html;
}

std::string left_out_section(const PageScope& scope) {
  // With no run left out the page has neither the heading nor an empty table.
  if (scope.left_out == 0) return "";
  std::string html = "<section id=\"left-out\">\n<h2>Runs left out</h2>\n";
  // The first label is the table with one row per run. The fallback words keep front() from being
  // called on an empty list.
  const std::string table =
      scope.facts.tables.empty() ? "the ensemble's table" : scope.facts.tables.front();
  html += "<p class=\"warning\">" + plural(scope.left_out, "run") +
          " could not be read or do not fit the ensemble; they are in " + escape_markup(table) +
          " with the reason and without metrics.</p>\n";
  html += "<table class=\"left-out\">\n<tr><th>Run</th><th>Reason</th></tr>\n";
  for (const EnsembleRun& run : scope.f.runs) {
    // The rows keep the order in which the runs were given.
    if (!run.problem.ok()) html += "<tr>" + cell(run.dir) + cell(run.problem.message()) + "</tr>\n";
  }
  html += "</table>\n</section>\n";
  return html;
}

// ---- The prediction bounds --------------------------------------------------------------------

Plot band_plot(const PageScope& scope, Scale scale) {
  Plot plot;
  // Both versions stand on the same page, so their ids must differ.
  plot.id = scale == Scale::log ? "ensemble-band-log" : "ensemble-band";
  plot.x_is_time = true;
  plot.x_label = "Date";
  plot.y_label = "Discharge (m³/day)";
  plot.y_scale = scale;
  plot.width = kWideWidth;
  plot.height = 340;
  // A log axis has no zero to start from.
  plot.from_zero = scale == Scale::linear;
  const ScoredPairs& window = scope.f.frame.perfect;
  // The shading needs the dates of two existing steps, so an empty window leaves the plot
  // unshaded.
  if (window.window_steps > 0) {
    plot.shaded = true;
    plot.shade_lo = scope.times[window.first_step];
    plot.shade_hi = scope.times[window.last_step];
    plot.shade_label = "scored window";
  }
  const GlueBand& band = scope.f.analysis.band;
  // Without behavioural runs there is nothing to take quantiles of, so the bounds and the median
  // are left out and the note at the end says why. The observations are still drawn.
  if (scope.ranking.behavioural_count > 0) {
    // One series carries both edges of the bounds: y is the upper one and y_low the lower. It is
    // added first so that the lines added after it lie over it.
    Series bounds{percent_of(GlueBand::kShares.front()) + "–" +
                      percent_of(GlueBand::kShares.back()) + " % bounds",
                  kBehaviouralColour, scope.times, band.upper};
    bounds.y_low = band.lower;
    plot.series.push_back(std::move(bounds));
    plot.series.push_back(Series{"Median", kMedianColour, scope.times, band.median});
  }
  // Filled to the number of steps because x and y are paired by position. A step without an
  // observation becomes a gap in the line.
  Series observed{"Observed", kObsColour, scope.times,
                  std::vector<double>(scope.times.size(), NAN)};
  for (std::size_t i = 0; i < observed.y.size(); ++i)
    observed.y[i] = observation_at(scope.f.frame.obs, i);
  plot.series.push_back(std::move(observed));
  // The best run's simulated values are paired with the dates by position too, so they must hold
  // one value per step of the shared frame.
  if (scope.has_best) {
    const EnsembleRun& best = scope.f.runs[scope.best];
    plot.series.push_back(
        Series{"Best run (" + best.dir + ")", kBestColour, scope.times, best.sim});
  }
  if (scope.ranking.behavioural_count == 0) plot.note = "no run is behavioural";
  return plot;
}

std::string band_section(const PageScope& scope) {
  std::string html = "<section id=\"band\">\n<h2>Prediction bounds</h2>\n";
  // The caption is built as markup, which is why the weighting rule is escaped here. It serves the
  // linear plot; the log plot refers back to it.
  const std::string caption =
      "At every step the weighted " + percent_of(GlueBand::kShares.front()) + " %, 50 % and " +
      percent_of(GlueBand::kShares.back()) + " % quantiles of the simulated discharge of the " +
      plural(scope.ranking.behavioural_count, "behavioural run") + " (" +
      escape_markup(weighting_rule(scope)) +
      "; a quantile is the smallest value whose cumulative weight reaches its share), with the "
      "observed discharge (gaps are missing observations) and the best run. The shaded range is "
      "the scored window.";
  html += figure(render_plot(band_plot(scope, Scale::linear)), caption);
  html += figure(render_plot(band_plot(scope, Scale::log)),
                 "The same on a log axis, where low flows can be told apart (values at or below "
                 "0 are not drawn).");
  html += "</section>\n";
  return html;
}

// ---- Dotty plots ------------------------------------------------------------------------------

// The ranked runs as dots of parameter `k` against the objective: the other runs, the
// behavioural runs over them and the best run on top; the threshold as a line.
Plot dotty_plot(const PageScope& scope, std::size_t k) {
  Plot plot;
  const std::string& name = scope.f.parameter_names[k];
  plot.id = "dotty-" + plot_name(name, k);
  plot.x_label = name;
  plot.y_label = scope.objective;
  // The choice comes from the parameter's summary, so this plot and the posterior plot of the same
  // parameter share one kind of axis.
  plot.x_scale = scope.log_axis(k) ? Scale::log : Scale::linear;
  plot.width = kSmallWidth;
  plot.height = kSmallHeight;
  // The closing `true` makes a series of dots; the threshold line further down leaves it out. The
  // labels are empty because the note above the grid explains the colours.
  Series other{"", kOtherColour, {}, {}, true};
  Series behavioural{"", kBehaviouralColour, {}, {}, true};
  Series best{"", kBestColour, {}, {}, true};
  // The range starts inside out, so that lo <= hi later holds only if at least one value could be
  // drawn.
  double lo = INFINITY;
  double hi = -INFINITY;
  for (std::size_t run : scope.ranking.ranked) {
    const double x = scope.parameter(run, k);
    // Each run lands in exactly one series. The best run is tested first, so it is red even though
    // it may also be behavioural.
    Series& into = run == scope.best ? best : scope.ranking.behavioural[run] ? behavioural : other;
    into.x.push_back(x);
    into.y.push_back(scope.objective_of(run));
    // Only values that the axis can show widen the range: on a log axis 0, 0.01 and 10 give a line
    // from 0.01 to 10. The dot itself has already been added either way.
    if (std::isfinite(x) && (plot.x_scale == Scale::linear || x > 0.0)) {
      lo = std::min(lo, x);
      hi = std::max(hi, x);
    }
  }
  // The order sets what covers what: the grey dots lie lowest and the best run on top.
  plot.series = {std::move(other), std::move(behavioural), std::move(best)};
  // Without this test on the range, a parameter with no drawable value would give the line
  // infinite ends. The line is level, the same threshold at both ends.
  if (scope.ranking.has_threshold && lo <= hi) {
    plot.series.push_back(
        Series{"", kThresholdColour, {lo, hi}, {scope.ranking.threshold, scope.ranking.threshold}});
  }
  if (scope.ranking.ranked.empty()) plot.note = "no run ranked";
  return plot;
}

std::string dotty_section(const PageScope& scope) {
  std::string html = "<section id=\"dotty\">\n<h2>Dotty plots</h2>\n";
  html += "<p class=\"note\">Each parameter against the objective " +
          escape_markup(scope.objective) +
          ", one dot per ranked run: behavioural runs in blue, the others in grey, the best run "
          "in red";
  if (scope.ranking.has_threshold) html += ", the threshold as an orange line";
  html +=
      ". A value the fit depends on shows an optimum; one it does not depend on spreads the "
      "dots evenly. Parameters whose values span more than two decades are drawn on a log "
      "axis.</p>\n<div class=\"grid\">\n";
  // The plots follow the parameters' own order, unlike the posterior plots, which follow their
  // rank.
  for (std::size_t k = 0; k < scope.f.parameter_names.size(); ++k)
    html += "<figure>\n" + render_plot(dotty_plot(scope, k)) + "</figure>\n";
  html += "</div>\n</section>\n";
  return html;
}

// ---- Posterior and sensitivity ----------------------------------------------------------------

// The empirical distribution function of weighted values as a line in percent: a step up by
// each value's share of the weight.
Series distribution_line(std::vector<WeightedValue> values, const char* label, const char* colour,
                         Scale scale) {
  Series line{label, colour, {}, {}};
  // Done before the weights are summed, so that the values that remain still climb to 100 %. The
  // vector is a copy, so the caller's values are untouched.
  values.erase(std::remove_if(values.begin(), values.end(),
                              [&](const WeightedValue& v) {
                                return !std::isfinite(v.value) ||
                                       (scale == Scale::log && v.value <= 0.0);
                              }),
               values.end());
  // The running sum is a distribution function only if the values rise.
  sort_by_value(values);
  const WeightTotal sum = weight_total(values);
  // Every value adds two points at the same x, before and after its weight is counted, which draws
  // the vertical step. Four equal weights at 2, 5, 9 and 12 give (2, 0), (2, 25), (5, 25), (5, 50)
  // and so on up to (12, 100). With no values the loop does not run, so nothing is divided by an
  // empty total.
  double cumulative = 0.0;
  for (const WeightedValue& v : values) {
    line.x.push_back(v.value);
    line.y.push_back(100.0 * cumulative / sum.total);
    cumulative += sum.of(v);
    line.x.push_back(v.value);
    line.y.push_back(100.0 * cumulative / sum.total);
  }
  return line;
}

// Parameter `k`'s prior (every ranked run alike) against its posterior (the behavioural runs,
// weighted) as distribution functions.
Plot posterior_plot(const PageScope& scope, std::size_t k) {
  Plot plot;
  const std::string& name = scope.f.parameter_names[k];
  // The prefix keeps this id apart from the dotty plot of the same parameter.
  plot.id = "posterior-" + plot_name(name, k);
  plot.x_label = name;
  plot.y_label = "Runs at or below (%)";
  plot.x_scale = scope.log_axis(k) ? Scale::log : Scale::linear;
  plot.width = kSmallWidth;
  plot.height = kSmallHeight;
  // The same 0 to 100 scale on every plot lets the steepness of the curves be compared across the
  // grid.
  plot.fixed_y = true;
  plot.y_lo = 0.0;
  plot.y_hi = 100.0;
  plot.legend = false;
  std::vector<WeightedValue> prior, posterior;
  // The prior takes every ranked run, the behavioural ones included, with weight 1. The posterior
  // takes the behavioural runs again, with the weights used for the prediction bounds.
  for (std::size_t run : scope.ranking.ranked) {
    const double v = scope.parameter(run, k);
    prior.push_back({v, 1.0, run});
    if (scope.ranking.behavioural[run])
      posterior.push_back({v, scope.f.analysis.weights.likelihood[run], run});
  }
  plot.series.push_back(distribution_line(prior, "Prior", kOtherColour, plot.x_scale));
  plot.series.push_back(
      distribution_line(posterior, "Posterior", kBehaviouralColour, plot.x_scale));
  // According to the section's note the distance compares the behavioural runs with the other
  // ranked runs, so it need not equal the gap between the two curves drawn here. Without a summary
  // or a distance the plot has no title.
  if (const ParameterSummary* s = scope.summary_of[k]; s != nullptr && !std::isnan(s->ks_distance))
    plot.title = name + ": KS " + short_real(s->ks_distance, 2);
  if (scope.ranking.ranked.empty()) plot.note = "no run ranked";
  return plot;
}

std::string range_cells(double lo, double hi) {
  return number_cell(lo) + number_cell(hi);
}

std::string sensitivity_section(const PageScope& scope) {
  const EnsembleAnalysis& a = scope.f.analysis;
  std::string html =
      "<section id=\"sensitivity\">\n<h2>Parameters: posterior and sensitivity</h2>\n";
  html +=
      "<p class=\"note\">Each parameter's values among the ranked runs (the prior sample) and "
      "among the behavioural runs, weighted as for the prediction bounds (the posterior), and "
      "how far the behavioural runs' values are set apart from the other ranked runs': the "
      "Kolmogorov–Smirnov distance between their distribution functions (0: alike; 1: apart), "
      "with its asymptotic p-value. The parameters are ranked by that distance; a small p-value "
      "says that the fit is sensitive to the parameter.";
  // When the counts are equal no other runs remain to compare with, so the reader is told how to
  // get a threshold.
  if (scope.ranking.behavioural_count == scope.ranking.ranked.size())
    html +=
        " <span class=\"warning\">Every ranked run is behavioural: give --behavioural to "
        "compare them with the others.</span>";
  // The thirteen headings must stay in step with the cells of the loop below, including the two
  // pairs that range_cells adds.
  html +=
      "</p>\n<div class=\"wide\"><table class=\"sensitivity\">\n<tr><th>Rank</th>"
      "<th>Parameter</th><th>KS distance</th><th>p-value</th><th>Lowest</th><th>Highest</th>"
      "<th>Behavioural lowest</th><th>Behavioural highest</th><th>Posterior 5 %</th>"
      "<th>Posterior median</th><th>Posterior 95 %</th><th>Best run</th><th>Axis</th></tr>\n";
  // The summaries are in the order of their rank, so the name is looked up by s.parameter and not
  // by the position in the loop.
  for (const ParameterSummary& s : a.parameters) {
    // Entries 0, 2 and 4 of the posterior quantiles stand under the headings 5 %, median and 95 %;
    // entries 1 and 3 are not shown.
    html += "<tr><td class=\"num\">" + std::to_string(s.rank) + "</td>" +
            cell(scope.f.parameter_names[s.parameter]) + number_cell(s.ks_distance) +
            number_cell(s.ks_p_value) + range_cells(s.minimum, s.maximum) +
            range_cells(s.behavioural_minimum, s.behavioural_maximum) +
            number_cell(s.posterior[0]) + number_cell(s.posterior[2]) +
            number_cell(s.posterior[4]) + number_cell(s.best) +
            cell(s.log_axis ? "log" : "linear") + "</tr>\n";
  }
  html += "</table></div>\n";
  html +=
      "<p class=\"note\">The distribution functions of each parameter, in the order of their "
      "rank: the prior (all ranked runs alike) in grey, the posterior in blue.</p>\n"
      "<div class=\"grid\">\n";
  // Passes the parameter's place, which is what posterior_plot expects; the loop itself runs by
  // rank, as the table does.
  for (const ParameterSummary& s : a.parameters)
    html += "<figure>\n" + render_plot(posterior_plot(scope, s.parameter)) + "</figure>\n";
  html += "</div>\n</section>\n";
  return html;
}

// The colour of a correlation's cell: blue for positive, red for negative, the stronger the
// deeper.
std::string correlation_cell(double r) {
  // Handled first because a NaN fails r >= 0 and would be coloured as a negative correlation with
  // an opacity of nan, which is no valid CSS.
  if (std::isnan(r)) return "<td class=\"num\">nan</td>";
  // Capped at 1 so that a value a rounding error above it cannot push the opacity beyond 0.6. A
  // correlation of -0.5 gives rgba(220, 38, 38, 0.30), and one of 0 is fully transparent.
  const double strength = std::min(std::fabs(r), 1.0);
  char style[96];
  std::snprintf(style, sizeof style, " style=\"background: rgba(%s, %.2f)\"",
                r >= 0 ? "31, 111, 180" : "220, 38, 38", 0.6 * strength);
  return "<td class=\"num\"" + std::string(style) + ">" + short_real(r, 2) + "</td>";
}

std::string correlation_section(const PageScope& scope) {
  const std::vector<std::string>& names = scope.f.parameter_names;
  std::string html =
      "<section id=\"correlations\">\n<h2>Correlations of the behavioural parameters</h2>\n";
  html += "<p class=\"note\">Spearman's rank correlation of every two parameters over the " +
          plural(scope.ranking.behavioural_count, "behavioural run") +
          ": parameters that make up for each other (one high where the other is low) correlate "
          "negatively; nan where a parameter does not vary among them.</p>\n";
  // The empty first heading stands above the column of row names.
  html += "<div class=\"wide\"><table class=\"correlations\">\n<tr><th></th>";
  for (const std::string& name : names)
    html += "<th>" + escape_markup(name) + "</th>";
  html += "</tr>\n";
  // The full square is written, both halves and the diagonal, so the matrix needs a row and a
  // column for every parameter name, in the same order.
  for (std::size_t a = 0; a < names.size(); ++a) {
    html += "<tr><th>" + escape_markup(names[a]) + "</th>";
    for (std::size_t b = 0; b < names.size(); ++b)
      html += correlation_cell(scope.f.analysis.correlations[a][b]);
    html += "</tr>\n";
  }
  html += "</table></div>\n</section>\n";
  return html;
}

// ---- The Pareto front -------------------------------------------------------------------------

// The first objective against objective `o`: the ranked runs as dots, the front joined by a
// line.
Plot pareto_plot(const PageScope& scope, std::size_t o) {
  const EnsembleRanking& other = scope.f.rankings[o];
  Plot plot;
  plot.id = "pareto-" + std::string(other.objective->name);
  plot.x_label = scope.objective;
  plot.y_label = std::string(other.objective->name);
  plot.width = kHalfWidth;
  plot.height = 340;
  Series rest{"Other runs", kOtherColour, {}, {}, true};
  Series behavioural{"Behavioural", kBehaviouralColour, {}, {}, true};
  Series front_dots{"", kParetoColour, {}, {}, true};
  // The points of the front are kept twice: as pairs, which can be sorted for the line, and as
  // dots, whose order does not matter.
  std::vector<std::pair<double, double>> front;
  for (std::size_t run : scope.ranking.ranked) {
    const double x = scope.objective_of(run);
    const double y = other.value[run];
    // A run on the front is drawn only in the front's colour, even when it is behavioural.
    if (scope.f.analysis.pareto[run]) {
      front.emplace_back(x, y);
      front_dots.x.push_back(x);
      front_dots.y.push_back(y);
    } else {
      Series& into = scope.ranking.behavioural[run] ? behavioural : rest;
      into.x.push_back(x);
      into.y.push_back(y);
    }
  }
  // The runs arrive in the order of their distance from the ideal, which can jump from one side to
  // the other: with an ideal of 0 they may come as 0.1, -0.2, 0.3. Sorting by x, then y, makes the
  // line run from left to right without doubling back.
  std::sort(front.begin(), front.end());
  Series line{"Pareto front", kParetoColour, {}, {}};
  for (const auto& [x, y] : front) {
    line.x.push_back(x);
    line.y.push_back(y);
  }
  // Only the line carries the front's label; its dots have none, so the front is named once.
  plot.series = {std::move(rest), std::move(behavioural), std::move(line), std::move(front_dots)};
  // Among runs that can be compared at least one is unbeaten, so an empty front means that there
  // were none to compare.
  if (front.empty()) plot.note = "no run has every objective";
  return plot;
}

std::string pareto_section(const PageScope& scope) {
  // A front needs two objectives to trade against each other.
  if (scope.f.rankings.size() < 2) return "";
  std::string html = "<section id=\"pareto\">\n<h2>Pareto front</h2>\n";
  html +=
      "<p class=\"note\">The runs that no other run beats in every objective at once (each "
      "judged by its distance from its ideal): " +
      plural(scope.f.analysis.pareto_count, "run") +
      ", flagged in the column pareto of the ensemble's table.</p>\n<div class=\"grid\">\n";
  // One plot for each further objective against the first. The front is that of all objectives
  // together, so with three or more a run on it may look beaten in a plot that shows only two.
  for (std::size_t o = 1; o < scope.f.rankings.size(); ++o)
    html += "<figure>\n" + render_plot(pareto_plot(scope, o)) + "</figure>\n";
  html += "</div>\n</section>\n";
  return html;
}

// ---- Tables -----------------------------------------------------------------------------------

std::string best_section(const PageScope& scope) {
  std::string html = "<section id=\"best\">\n<h2>Best runs</h2>\n";
  // Keeps the loop below within the ranked runs when there are fewer than the limit.
  const std::size_t shown = std::min(kBestRunsShown, scope.ranking.ranked.size());
  // Returns early with the section closed, so the page stays well formed without a table.
  if (shown == 0) return html + "<p class=\"note\">No run could be ranked.</p>\n</section>\n";
  html += "<p class=\"note\">The " + plural(shown, "run") + " whose " +
          escape_markup(scope.objective) +
          " lies closest to its ideal, with their parameters.</p>\n";
  // The columns are rank, run, every objective, then every parameter; the rows below go through
  // the same two lists in the same order.
  html += "<div class=\"wide\"><table class=\"best\">\n<tr><th>Rank</th><th>Run</th>";
  for (const EnsembleRanking& r : scope.f.rankings)
    html += "<th>" + escape_markup(std::string(r.objective->name)) + "</th>";
  for (const std::string& name : scope.f.parameter_names)
    html += "<th>" + escape_markup(name) + "</th>";
  html += "</tr>\n";
  for (std::size_t rank = 0; rank < shown; ++rank) {
    // From a place in the ranking to the run's index, by which the runs, the objective values and
    // the parameters are all looked up. The rank shown counts from 1.
    const std::size_t run = scope.ranking.ranked[rank];
    html +=
        "<tr><td class=\"num\">" + std::to_string(rank + 1) + "</td>" + cell(scope.f.runs[run].dir);
    // The rows are ordered by the first objective alone, so the other columns need not be in
    // order.
    for (const EnsembleRanking& r : scope.f.rankings)
      html += number_cell(r.value[run]);
    for (std::size_t k = 0; k < scope.f.parameter_names.size(); ++k)
      html += number_cell(scope.parameter(run, k));
    html += "</tr>\n";
  }
  html += "</table></div>\n</section>\n";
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
  std::vector<WeightedValue> values;
  // Equal weights make every step the same height: with 50 ranked runs each adds 2 %.
  for (std::size_t run : scope.ranking.ranked)
    values.push_back({scope.objective_of(run), 1.0, run});
  plot.series.push_back(
      distribution_line(std::move(values), "Ranked runs", kBehaviouralColour, Scale::linear));
  if (scope.ranking.has_threshold) {
    // The behavioural rule is a distance from the ideal, so the range reaches to both sides of it:
    // an ideal of 1 and a reach of 0.4 shade 0.6 to 1.4, even if the metric cannot exceed its
    // ideal.
    plot.shaded = true;
    plot.shade_lo = scope.ranking.ideal - scope.ranking.reach;
    plot.shade_hi = scope.ranking.ideal + scope.ranking.reach;
    plot.shade_label = "behavioural";
  }
  if (scope.ranking.ranked.empty()) plot.note = "no run ranked";
  return plot;
}

std::string distribution_section(const PageScope& scope) {
  std::string html = "<section id=\"distribution\">\n<h2>Distribution of the objective</h2>\n";
  std::string caption = "The share of the " + plural(scope.ranking.ranked.size(), "ranked run") +
                        " whose " + escape_markup(scope.objective) + " is at most a value";
  // Said only when there is a threshold, the same condition under which the plot is shaded.
  if (scope.ranking.has_threshold) caption += "; the shaded range holds the behavioural runs";
  html += figure(render_plot(distribution_plot(scope)), caption + ".");
  html += "</section>\n";
  return html;
}

}  // namespace

std::string render_ensemble_page(const EnsembleFigures& figures, const EnsemblePageFacts& facts) {
  // Holds references to both arguments and lives only for this call; the page returned is a string
  // of its own.
  const PageScope scope = page_scope(figures, facts);
  const std::size_t runs = figures.runs.size();
  // The declared charset matters because the text holds characters such as −, ≤ and ³ directly.
  // The styles are part of the page, so it needs no style sheet beside it.
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n" +
      std::string(kPageMarker) + "\n<title>Ensemble report: " + plural(runs, "run") +
      "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n<main>\n";
  // The sections only read the scope and do not depend on one another, so their order here is just
  // the order on the page. The ones for left-out runs and the Pareto front may add nothing.
  page += page_header(scope);
  page += left_out_section(scope);
  page += band_section(scope);
  page += dotty_section(scope);
  page += sensitivity_section(scope);
  page += correlation_section(scope);
  page += pareto_section(scope);
  page += best_section(scope);
  page += distribution_section(scope);
  // The count is of all run directories given, the left-out ones included.
  page += "<footer>Made by basinpost-report from discharge.txt, obs and " +
          escape_markup(facts.parameter_source) + " of " + std::to_string(runs) +
          (runs == 1 ? " run directory" : " run directories") + ".\n" +
          provenance_line(facts.provenance, "working directory") + "</footer>\n";
  page += "</main>\n</body>\n</html>\n";
  return page;
}

}  // namespace basinpost::report
