#include "report/page/report_page.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <span>

#include "report/maps/catchment_map.hpp"
#include "report/outputs/report_output.hpp"
#include "report/page/gauge_section.hpp"
#include "report/page/long_run_views.hpp"
#include "report/page/water_year_section.hpp"
#include "report/plots/page_parts.hpp"
#include "report/plots/svg_plot.hpp"
#include "textio/fixed_format.hpp"

namespace basinpost::report {

namespace {

const char* const kStyle = R"(
body { font-family: sans-serif; color: #222; background: #fafafa; margin: 0; }
main { max-width: 1120px; margin: 0 auto; padding: 16px 10px 32px; }
h1 { font-size: 24px; margin: 8px 0 4px; }
h2 { font-size: 18px; margin: 22px 0 6px; border-bottom: 1px solid #ddd; padding-bottom: 3px; }
h3 { font-size: 15px; margin: 14px 0 4px; }
p { margin: 4px 0; line-height: 1.4; }
.facts { color: #444; }
.note { color: #555; font-size: 13px; }
.warning { color: #9a3412; font-weight: bold; }
.grid { display: grid; grid-template-columns: repeat(auto-fill, minmax(min(100%, 540px), 550px));
  gap: 6px 20px; }
.panels { display: grid; grid-template-columns: repeat(auto-fill, minmax(min(100%, 362px), 362px));
  gap: 6px 7px; }
.wide { overflow-x: auto; }
table.water-years { font-size: 12px; }
table.water-years td, table.water-years th { padding: 2px 5px; }
figure { margin: 0; }
figcaption { font-size: 13px; color: #555; margin: 2px 0 8px; }
svg.plot { background: #fff; border: 1px solid #e2e2e2; max-width: 100%; height: auto; }
table { border-collapse: collapse; font-size: 13px; margin: 6px 0; }
th, td { border: 1px solid #d4d4d4; padding: 3px 8px; text-align: left; vertical-align: top; }
th { background: #efefef; }
td.num { text-align: right; font-family: monospace; white-space: nowrap; }
footer { color: #777; font-size: 12px; margin-top: 24px; }
.origin { margin-top: 4px; overflow-wrap: anywhere; }
)";

// ---- Numbers in words ---------------------------------------------------------------------

std::string interval_text(double step_days) {
  if (!std::isfinite(step_days)) return "unknown (a run of one step)";
  const double minutes = step_days * 1440.0;
  const auto whole = static_cast<long long>(std::llround(minutes));
  char text[64];
  if (std::fabs(minutes - static_cast<double>(whole)) > 1e-6) {
    std::snprintf(text, sizeof text, "%.3f minutes", minutes);
  } else if (whole % 1440 == 0) {
    std::snprintf(text, sizeof text, "%lld day%s", whole / 1440, whole == 1440 ? "" : "s");
  } else if (whole % 60 == 0) {
    std::snprintf(text, sizeof text, "%lld hour%s", whole / 60, whole == 60 ? "" : "s");
  } else {
    std::snprintf(text, sizeof text, "%lld minutes", whole);
  }
  return text;
}

// ---- What is drawn: the series, their ranges and the scored window ------------------------

// What the plots are drawn from: the steps along the time axis, and which of them were scored.
struct PageScope {
  const ReportInputs& in;
  const ScoredPairs& pairs;
  std::vector<double> times;  // the x of every step: its date stamp as days since 1970-01-01
  bool observed = false;      // an obs file was given
  bool scoring = false;       // at least one pair was scored
  bool has_window = false;    // the scored window holds a step
};

PageScope page_scope(const ReportInputs& in, const ScoredPairs& pairs) {
  std::vector<double> times;
  times.reserve(in.steps.size());
  for (const StepRecord& step : in.steps)
    times.push_back(stamp_days(step.stamp));
  return PageScope{
      in, pairs, std::move(times), in.obs.given, !pairs.sim.empty(), pairs.window_steps > 0};
}

// One field of every step over time.
Series step_series(const PageScope& scope, std::string label, std::string colour, StepField field) {
  Series s{std::move(label), std::move(colour), scope.times, {}};
  s.y.reserve(scope.in.steps.size());
  for (const StepRecord& step : scope.in.steps)
    s.y.push_back(step.*field);
  return s;
}

// The observed discharge of every step, NaN where it is missing; dated observations that stand
// for periods rather than steps at their own times.
Series observed_series(const PageScope& scope, std::string label, std::string colour) {
  const Observations& obs = scope.in.obs;
  if (obs.values.empty() && !obs.dated_times.empty())
    return Series{std::move(label), std::move(colour), obs.dated_times, obs.dated_values};
  Series s{std::move(label), std::move(colour), scope.times,
           std::vector<double>(scope.times.size(), NAN)};
  for (std::size_t i = 0; i < s.y.size(); ++i)
    s.y[i] = observation_at(obs, i);
  return s;
}

// A flow-duration curve: the values sorted from the highest, each at its exceedance probability
// rank / (n + 1) in percent.
Series duration_curve(std::vector<double> values, std::string label, std::string colour) {
  std::sort(values.begin(), values.end(), std::greater<double>());
  Series s{std::move(label), std::move(colour), {}, {}};
  const double n = static_cast<double>(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    s.x.push_back(100.0 * static_cast<double>(i + 1) / (n + 1.0));
    s.y.push_back(values[i]);
  }
  return s;
}

// The simulated discharge of the scored window's steps that is a number.
std::vector<double> window_simulation(const PageScope& scope) {
  std::vector<double> sim;
  if (!scope.has_window) return sim;
  for (std::size_t i = scope.pairs.first_step; i <= scope.pairs.last_step; ++i) {
    if (std::isfinite(scope.in.steps[i].chosen_outlet))
      sim.push_back(scope.in.steps[i].chosen_outlet);
  }
  return sim;
}

Plot time_plot(std::string id, std::string y_label, int width) {
  Plot plot;
  plot.id = std::move(id);
  plot.x_is_time = true;
  plot.x_label = "Date";
  plot.y_label = std::move(y_label);
  plot.width = width;
  return plot;
}

// Shades the scored window, when observations were given and the window holds a step.
void shade_window(const PageScope& scope, Plot& plot) {
  if (!scope.has_window || !scope.observed) return;
  plot.shaded = true;
  plot.shade_lo = scope.times[scope.pairs.first_step];
  plot.shade_hi = scope.times[scope.pairs.last_step];
  plot.shade_label = "scored window";
}

// The simulated and (drawn over it) the observed discharge, on a linear or a log scale; the box
// margin is kept on both so that their time axes line up.
Plot hydrograph_plot(const PageScope& scope, Scale scale) {
  const bool linear = scale == Scale::linear;
  Plot plot =
      time_plot(linear ? "hydrograph-linear" : "hydrograph-log",
                linear ? "Discharge (m³/day)" : "Discharge (m³/day, log scale)", kWideWidth);
  plot.height = 320;
  plot.y_scale = scale;
  plot.from_zero = linear;
  plot.box_margin = true;
  shade_window(scope, plot);
  plot.series.push_back(step_series(scope, "Simulated", kSimColour, &StepRecord::chosen_outlet));
  if (scope.observed) plot.series.push_back(observed_series(scope, "Observed", kObsColour));
  for (Series& s : plot.series)
    s.envelope = true;
  return plot;
}

// The flow-duration curves of the scored pairs; without them, that of the simulated discharge
// over the scored window.
Plot duration_plot(const PageScope& scope) {
  Plot plot;
  plot.id = "flow-duration";
  plot.x_label = "Exceedance probability (%)";
  plot.y_label = "Discharge (m³/day)";
  plot.fixed_x = true;
  plot.x_lo = 0.0;
  plot.x_hi = 100.0;
  plot.y_scale = Scale::log;
  plot.width = kHalfWidth;
  if (scope.scoring) {
    plot.series.push_back(duration_curve(scope.pairs.sim, "Simulated", kSimColour));
    plot.series.push_back(duration_curve(scope.pairs.obs, "Observed", kObsColour));
  } else {
    plot.series.push_back(duration_curve(window_simulation(scope), "Simulated", kSimColour));
  }
  return plot;
}

// Simulated against observed discharge of every scored pair, with the 1:1 line.
Plot scatter_plot(const PageScope& scope) {
  Plot plot;
  plot.id = "sim-vs-obs";
  plot.x_label = "Observed discharge (m³/day)";
  plot.y_label = "Simulated discharge (m³/day)";
  plot.one_to_one = true;
  plot.from_zero = true;
  plot.width = kHalfWidth;
  plot.height = 420;
  if (scope.scoring) {
    plot.series.push_back(
        Series{"Scored pairs", kSimColour, scope.pairs.obs, scope.pairs.sim, true});
  }
  return plot;
}

// The plots of the basin's storages and fluxes over time: each a row with its series as fields
// of the step record, and its caption.
struct BasinSeries {
  const char* label;
  const char* colour;
  StepField field;
  bool right_axis = false;  // against the plot's right value axis
};

struct BasinPlot {
  const char* id;
  const char* y_label;
  const char* y2_label;  // the right value axis, when a series uses it; its zero is the left's
  bool from_zero;
  std::span<const BasinSeries> series;
  const char* caption;
};

namespace basin_series {
constexpr BasinSeries kStorage[] = {{"Groundwater", "#2b8a3e", &StepRecord::groundwater},
                                    {"Unsaturated", "#c2410c", &StepRecord::unsaturated}};
constexpr BasinSeries kEt[] = {{"Interception loss", "#0891b2", &StepRecord::interception},
                               {"Transpiration", "#15803d", &StepRecord::transpiration},
                               {"Evaporation", "#b45309", &StepRecord::evaporation}};
constexpr BasinSeries kFlow[] = {{"Baseflow", "#7c3aed", &StepRecord::baseflow},
                                 {"Quickflow", "#db2777", &StepRecord::quickflow}};
// The outlet discharge over the basin area is far smaller than the recharge: its own axis keeps
// it from lying flat along 0, and both axes share their zero.
constexpr BasinSeries kRecharge[] = {
    {"Recharge", kRechargeColour, &StepRecord::recharge},
    {"Outlet discharge per unit area (right axis)", kSimColour, &StepRecord::outlet_depth, true}};
}  // namespace basin_series

constexpr BasinPlot kBasinPlots[] = {
    {"storage", "Storage (m)", "", false, basin_series::kStorage,
     "Basin means of the groundwater and the unsaturated storage."},
    {"evapotranspiration", "Flux (m/day)", "", true, basin_series::kEt,
     "Basin means of interception loss, transpiration and evaporation."},
    {"flow-separation", "Discharge (m³/day)", "", false, basin_series::kFlow,
     "Flow separation of flowseparation.txt: baseflow and quickflow, the river exchange fluxes "
     "summed over all segments, with their sign reversed. A positive value is water that enters "
     "the rivers (a gaining river: from the groundwater for baseflow, from the land surface for "
     "quickflow); a negative value is water that the rivers lose there (a losing river)."},
    {"recharge", "Recharge (m/day)", "Outlet discharge (m/day)", true, basin_series::kRecharge,
     "Basin mean of the recharge (left axis), and the discharge of all outlets divided by the "
     "basin area (right axis, on a scale of its own; both axes have their zero at the same "
     "height)."},
};

Plot basin_plot(const PageScope& scope, const BasinPlot& row) {
  Plot plot = time_plot(row.id, row.y_label, kHalfWidth);
  plot.y2_label = row.y2_label;
  plot.from_zero = row.from_zero;
  plot.shared_zero = *row.y2_label != '\0';
  for (const BasinSeries& s : row.series) {
    plot.series.push_back(step_series(scope, s.label, s.colour, s.field));
    plot.series.back().right_axis = s.right_axis;
    plot.series.back().envelope = true;
  }
  return plot;
}

// The basin-mean recharge summed over the steps, in step order.
double recharge_total(const ReportInputs& in) {
  double total = 0.0;
  for (const StepRecord& step : in.steps)
    total += step.recharge;
  return total;
}

// ---- What is said: the header, captions, notes, the box and the tables --------------------

std::string page_head(const PageFacts& facts) {
  return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n" +
         std::string(kPageMarker) + "\n<title>Run report: " + escape_markup(facts.model_name) +
         "</title>\n<style>" + kStyle +
         (facts.catchment != nullptr ? map_style(*facts.catchment) : std::string()) +
         "</style>\n</head>\n<body>\n<main>\n";
}

// The run's steps and interval, and what was scored.
std::string page_header(const PageScope& scope, const FitMetrics& m, const PageFacts& facts) {
  const std::vector<StepRecord>& steps = scope.in.steps;
  const ScoredPairs& pairs = scope.pairs;
  std::string html = "<header>\n<h1>Run report: " + escape_markup(facts.model_name) + "</h1>\n";
  html += "<p class=\"facts\">";
  if (steps.empty()) {
    html += "The run has no output step: the report files hold their header lines only.";
  } else {
    html += plural(steps.size(), "output step") + " from " + stamp_text(steps.front().stamp) +
            " to " + stamp_text(steps.back().stamp) + ", output interval " +
            interval_text(facts.step_days);
    if (stamp_days(steps.back().stamp) < stamp_days(steps.front().stamp))
      html += ", counting back in time";
    html += ".";
  }
  html += "</p>\n<p class=\"facts\">";
  if (!scope.observed) {
    html +=
        "<span class=\"warning\">No observations were given</span> (there is no obs file "
        "in the model directory): the simulated discharge is drawn alone and nothing is "
        "scored.";
  } else {
    html += "Observed discharge from " +
            (facts.observations_text.empty()
                 ? "the obs file, " + plural(scope.in.obs.values.size(), "value") + ", in m³/day"
                 : escape_markup(facts.observations_text)) +
            ". Scored window: " + escape_markup(facts.window_text) + "; ";
    if (scope.has_window) {
      html += "steps " + std::to_string(pairs.first_step + 1) + " to " +
              std::to_string(pairs.last_step + 1) + " (" + day_text(pairs.first_stamp) + " to " +
              day_text(pairs.last_stamp) + "), ";
    } else {
      html += "<span class=\"warning\">no step lies in it</span>, ";
    }
    if (facts.score_at == ScorePeriod::step) {
      html += std::to_string(m.n_pairs) + " pairs scored, " +
              plural(m.n_missing, "missing observation") + ".";
    } else {
      const std::string period(period_name(facts.score_at));
      html += "scored as " + period + " means: " + std::to_string(m.n_pairs) + " pairs, " +
              std::to_string(pairs.n_short) + " " + period + (pairs.n_short == 1 ? "" : "s") +
              " with too few steps, " + std::to_string(m.n_missing) +
              " without enough observations (each needs 90 % of its length).";
    }
    if (pairs.n_bad_sim > 0) {
      html += " <span class=\"warning\">" + std::to_string(pairs.n_bad_sim) +
              " steps with a simulated discharge that is not a number were not scored.</span>";
    }
  }
  html += "</p>\n</header>\n";
  return html;
}

// A line of the box on the hydrograph: the name in a column of its own, then the figure.
std::string box_line(std::string_view name, const std::string& figure) {
  std::string line(name);
  line.resize(std::max<std::size_t>(9, name.size() + 1), ' ');
  return line + figure;
}

// The box on the hydrograph: the metrics that name themselves for it, and the counts.
std::vector<std::string> metrics_box(const PageScope& scope, const FitMetrics& m) {
  if (!scope.observed) return {"No observations", "were given:", "nothing scored."};
  std::vector<std::string> lines;
  for (const MetricValue& row : m.values) {
    if (row.metric->box.empty()) continue;
    lines.push_back(box_line(row.metric->box, short_real(row.value)));
    if (!row.metric->box_note.empty()) lines.emplace_back(row.metric->box_note);
  }
  lines.push_back(box_line("pairs", std::to_string(m.n_pairs)));
  lines.push_back(box_line("missing", std::to_string(m.n_missing)));
  return lines;
}

// The values of `values` that are zero or negative, which a log axis cannot show.
std::size_t not_positive(const std::vector<double>& values) {
  return static_cast<std::size_t>(
      std::count_if(values.begin(), values.end(), [](double v) { return v <= 0.0; }));
}

// The usable observations of every step.
std::vector<double> observed_values(const PageScope& scope) {
  std::vector<double> values;
  for (std::size_t i = 0; i < scope.times.size(); ++i) {
    const double o = observation_at(scope.in.obs, i);
    if (!std::isnan(o)) values.push_back(o);
  }
  return values;
}

// The share of the simulated (and observed) values that a log axis cannot show, in words; empty
// when every value is positive.
std::string log_share_text(const std::vector<double>& sim, const std::vector<double>* obs) {
  const std::size_t sim_out = not_positive(sim);
  const std::size_t obs_out = obs == nullptr ? 0 : not_positive(*obs);
  if (sim_out == 0 && obs_out == 0) return "";
  std::string text =
      " <span class=\"warning\">" + percent_text(sim_out, sim.size()) + " of the simulated values";
  if (obs != nullptr) text += " and " + percent_text(obs_out, obs->size()) + " of the observed";
  return text +
         " are zero or negative and cannot be drawn on the log axis: the curves leave them "
         "out.</span>";
}

std::string hydrograph_caption(const PageScope& scope, const Plot& plot) {
  const Scale scale = plot.y_scale;
  std::string text;
  if (scale == Scale::log) {
    // The simulated series comes first: the discharge of every step.
    const std::vector<double> obs = observed_values(scope);
    return "The same on a logarithmic scale, which shows the low flows." +
           log_share_text(plot.series.front().y, scope.observed ? &obs : nullptr);
  }
  if (scope.observed) {
    text =
        "Simulated and observed discharge of the chosen outlet segment; gaps in the observed line "
        "are missing observations. The shaded band is the scored window; the box holds the fit "
        "over it (PBIAS above 0: the simulation is too high).";
  } else {
    text =
        "Simulated discharge of the chosen outlet segment. No observations were given, so "
        "nothing is scored.";
  }
  if (!plot.series.empty() && drawn_as_bands(plot, plot.series.front())) {
    text +=
        " The run has more steps than the plot has pixel columns: each series is drawn as a pale "
        "band from its lowest to its highest value within each column and a line through the "
        "column's mean; the monthly means and the water-year panels below show it closer.";
  }
  return text;
}

std::string duration_caption(const PageScope& scope, const FitMetrics& m, const Plot& plot) {
  if (!scope.scoring) {
    // The plot's one curve holds the simulated values of the window, sorted.
    const std::vector<double>& sim = plot.series.front().y;
    return std::string(
               "Flow-duration curve of the simulated discharge over the scored window "
               "(plotting position rank / (n + 1)); ") +
           (scope.observed ? "no observed pair was scored." : "no observations were given.") +
           log_share_text(sim, nullptr);
  }
  return "Flow-duration curves of the " + std::to_string(m.n_pairs) +
         " scored pairs: the share of steps whose discharge is reached or exceeded "
         "(plotting position rank / (n + 1))." +
         log_share_text(scope.pairs.sim, &scope.pairs.obs);
}

// Why the plot of simulated against observed discharge is empty, or nothing when it is not.
std::string scatter_note(const PageScope& scope) {
  return scope.scoring ? "" : "no pair was scored";
}

// The budget file's summary values, in their order: what each is, whether it is summed over the
// steps (and so has a depth over the run), and how it is formed.
struct SummaryRow {
  const char* quantity;
  bool depth;
  const char* formed;
};

constexpr SummaryRow kSummaryRows[] = {
    {"Mean groundwater storage (m)", false,
     "budget.txt summary: time mean of the basin-mean groundwater"},
    {"Mean unsaturated storage (m)", false,
     "budget.txt summary: time mean of the basin-mean unsaturated storage"},
    {"Evapotranspiration (m/day, summed over the steps)", true,
     "budget.txt summary: interception loss + transpiration + evaporation, basin means summed "
     "over all steps"},
    {"Outlet discharge per unit area (m/day, summed over the steps)", true,
     "budget.txt summary: outlet discharge of all outlets, summed over all steps, divided by the "
     "basin area"},
};
static_assert(std::size(kSummaryRows) == kBudgetSummaryValues);

std::string budget_row(const std::string& quantity, double value, bool depth,
                       const std::string& formed, double step_days) {
  return "<tr><td>" + quantity + "</td><td class=\"num\">" + real_text(value) +
         "</td><td class=\"num\">" + (depth ? real_text(value * step_days) : "") + "</td><td>" +
         formed + "</td></tr>\n";
}

// The water budget: budget.txt's summary, the recharge total and each outlet's total.
std::string budget_table(const ReportInputs& in, const PageFacts& facts) {
  const BudgetFile& b = in.budget;
  std::string html = "<h3 id=\"budget\">Water budget</h3>\n<table class=\"budget\">\n";
  html +=
      "<tr><th>Quantity</th><th>Value</th><th>Depth over the run (m)</th>"
      "<th>How it is formed</th></tr>\n";
  for (std::size_t i = 0; i < kBudgetSummaryValues; ++i) {
    const SummaryRow& row = kSummaryRows[i];
    html += budget_row(row.quantity, b.summary[i], row.depth, row.formed, facts.step_days);
  }
  html += budget_row("Recharge (m/day, summed over the steps)", recharge_total(in), true,
                     "recharge.txt: basin-mean recharge summed over all steps", facts.step_days);
  for (std::size_t p = 0; p < b.outlets; ++p) {
    html +=
        budget_row("Outlet " + std::to_string(p + 1) + " discharge (m³/day, summed over the steps)",
                   b.outlet_totals[p], false,
                   "budget.txt: column " + std::to_string(kBudgetBasinColumnCount + 1 + p) +
                       " summed over all steps; the volume is this sum times the interval in days",
                   facts.step_days);
  }
  html +=
      "</table>\n<p class=\"note\">The depth over the run is the sum times the output "
      "interval in days.</p>\n";
  return html;
}

// A metrics.csv unit as the page writes it.
std::string page_unit(std::string_view unit) {
  if (unit == "m3") return "m³";
  if (unit == "m3/day") return "m³/day";
  return std::string(unit);
}

// Every metric with its value, unit, definition and reference, the sign conventions, and what
// made a figure undefined.
std::string metrics_table(const FitMetrics& m, const PageFacts& facts) {
  std::string html = "<section id=\"metrics\">\n<h2>Fit of the simulated discharge</h2>\n";
  html += "<p class=\"note\">Over " + std::to_string(m.n_pairs) + " scored pairs, " +
          std::to_string(m.n_missing) +
          " missing observations left out. nan marks a figure that is undefined for these "
          "pairs. The same figures are in metrics.csv. Signs: PBIAS, the mean error, the volume "
          "error and the bias B are positive when the model overestimates (simulates more water "
          "than was observed). When the simulation equals constant observations at every pair, "
          "each figure that compares the two takes its ideal value (NSE and KGE 1, PBIAS 0).";
  if (facts.score_at != ScorePeriod::step) {
    html += " Each pair is the mean simulated and the mean observed discharge of one " +
            std::string(period_name(facts.score_at)) + ".";
  }
  html += "</p>\n";
  for (const std::string& warning : facts.fit_warnings)
    html += "<p class=\"warning\">" + escape_markup(warning) + "</p>\n";
  html +=
      "<table class=\"metrics\">\n<tr><th>Metric</th><th>metrics.csv name</th>"
      "<th>Value</th><th>Unit</th><th>Definition</th></tr>\n";
  for (const MetricValue& row : m.values) {
    const FitMetric& metric = *row.metric;
    std::string definition = escape_markup(metric.definition);
    if (!metric.reference.empty()) definition += " (" + escape_markup(metric.reference) + ")";
    html += "<tr><td>" + escape_markup(metric.label) + "</td><td>" + escape_markup(metric.name) +
            "</td><td class=\"num\">" + real_text(row.value) + "</td><td>" +
            escape_markup(page_unit(metric.unit)) + "</td><td>" + definition + "</td></tr>\n";
  }
  html += "</table>\n</section>\n";
  return html;
}

// The files the page was made from, and where it comes from.
std::string page_footer(const ReportInputs& in, const PageFacts& facts) {
  std::string html = "<footer>Made by basinpost-report from ";
  bool first = true;
  for (std::string_view name : report_input_names()) {
    if (name == kObservationFile) continue;  // named last, when there is one
    if (!first) html += ", ";
    html += name;
    first = false;
  }
  if (in.obs.given) html.append(" and ").append(escape_markup(facts.obs_file));
  html += ".\n" + provenance_line(facts.provenance, "model directory") + "</footer>\n";
  return html;
}

// ---- The sections of the page ---------------------------------------------------------------

std::string hydrograph_section(const PageScope& scope, const FitMetrics& m,
                               const PageFacts& facts) {
  std::string html = "<section id=\"hydrograph\">\n<h2>Hydrograph at the outlet</h2>\n";
  for (const Scale scale : {Scale::linear, Scale::log}) {
    Plot plot = hydrograph_plot(scope, scale);
    if (scale == Scale::linear) plot.box = metrics_box(scope, m);
    std::string caption = hydrograph_caption(scope, plot);
    if (scale == Scale::linear && scope.observed && facts.score_at != ScorePeriod::step) {
      caption += " The fit is that of the " + std::string(period_name(facts.score_at)) +
                 " means of the two.";
    }
    html += figure(render_plot(plot), caption);
  }
  html += "</section>\n";
  return html;
}

std::string fit_section(const PageScope& scope, const FitMetrics& m) {
  std::string html = "<section id=\"fit\">\n<h2>Flow duration and fit</h2>\n<div class=\"grid\">\n";
  const Plot duration = duration_plot(scope);
  html += figure(render_plot(duration), duration_caption(scope, m, duration));
  // Without observations there is nothing to set the simulation against.
  if (scope.observed) {
    Plot scatter = scatter_plot(scope);
    scatter.note = scatter_note(scope);
    html += figure(render_plot(scatter),
                   "Simulated against observed discharge for every scored pair; points on the "
                   "dashed 1:1 line are simulated exactly.");
  }
  html += "</div>\n</section>\n";
  return html;
}

std::string basin_section(const PageScope& scope, const PageFacts& facts) {
  std::string html = "<section id=\"water\">\n<h2>Storages and fluxes of the basin</h2>\n";
  html += "<div class=\"grid\">\n";
  for (const BasinPlot& row : kBasinPlots)
    html += figure(render_plot(basin_plot(scope, row)), row.caption);
  html += "</div>\n";
  html += budget_table(scope.in, facts);
  html += "</section>\n";
  return html;
}

}  // namespace

std::string render_report_page(const ReportInputs& inputs, const ScoredPairs& pairs,
                               const FitMetrics& metrics, const PageFacts& facts) {
  const PageScope scope = page_scope(inputs, pairs);
  std::string page = page_head(facts);
  page += page_header(scope, metrics, facts);
  page += hydrograph_section(scope, metrics, facts);
  page += long_run_section(inputs.steps, inputs.obs, facts.water_years);
  page += fit_section(scope, metrics);
  page += basin_section(scope, facts);
  page += water_year_section(facts.water_years, scope.observed, facts.water_year_start,
                             facts.depth_note);
  if (facts.gauges != nullptr) page += gauge_sections(*facts.gauges, inputs.steps, facts.score_at);
  if (facts.catchment != nullptr) page += map_section(*facts.catchment);
  page += metrics_table(metrics, facts);
  page += page_footer(inputs, facts);
  page += "</main>\n</body>\n</html>\n";
  return page;
}

}  // namespace basinpost::report
