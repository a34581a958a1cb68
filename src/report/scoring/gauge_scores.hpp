#pragma once

// The scoring of gauges: the simulated discharge of a river segment against a gauge's
// observations in the model's unit, at the output steps or over calendar periods, with its water
// years, and the warning when the observations look as if they were read in the wrong unit.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "report/inputs/dated_observations.hpp"
#include "report/inputs/report_inputs.hpp"
#include "report/scoring/period_scores.hpp"
#include "report/scoring/water_years.hpp"
#include "report/scoring/window_score.hpp"
#include "textio/status.hpp"

namespace basinpost::report {

// How the discharge is scored: over which window, and at the steps or over calendar periods.
struct ScoreSettings {
  ScoreWindow window;
  ScorePeriod period = ScorePeriod::step;
  int water_year_start = 1;  // the month in which water years (and yearly periods) begin
};

// Scores `sim`, the simulated discharge of each of `steps`, against `obs`.
WindowScore score_series(const std::vector<StepRecord>& steps, std::span<const double> sim,
                         const Observations& obs, const ScoreSettings& settings);

// Turns the observations into m³/day: each value times the factor of `unit`; a value that is
// missing stays missing.
void convert_observations(Observations& obs, const ObservedUnit& unit);

// The warning for observations whose mean lies a unit's factor away from the simulated one (the
// simulated discharge 86,400 times the observed: the observations were in m³/s, not m³/day); none
// when no other unit brings them within a factor of two.
std::optional<Warning> unit_warning(const ScoredPairs& pairs, const ObservedUnit& unit,
                                    const std::string& source);

// How a gauge's observations were read, for the page and the console.
struct ObservationSource {
  std::string file;       // as messages name it
  bool dated = false;     // a dated table (--obs, --gauge), not the obs file of the steps
  DatedTable table;       // then how it was read (its rows dropped once placed)
  DatedPlacement placed;  // and where its rows fell
};

// The observations and how they were read, in words: "obs.csv (column 2, "q"; dates YYYY-MM-DD),
// 400 rows: 365 in the run, 35 outside it (20 before its first step, 15 after its last), 3
// without a value; read in m3/s, times 86400 to m3/day".
std::string source_text(const ObservationSource& source, const ObservedUnit& unit);

// One gauge: a river segment, its observations and its fit.
struct GaugeScore {
  std::size_t segment = 0;  // the 1-based river segment
  ObservationSource source;
  std::vector<double> sim;  // the segment's discharge at every step (m³/day)
  Observations obs;
  WindowScore score;
  std::vector<WaterYear> years;       // the fit of each water year
  std::vector<std::string> warnings;  // what its figures need said, in words, for the page
};

// The text of the gauges' metrics table: the header segment,metric,value,unit,n_pairs,n_missing
// and, gauge by gauge, the rows of its metrics.csv.
std::string gauge_metrics_csv(const std::vector<GaugeScore>& gauges);

// The text of the gauges' water-year table: the header
// segment,water_year,from,to,steps,n_pairs,nse,kge,pbias,partial and a row per gauge and year.
std::string gauge_water_years_csv(const std::vector<GaugeScore>& gauges);

}  // namespace basinpost::report
