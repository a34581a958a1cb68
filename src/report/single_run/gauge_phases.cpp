/*
 * Turns the gauge-related options into observations and simulated series on the report's steps,
 * then scores them. Basin facts come first, because both the outlet depths and the observation
 * units depend on the area, and the gauges depend on the river network. Gathering the gauges fills
 * one entry per option with converted observations and a discharge series, and scoring later reads
 * those entries. Failures to read or fit the inputs come back as a Status and end the phase at the
 * first one, while doubtful units only add warnings.
 */
#include "report/single_run/gauge_phases.hpp"

#include <cmath>

#include "model/model_files.hpp"
#include "report/inputs/segment_series.hpp"
#include "report/scoring/window_score.hpp"

namespace basinpost::report {

namespace {

constexpr const char* kProgram = "basinpost-report";

Status program_failure(const std::string& what) {
  return Status::failure(std::string(kProgram) + ": " + what);
}

// Reads the dated table `file` (relative to the model directory) and pairs it with the steps.
Status take_table(const std::string& dir, const std::string& file, const ValueColumn& column,
                  const ReportInputs& inputs, double step_days, bool by_period,
                  ObservationSource& source, Observations& obs) {
  source.file = file;
  // Marks the source for check_spacing, which passes over anything that is not dated.
  source.dated = true;
  if (Status s = read_dated_table(in_dir(dir, file), file, column, source.table); !s.ok()) return s;
  if (Status s =
          place_dated_table(source.table, inputs.steps, step_days, by_period, obs, source.placed);
      !s.ok())
    return s;
  source.table.rows = {};  // placed: only how it was read is kept
  return Status();
}

// Scores over periods need observations at least as frequent as the period.
Status check_spacing(const ObservationSource& source, const Observations& obs, ScorePeriod period) {
  // The plain obs file holds one value per output step, so its spacing is the output step, which
  // take_gauges has already compared with the period.
  if (!source.dated || period == ScorePeriod::step) return Status();
  const std::string name(period_name(period));
  // The slack is one minute (1/1440 day), so rounding in the stamps does not reject a fitting
  // table: against a shortest period of 1 day, a spacing of up to about 1.0007 days passes.
  if (obs.spacing_days > shortest_period_days(period) + 1.0 / 1440.0) {
    return program_failure("--score-at " + name + ": the observations of " + source.file +
                           " come every " + duration_text(obs.spacing_days) +
                           ", less often than a " + name);
  }
  return Status();
}

}  // namespace

BasinFacts basin_facts(const Status& found, const std::string& project, const Status& read,
                       const Catchment& catchment) {
  BasinFacts basin;
  if (!found.ok()) {
    basin.area_problem = basin.river_problem = found.message();
    return basin;
  }
  basin.project = project;
  // The test is on the mesh, not on `read`: a catchment whose river failed still gives its area,
  // and the river's own problem is recorded separately below.
  if (!catchment.has_mesh) {
    basin.area_problem = basin.river_problem = read.message();
    return basin;
  }
  // Borrowed, not copied: the catchment must outlive these facts.
  basin.catchment = &catchment;
  if (std::isfinite(catchment.totalarea) && catchment.totalarea != 0.0) {
    basin.area = catchment.totalarea;
  } else {
    // The area stays NaN here, which is what the later phases test with isfinite before they
    // divide by it or convert depths.
    basin.area_problem = catchment.mesh_name + ": the elements' signed areas add up to " +
                         std::to_string(catchment.totalarea);
  }
  if (!catchment.river.ok()) basin.river_problem = catchment.river.message();
  return basin;
}

std::vector<std::string> gauge_input_paths(const std::string& dir, const ReportOptions& options,
                                           const std::string& project) {
  std::vector<std::string> paths;
  if (!options.obs.empty()) paths.push_back(in_dir(dir, options.obs));
  for (const GaugeOption& gauge : options.gauges)
    paths.push_back(in_dir(dir, gauge.file));
  // Without a project the file cannot be named. With one, the report's own input list already
  // holds this path, so it may appear twice.
  if (!options.gauges.empty() && !project.empty())
    paths.push_back(in_dir(dir, model_file_name(project, ModelFile::river_flux_1)));
  return paths;
}

std::string take_outlet_depths(const BasinFacts& basin, ReportInputs& inputs) {
  if (!std::isfinite(basin.area)) {
    return "The outlet discharge per unit area is that of recharge.txt, rounded to six decimals, "
           "as the basin's area is not known (" +
           basin.area_problem + ").";
  }
  derive_outlet_depths(inputs.budget, basin.area, inputs.steps);
  return "";
}

Status take_gauges(const std::string& dir, const ReportOptions& options, const BasinFacts& basin,
                   ReportInputs& inputs, ObservationSource& outlet,
                   std::vector<GaugeScore>& gauges) {
  const double step_days = output_interval_days(inputs.steps);
  const bool by_period = options.score_at != ScorePeriod::step;
  const std::string period(period_name(options.score_at));
  // For a run of fewer than two steps step_days is NaN, the comparison is false and the check
  // passes.
  if (by_period && step_days > shortest_period_days(options.score_at) + 1.0 / 1440.0) {
    return program_failure("--score-at " + period + ": the output step (" +
                           duration_text(step_days) + ") is longer than a " + period);
  }
  // The lookup is dereferenced at once, so a given --obs-unit must already be a known name; with
  // none given, the first unit of the table applies.
  const DischargeUnit& unit = *find_discharge_unit(
      options.obs_unit.empty() ? kDischargeUnits.front().name : std::string_view(options.obs_unit));
  if (unit.per_area && !std::isfinite(basin.area)) {
    return program_failure(
        "--obs-unit " + options.obs_unit +
        ": a depth over the basin needs the basin's area, from its mesh: " + basin.area_problem);
  }
  const ObservedUnit observed = observed_unit(unit, basin.area);
  const ValueColumn column{options.obs_column, options.missing};

  // The chosen outlet: the obs file as it is, or the dated table of --obs.
  outlet = ObservationSource{};
  outlet.file = kObservationFile;
  if (!options.obs.empty()) {
    if (Status s =
            take_table(dir, options.obs, column, inputs, step_days, by_period, outlet, inputs.obs);
        !s.ok())
      return s;
  }
  // This follows the --obs step, so the unit is applied once, to whichever observations will be
  // scored. The gauges' tables are converted in the same unit.
  if (inputs.obs.given) {
    if (Status s = check_spacing(outlet, inputs.obs, options.score_at); !s.ok()) return s;
    convert_observations(inputs.obs, observed);
  }

  gauges.clear();
  if (options.gauges.empty()) return Status();
  // Must precede the use of basin.catchment: basin_facts leaves that pointer null only where it
  // also records a river problem.
  if (!basin.river_problem.empty())
    return program_failure("--gauge needs the river network: " + basin.river_problem);
  const std::size_t segments = basin.catchment->DS.Riv.size();
  std::vector<std::size_t> wanted;
  for (const GaugeOption& option : options.gauges) {
    if (option.segment > segments) {
      return program_failure("--gauge " + std::to_string(option.segment) + "=" + option.file +
                             ": " + basin.catchment->riv_name + " has " + std::to_string(segments) +
                             " segments (1 to " + std::to_string(segments) + ")");
    }
    GaugeScore g;
    g.segment = option.segment;
    if (Status s =
            take_table(dir, option.file, column, inputs, step_days, by_period, g.source, g.obs);
        !s.ok())
      return s;
    if (Status s = check_spacing(g.source, g.obs, options.score_at); !s.ok()) return s;
    convert_observations(g.obs, observed);
    // Segments count from 1 in the options and from 0 here: --gauge 3=file asks for index 2. Entry
    // k of `wanted` belongs to gauges[k], so the two are always extended together.
    wanted.push_back(option.segment - 1);
    gauges.push_back(std::move(g));
  }
  // Every gauge's discharge in one pass over river flux file 1.
  const std::string name = model_file_name(basin.project, ModelFile::river_flux_1);
  std::vector<std::vector<double>> series;
  if (Status s = read_segment_series(in_dir(dir, name), name, segments, inputs.steps.size(), wanted,
                                     series);
      !s.ok())
    return s;
  // The series come back in the order of `wanted`, hence in that of the gauges.
  for (std::size_t k = 0; k < gauges.size(); ++k)
    gauges[k].sim = std::move(series[k]);
  return Status();
}

void score_gauges(const ReportInputs& inputs, const ScoreSettings& settings,
                  std::vector<GaugeScore>& gauges, std::vector<Warning>& warnings) {
  for (GaugeScore& g : gauges) {
    // The score comes first, since the water years and the unit warning are both worked out from
    // its pairs.
    g.score = score_series(inputs.steps, g.sim, g.obs, settings);
    g.years =
        water_years(inputs.steps, g.score.pairs, g.score.step_days, settings.water_year_start);
    if (std::optional<Warning> warning = unit_warning(g.score.pairs, g.obs.unit, g.source.file)) {
      // The gauge keeps the text without its leading "warning: ", nine characters, while the run's
      // list gets the full line. The copy is taken before the move below empties the warning.
      g.warnings.push_back(warning->text.substr(std::string("warning: ").size()));
      warnings.push_back(*std::move(warning));
    }
  }
}

}  // namespace basinpost::report
