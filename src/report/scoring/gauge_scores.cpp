/*
 * Pairs a simulated discharge series with observations, computes the fit, and turns finished
 * scores into text. Observations are converted to m³/day in place before scoring, since the
 * pairing compares plain numbers. The resulting pairs feed both the metrics and the unit check,
 * which asks whether the ratio of the two means looks like a confusion of units. The remaining
 * functions only format results: how the observations were read, and two CSV tables with the
 * segment number leading each row.
 */
#include "report/scoring/gauge_scores.hpp"

#include <cmath>
#include <cstdio>

#include "model/date_stamp.hpp"
#include "textio/fixed_format.hpp"

namespace basinpost::report {

WindowScore score_series(const std::vector<StepRecord>& steps, std::span<const double> sim,
                         const Observations& obs, const ScoreSettings& settings) {
  WindowScore score;
  // Settled first because period pairing needs the interval to judge completeness, and the metrics
  // take it too.
  score.step_days = output_interval_days(steps);
  score.pairs = settings.period == ScorePeriod::step
                    ? select_pairs(steps, sim, obs, settings.window)
                    : select_period_pairs(steps, sim, obs, settings.window, settings.period,
                                          settings.water_year_start, score.step_days);
  score.metrics = score_pairs(score.pairs, score.step_days);
  score.metrics.obs_unit = obs.unit;
  return score;
}

// Works in place and keeps no mark of having run: a second call with a factor other than 1 scales
// the values again.
void convert_observations(Observations& obs, const ObservedUnit& unit) {
  obs.unit = unit;
  if (unit.factor == 1.0) return;
  for (std::vector<double>* values : {&obs.values, &obs.dated_values}) {
    // The test for a missing value comes before the scaling, so a marker for a gap is not
    // multiplied into an apparent discharge.
    for (double& v : *values)
      v = is_missing_observation(v) ? NAN : v * unit.factor;
  }
}

std::optional<Warning> unit_warning(const ScoredPairs& pairs, const ObservedUnit& unit,
                                    const std::string& source) {
  if (pairs.sim.empty()) return std::nullopt;
  const double ratio = series_mean(pairs.sim) / series_mean(pairs.obs);
  // Written as a negation so that NaN is refused along with zero and negative ratios; the
  // logarithms below need a positive, finite number.
  if (!(ratio > 0.0) || !std::isfinite(ratio)) return std::nullopt;
  // Only units far apart are told apart by the means: a model may well be a few times off.
  const DischargeUnit* best = nullptr;
  double best_miss = std::log10(2.0);
  for (const DischargeUnit& candidate : kDischargeUnits) {
    if (candidate.per_area || candidate.name == unit.name) continue;
    // The ratio to expect had the values really been in the candidate unit. Read as m³/day (factor
    // 1) but recorded in m³/s, that is 86400; a ratio of 80000 then misses by about 0.033 in
    // log10, well under the starting limit of 0.301.
    const double apart = candidate.to_m3_per_day / unit.factor;
    if (std::fabs(std::log10(apart)) < std::log10(50.0)) continue;
    const double miss = std::fabs(std::log10(ratio / apart));
    if (miss < best_miss) {
      best_miss = miss;
      best = &candidate;
    }
  }
  if (best == nullptr) return std::nullopt;
  char times[64];
  std::snprintf(times, sizeof times, "%.4g", ratio);
  return Warning{"warning: " + source + ": the simulated discharge is on average " + times +
                 " times the observed one: were the observations in " + std::string(best->name) +
                 "? (they were read in " + unit.name + "; --obs-unit " + std::string(best->name) +
                 " reads them so)"};
}

std::string source_text(const ObservationSource& source, const ObservedUnit& unit) {
  std::string text = source.file;
  if (source.dated) {
    const DatedTable& t = source.table;
    const DatedPlacement& p = source.placed;
    text += " (column " + std::to_string(t.value_field);
    if (!t.heading.empty()) text += ", \"" + t.heading + "\"";
    text += "; dates " + std::string(t.layout);
    if (t.date_fields == 2) text += " with the time of day beside them";
    text += "), " + std::to_string(p.rows) + (p.rows == 1 ? " row: " : " rows: ") +
            std::to_string(p.in_run) + " in the run, " + std::to_string(p.before + p.after) +
            " outside it (" + std::to_string(p.before) + " before its first step, " +
            std::to_string(p.after) + " after its last), " + std::to_string(t.without_value) +
            " without a value";
  }
  text += "; read in " + unit.name;
  if (unit.factor != 1.0) text += ", times " + real_text(unit.factor) + " to m3/day";
  return text;
}

std::string gauge_metrics_csv(const std::vector<GaugeScore>& gauges) {
  std::string text = "segment,metric,value,unit,n_pairs,n_missing\n";
  for (const GaugeScore& g : gauges)
    text += metrics_csv_rows_text(g.score.metrics, std::to_string(g.segment) + ",");
  return text;
}

std::string gauge_water_years_csv(const std::vector<GaugeScore>& gauges) {
  std::string text = "segment,water_year,from,to,steps,n_pairs";
  for (const YearColumn& c : kYearFitColumns)
    text.append(",").append(c.name);
  text += ",partial\n";
  char number[kRealTextMax];
  for (const GaugeScore& g : gauges) {
    for (const WaterYear& y : g.years) {
      text += std::to_string(g.segment) + "," + std::to_string(y.year) + "," + stamp_text(y.from) +
              "," + stamp_text(y.to) + "," + std::to_string(y.steps) + "," +
              std::to_string(y.n_pairs);
      // Header and rows walk the same column table, so a column added there appears in both, in
      // the same place.
      for (const YearColumn& c : kYearFitColumns) {
        text += ',';
        text.append(number, format_real(number, y.*c.value));
      }
      text += y.partial ? ",1\n" : ",0\n";
    }
  }
  return text;
}

}  // namespace basinpost::report
