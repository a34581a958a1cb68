/*
 * Builds the whole report as one HTML string with its style sheet and SVG plots inline, and opens
 * or writes no file itself. The entry point at the end turns the discharge stamps into a shared
 * time axis, derives three flags from the inputs and the scored pairs, and then has a page builder
 * append one section after another. The sections only format results: the scores, the pairs and
 * the budget summary arrive already computed, and the little arithmetic done here is sums, depths,
 * sorting and plotting positions. The plots rely on the columns of all input files having one
 * value per discharge stamp. Runs without steps, observations or scored pairs still give a full
 * page, with notes in place of the figures that cannot be formed.
 */
#include "report/report_page.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

#include "report/svg_plot.hpp"
#include "textio/fixed_format.hpp"

namespace basinpost::report {

namespace {

// One colour stands for the same quantity throughout: the hydrographs and flow-duration curves
// share these two, so a change here keeps them matched.
constexpr const char* kSimColour = "#1f6fb4";
constexpr const char* kObsColour = "#111111";

// Plot widths that fit the style sheet below: two 550px grid columns and a 20px gap make 1120px,
// the maximum width of main. A half plot of 540 fits a column with its 1px borders, and a wide
// plot of 1100 fits the full line. Change these together with the grid.
constexpr int kWideWidth = 1100;
constexpr int kHalfWidth = 540;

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
.grid { display: grid; grid-template-columns: repeat(2, 550px); gap: 6px 20px; }
figure { margin: 0; }
figcaption { font-size: 13px; color: #555; margin: 2px 0 8px; }
svg.plot { background: #fff; border: 1px solid #e2e2e2; max-width: 100%; height: auto; }
table { border-collapse: collapse; font-size: 13px; margin: 6px 0; }
th, td { border: 1px solid #d4d4d4; padding: 3px 8px; text-align: left; vertical-align: top; }
th { background: #efefef; }
td.num { text-align: right; font-family: monospace; white-space: nowrap; }
footer { color: #777; font-size: 12px; margin-top: 24px; }
)";

// The returned length bounds the string, so the buffer needs no terminating zero. The tables use
// this form, while the box in the hydrograph uses the shorter one below.
std::string real_text(double value) {
  char text[kRealTextMax];
  return std::string(text, format_real(text, value));
}

// Three decimals for the plot box. NaN is handled first because printf may put a sign before it,
// and a small negative value such as -0.0004, which would print as "-0.000", loses its sign.
std::string short_real(double value) {
  if (std::isnan(value)) return "nan";
  char text[64];
  std::snprintf(text, sizeof text, "%.3f", value);
  return std::string(text) == "-0.000" ? "0.000" : text;
}

// Picks the largest unit that divides the interval evenly: 0.25 days is 360 minutes, no multiple
// of 1440 but one of 60, so the text is "6 hours"; 1/96 day gives "15 minutes" and 2.0 gives "2
// days".
std::string interval_text(double step_days) {
  if (!std::isfinite(step_days)) return "unknown (a run of one step)";
  const double minutes = step_days * 1440.0;
  const auto whole = static_cast<long long>(std::llround(minutes));
  char text[64];
  // An interval in fractional days rarely multiplies to an exact whole number, so a difference up
  // to 1e-6 minutes counts as whole. Anything further off keeps its decimals, as 0.0001 days
  // becomes "0.144 minutes".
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

// The x position of every step: its date stamp as days since 1970-01-01.
std::vector<double> step_times(const DatedSeries& series) {
  std::vector<double> x;
  x.reserve(series.stamps.size());
  for (const CalendarTime& stamp : series.stamps)
    x.push_back(stamp_days(stamp));
  return x;
}

// The observed discharge of every step, NaN where it is missing.
std::vector<double> observed_by_step(const Observations& obs, std::size_t steps) {
  // The result has exactly one entry per step, whatever the length of the obs file. With 5 steps
  // and 3 readable values the last two entries stay NaN, and values beyond the last step are
  // ignored.
  std::vector<double> values(steps, NAN);
  if (!obs.given) return values;
  for (std::size_t i = 0; i < steps && i < obs.values.size(); ++i) {
    if (!is_missing_observation(obs.values[i])) values[i] = obs.values[i];
  }
  return values;
}

// A flow-duration curve: the values sorted from the highest, each at its exceedance probability
// rank / (n + 1) in percent.
Series duration_curve(std::vector<double> values, std::string label, std::string colour) {
  // The vector is taken by value, so sorting leaves the caller's step order alone. It must hold no
  // NaN, because std::sort needs a consistent ordering and comparisons with NaN do not give one.
  std::sort(values.begin(), values.end(), std::greater<double>());
  Series s{std::move(label), std::move(colour), {}, {}, false, false};
  const double n = static_cast<double>(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Dividing by n + 1 keeps every point strictly between 0 and 100 percent: three values land at
    // 25, 50 and 75. Equal values keep separate ranks, and an empty input gives an empty curve.
    s.x.push_back(100.0 * static_cast<double>(i + 1) / (n + 1.0));
    s.y.push_back(values[i]);
  }
  return s;
}

// Both arguments go into the page as they are, so a caption that takes in text from outside must
// be escaped by the caller.
std::string figure(const std::string& svg, const std::string& caption) {
  return "<figure>\n" + svg + "<figcaption>" + caption + "</figcaption>\n</figure>\n";
}

// Collects the page text and the state that the sections share. It holds references to the inputs,
// so these must outlive it, and it is initialised by position, so the order of the members matters
// to the function that creates it. The three flags must be set before a section is added, since
// they guard the accesses that need a window or a pair.
struct PageBuilder {
  const ReportInputs& in;
  const ScoredPairs& pairs;
  const FitMetrics& m;
  const PageFacts& facts;
  std::vector<double> times;
  bool observed = false;  // an obs file was given
  bool scoring = false;   // at least one pair was scored
  bool has_window = false;

  std::string page;

  void shade(Plot& plot) const {
    // Without a window first_step and last_step must not be used as indexes, and without
    // observations there is no scored window to show.
    if (!has_window || !observed) return;
    plot.shaded = true;
    plot.shade_lo = times[pairs.first_step];
    plot.shade_hi = times[pairs.last_step];
    plot.shade_label = "scored window";
  }

  Plot time_plot(std::string id, std::string y_label, int width) const {
    Plot plot;
    plot.id = std::move(id);
    plot.x_is_time = true;
    plot.x_label = "Date";
    plot.y_label = std::move(y_label);
    plot.width = width;
    return plot;
  }

  // Pairs y with the shared time axis by index, so y needs one value for each step of the run.
  Series time_series(std::string label, std::string colour, const std::vector<double>& y) const {
    return Series{std::move(label), std::move(colour), times, y, false, false};
  }

  void header() {
    const std::size_t steps = times.size();
    page += "<header>\n<h1>Run report: " + escape_markup(facts.model_name) + "</h1>\n";
    page += "<p class=\"facts\">";
    // The stamps are empty in a run without steps, so front() and back() may only be reached in
    // the other branch.
    if (steps == 0) {
      page += "The run has no output step: the report files hold their header lines only.";
    } else {
      page += std::to_string(steps) + " output step" + (steps == 1 ? "" : "s") + " from " +
              stamp_text(in.discharge.stamps.front()) + " to " +
              stamp_text(in.discharge.stamps.back()) + ", output interval " +
              interval_text(facts.step_days) + ".";
    }
    page += "</p>\n<p class=\"facts\">";
    if (!observed) {
      page +=
          "<span class=\"warning\">No observations were given</span> (there is no obs file "
          "in the model directory): the simulated discharge is drawn alone and nothing is "
          "scored.";
    } else {
      // This counts the numbers read from the obs file, including those that mark a missing
      // observation, so it can differ from both the step count and the number of pairs.
      page += "Observed discharge from the obs file, " + std::to_string(in.obs.values.size()) +
              " value" + (in.obs.values.size() == 1 ? "" : "s") +
              ". Scored window: " + escape_markup(facts.window_text) + "; ";
      if (has_window) {
        // Steps are stored from 0 and shown from 1: a first_step of 0 and a last_step of 9 read
        // "steps 1 to 10".
        page += "steps " + std::to_string(pairs.first_step + 1) + " to " +
                std::to_string(pairs.last_step + 1) + " (" +
                day_text(in.discharge.stamps[pairs.first_step]) + " to " +
                day_text(in.discharge.stamps[pairs.last_step]) + "), ";
      } else {
        page += "<span class=\"warning\">no step lies in it</span>, ";
      }
      page += std::to_string(m.n_pairs) + " pairs scored, " + std::to_string(m.n_missing) +
              " missing observation" + (m.n_missing == 1 ? "" : "s") + ".";
      if (pairs.n_bad_sim > 0) {
        page += " <span class=\"warning\">" + std::to_string(pairs.n_bad_sim) +
                " steps with a simulated discharge that is not a number were not scored.</span>";
      }
    }
    page += "</p>\n</header>\n";
  }

  std::vector<std::string> metrics_box() const {
    if (!observed) return {"No observations", "were given:", "nothing scored."};
    // Each label is padded to nine characters so that the values start at the same character
    // position in every line.
    return {"NSE      " + short_real(m.nse),          "KGE      " + short_real(m.kge),
            "KGE'     " + short_real(m.kge_prime),    "log-NSE  " + short_real(m.log_nse),
            "PBIAS %  " + short_real(m.pbias),        "pairs    " + std::to_string(m.n_pairs),
            "missing  " + std::to_string(m.n_missing)};
  }

  void hydrograph() {
    // Taken from the obs file and not from the second column of discharge.txt, because the
    // post-processor fills in 0 after a word it cannot read. Here those steps are NaN and leave a
    // gap instead of a false zero flow.
    const std::vector<double> obs = observed_by_step(in.obs, times.size());
    page += "<section id=\"hydrograph\">\n<h2>Hydrograph at the outlet</h2>\n";
    for (const Scale scale : {Scale::linear, Scale::log}) {
      const bool linear = scale == Scale::linear;
      Plot plot =
          time_plot(linear ? "hydrograph-linear" : "hydrograph-log",
                    linear ? "Discharge (m³/day)" : "Discharge (m³/day, log scale)", kWideWidth);
      plot.height = 320;
      plot.y_scale = scale;
      // Only the linear axis can start at zero, as zero has no logarithm.
      plot.y_from_zero = linear;
      shade(plot);
      plot.series.push_back(time_series("Simulated", kSimColour, in.discharge.columns[0]));
      // The observations are drawn last, over the simulation.
      if (observed) plot.series.push_back(time_series("Observed", kObsColour, obs));
      if (linear) plot.box = metrics_box();
      // Set for both scales although only the linear plot carries the box, so that the two
      // hydrographs are laid out with the same setting.
      plot.box_margin = true;
      if (!observed && linear) plot.note = "no observations were given";
      page += figure(render_plot(plot),
                     linear ? "Simulated and observed discharge of the chosen outlet segment; "
                              "gaps in the observed line are missing observations. The shaded "
                              "band is the scored window; the box holds the fit over it."
                            : "The same on a logarithmic scale, which shows the low flows; "
                              "zero and negative flows cannot be drawn there.");
    }
    page += "</section>\n";
  }

  void duration_and_scatter() {
    Plot fdc;
    fdc.id = "flow-duration";
    fdc.x_label = "Exceedance probability (%)";
    fdc.y_label = "Discharge (m³/day)";
    // The axis is fixed because the points themselves never reach 0 or 100 percent.
    fdc.fixed_x = true;
    fdc.x_lo = 0.0;
    fdc.x_hi = 100.0;
    fdc.y_scale = Scale::log;
    fdc.width = kHalfWidth;
    std::string caption;
    if (scoring) {
      // Both curves come from the pairs and so cover the same steps. Each is sorted on its own, so
      // two points at the same probability need not belong to the same step.
      fdc.series.push_back(duration_curve(pairs.sim, "Simulated", kSimColour));
      fdc.series.push_back(duration_curve(pairs.obs, "Observed", kObsColour));
      caption = "Flow-duration curves of the " + std::to_string(m.n_pairs) +
                " scored pairs: the share of steps whose discharge is reached or exceeded "
                "(plotting position rank / (n + 1)).";
    } else {
      std::vector<double> sim;
      for (std::size_t i = 0; i < times.size(); ++i) {
        // Both window ends are included. Values that are not finite are dropped here, which the
        // sort in duration_curve depends on, and without a window the curve stays empty.
        if (has_window && i >= pairs.first_step && i <= pairs.last_step &&
            std::isfinite(in.discharge.columns[0][i]))
          sim.push_back(in.discharge.columns[0][i]);
      }
      fdc.series.push_back(duration_curve(sim, "Simulated", kSimColour));
      caption =
          "Flow-duration curve of the simulated discharge over the scored window "
          "(plotting position rank / (n + 1)); no observed pair was scored.";
    }

    Plot scatter;
    scatter.id = "sim-vs-obs";
    scatter.x_label = "Observed discharge (m³/day)";
    scatter.y_label = "Simulated discharge (m³/day)";
    scatter.one_to_one = true;
    scatter.y_from_zero = true;
    scatter.width = kHalfWidth;
    scatter.height = 420;
    if (scoring) {
      scatter.series.push_back(
          Series{"Scored pairs", kSimColour, pairs.obs, pairs.sim, true, false});
    } else {
      scatter.note = observed ? "no pair was scored" : "no observations were given";
    }

    page += "<section id=\"fit\">\n<h2>Flow duration and fit</h2>\n<div class=\"grid\">\n";
    page += figure(render_plot(fdc), caption);
    page += figure(render_plot(scatter),
                   "Simulated against observed discharge for every scored pair; points on the "
                   "dashed 1:1 line are simulated exactly.");
    page += "</div>\n</section>\n";
  }

  void water_plots() {
    Plot storage = time_plot("storage", "Storage (m)", kHalfWidth);
    // The column numbers here and below follow the order of the value columns in each file; a
    // change in a file's layout must be carried over to these indexes and labels.
    storage.series.push_back(time_series("Groundwater", "#2b8a3e", in.storage.columns[0]));
    storage.series.push_back(time_series("Unsaturated", "#c2410c", in.storage.columns[1]));

    Plot et = time_plot("evapotranspiration", "Flux (m/day)", kHalfWidth);
    et.y_from_zero = true;
    et.series.push_back(time_series("Interception loss", "#0891b2", in.et.columns[0]));
    et.series.push_back(time_series("Transpiration", "#15803d", in.et.columns[1]));
    et.series.push_back(time_series("Evaporation", "#b45309", in.et.columns[2]));

    Plot recharge = time_plot("recharge", "Flux (m/day)", kHalfWidth);
    recharge.series.push_back(time_series("Recharge", "#0f766e", in.recharge.columns[0]));
    recharge.series.push_back(
        time_series("Outlet discharge per unit area", kSimColour, in.recharge.columns[1]));

    Plot flow = time_plot("flow-separation", "Discharge (m³/day)", kHalfWidth);
    flow.series.push_back(time_series("Baseflow", "#7c3aed", in.flowseparation.columns[0]));
    flow.series.push_back(time_series("Quickflow", "#db2777", in.flowseparation.columns[1]));

    page += "<section id=\"water\">\n<h2>Storages and fluxes of the basin</h2>\n";
    page += "<div class=\"grid\">\n";
    page +=
        figure(render_plot(storage), "Basin means of the groundwater and the unsaturated storage.");
    page +=
        figure(render_plot(et), "Basin means of interception loss, transpiration and evaporation.");
    page += figure(render_plot(flow),
                   "Flow separation of flowseparation.txt: baseflow and quickflow, the "
                   "river exchange fluxes summed over all segments, with their sign reversed.");
    page += figure(render_plot(recharge),
                   "Basin mean of the recharge, and the discharge of all outlets divided by the "
                   "basin area.");
    page += "</div>\n";
    budget_table();
    page += "</section>\n";
  }

  // Adds one table row. With depth set, the sum of daily rates is multiplied by the interval: ten
  // steps of 0.004 m/day sum to 0.04, which at 0.25 days per step is a depth of 0.01 m. If the
  // interval is not finite, neither is the depth.
  void budget_row(const std::string& quantity, double value, bool depth,
                  const std::string& formed) {
    page += "<tr><td>" + quantity + "</td><td class=\"num\">" + real_text(value) +
            "</td><td class=\"num\">" + (depth ? real_text(value * facts.step_days) : "") +
            "</td><td>" + formed + "</td></tr>\n";
  }

  void budget_table() {
    const BudgetFile& b = in.budget;
    // The four-value summary of budget.txt has no recharge, so its total is formed here from the
    // recharge series; a run without steps gives 0.
    double recharge = 0.0;
    for (double v : in.recharge.columns[0])
      recharge += v;
    page += "<h3 id=\"budget\">Water budget</h3>\n<table class=\"budget\">\n";
    page +=
        "<tr><th>Quantity</th><th>Value</th><th>Depth over the run (m)</th>"
        "<th>How it is formed</th></tr>\n";
    // The two storages are time means and not sums over the steps, so multiplying them by the
    // interval would mean nothing and their depth cell stays empty.
    budget_row("Mean groundwater storage (m)", b.summary[0], false,
               "budget.txt summary: time mean of the basin-mean groundwater");
    budget_row("Mean unsaturated storage (m)", b.summary[1], false,
               "budget.txt summary: time mean of the basin-mean unsaturated storage");
    budget_row("Evapotranspiration (m/day, summed over the steps)", b.summary[2], true,
               "budget.txt summary: interception loss + transpiration + evaporation, basin "
               "means summed over all steps");
    budget_row("Outlet discharge per unit area (m/day, summed over the steps)", b.summary[3], true,
               "budget.txt summary: outlet discharge of all outlets, summed over all "
               "steps, divided by the basin area");
    budget_row("Recharge (m/day, summed over the steps)", recharge, true,
               "recharge.txt: basin-mean recharge summed over all steps");
    // Outlet sums are in m³/day, so times the interval they would give a volume and not a depth;
    // that cell is left empty too. Six basin means come first in a budget row, which makes the
    // first outlet column 7 when counted from 1.
    for (std::size_t p = 0; p < b.outlets; ++p) {
      budget_row("Outlet " + std::to_string(p + 1) + " discharge (m³/day, summed over the steps)",
                 b.outlet_totals[p], false,
                 "budget.txt: column " + std::to_string(7 + p) +
                     " summed over all steps; the volume is this sum times the interval in days");
    }
    page +=
        "</table>\n<p class=\"note\">The depth over the run is the sum times the output "
        "interval in days.</p>\n";
  }

  void metrics_table() {
    struct Meaning {
      const char* label;
      const char* definition;
    };
    // Matched to the result of metric_rows purely by position. A metric added, removed or moved
    // there needs the same change here, and this list must never be the shorter one. That is also
    // why r and β appear twice, once under each KGE variant.
    const Meaning meanings[] = {
        {"NSE",
         "1 − Σ(sim − obs)² ÷ Σ(obs − mean obs)²; 1 is perfect, 0 is no better than the "
         "observed mean"},
        {"KGE (2009)", "1 − √((r − 1)² + (α − 1)² + (β − 1)²)"},
        {"r", "Pearson correlation of sim and obs"},
        {"α", "standard deviation of sim ÷ that of obs"},
        {"β", "mean sim ÷ mean obs"},
        {"KGE′ (2012)", "1 − √((r − 1)² + (γ − 1)² + (β − 1)²)"},
        {"r", "as above"},
        {"γ", "coefficient of variation of sim ÷ that of obs"},
        {"β", "as above"},
        {"log-NSE", "NSE of ln(sim + ε) against ln(obs + ε)"},
        {"ε", "0.01 × mean obs, the offset of log-NSE"},
        {"PBIAS (%)", "100 × Σ(sim − obs) ÷ Σ obs; positive means the model overestimates"},
        {"RMSE (m³/day)", "√(Σ(sim − obs)² ÷ n)"},
        {"r²", "square of r"},
        {"Volume error (m³)",
         "Σ(sim − obs) × output interval in days; positive means too much water"},
    };
    const std::vector<MetricRow> rows = metric_rows(m);
    page += "<section id=\"metrics\">\n<h2>Fit of the simulated discharge</h2>\n";
    page += "<p class=\"note\">Over " + std::to_string(m.n_pairs) + " scored pairs, " +
            std::to_string(m.n_missing) +
            " missing observations left out. nan marks a figure that is undefined for these "
            "pairs. The same figures are in metrics.csv.</p>\n";
    page +=
        "<table class=\"metrics\">\n<tr><th>Metric</th><th>metrics.csv name</th>"
        "<th>Value</th><th>Definition</th></tr>\n";
    // The label and definition come from the list above and the name and value from the row, so a
    // mismatch in order would describe a value wrongly without any error.
    for (std::size_t i = 0; i < rows.size(); ++i) {
      page += "<tr><td>" + std::string(meanings[i].label) + "</td><td>" +
              escape_markup(rows[i].name) + "</td><td class=\"num\">" + real_text(rows[i].value) +
              "</td><td>" + meanings[i].definition + "</td></tr>\n";
    }
    page += "</table>\n</section>\n";
  }
};

}  // namespace

// Fills the builder, sets its flags and then appends the sections in page order. The inputs are
// expected to have been checked against each other already, since the sections index columns and
// stamps without testing their lengths.
std::string render_report_page(const ReportInputs& inputs, const ScoredPairs& pairs,
                               const FitMetrics& metrics, const PageFacts& facts) {
  PageBuilder b{inputs, pairs, metrics, facts,        step_times(inputs.discharge),
                false,  false, false,   std::string()};
  b.observed = inputs.obs.given;
  // Observations can be given and still yield no pair, for instance when all of them are missing,
  // so this is kept apart from the observed flag.
  b.scoring = !pairs.sim.empty();
  b.has_window = pairs.window_steps > 0;

  // This assigns the page text, so it has to come before the first section, which appends. The
  // charset line is needed because labels and definitions hold characters such as ³ and Σ.
  b.page =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Run "
      "report: " +
      escape_markup(facts.model_name) + "</title>\n<style>" + kStyle +
      "</style>\n</head>\n<body>\n<main>\n";
  b.header();
  b.hydrograph();
  b.duration_and_scatter();
  b.water_plots();
  b.metrics_table();
  b.page +=
      "<footer>Made by basinpost-report from discharge.txt, storage.txt, et.txt, "
      "recharge.txt, flowseparation.txt, budget.txt" +
      std::string(inputs.obs.given ? " and obs" : "") + ".</footer>\n";
  b.page += "</main>\n</body>\n</html>\n";
  // A member of a local object is not moved implicitly on return, so without std::move the whole
  // page would be copied.
  return std::move(b.page);
}

}  // namespace basinpost::report
