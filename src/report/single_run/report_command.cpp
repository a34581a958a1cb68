#include "report/single_run/report_command.hpp"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>

#include "model/date_stamp.hpp"
#include "model/model_files.hpp"
#include "platform/threads.hpp"
#include "report/command_line/provenance.hpp"
#include "report/inputs/catchment.hpp"
#include "report/inputs/report_inputs.hpp"
#include "report/maps/catchment_map.hpp"
#include "report/maps/geopackage.hpp"
#include "report/netcdf/netcdf_export.hpp"
#include "report/outputs/report_output.hpp"
#include "report/page/report_page.hpp"
#include "report/plots/page_parts.hpp"
#include "report/scoring/water_years.hpp"
#include "report/scoring/window_score.hpp"
#include "report/single_run/gauge_phases.hpp"
#include "textio/fixed_format.hpp"
#include "textio/interrupt_watch.hpp"
#include "textio/output_set.hpp"

namespace basinpost::report {

namespace fs = std::filesystem;

namespace {

// The outputs of one report, by name: where each goes and, once it is made, what it holds.
struct ReportOutputs {
  ReportOutput gpkg;    // --gpkg; none when its path is empty
  ReportOutput netcdf;  // --netcdf; none when its path is empty
  ReportOutput metrics;
  ReportOutput water_years;
  ReportOutput gauge_metrics;      // with --gauge only
  ReportOutput gauge_water_years;  // with --gauge only
  ReportOutput page;
};

// One output: what it is, for a refusal, what recognises a file of an earlier report in its
// place, and where it goes (with its name for messages) by the options.
struct ReportOutputRow {
  ReportOutput ReportOutputs::*output;
  const char* kind;
  Recogniser ours;
  void (*place)(const std::string& dir, const ReportOptions& options, ReportOutput& output);
};

// The page, in the model directory: report.html, or -o.
void place_page(const std::string& dir, const ReportOptions& options, ReportOutput& output) {
  output.path = in_dir(dir, options.page);
  output.label = options.page == "report.html" ? options.page : "-o " + options.page;
}

// A table beside the page, named after it by `path_for`.
template <std::string (*path_for)(const std::string& page)>
void place_beside_page(const std::string& dir, const ReportOptions& options, ReportOutput& output) {
  output.path = path_for(in_dir(dir, options.page));
  output.label = fs::path(output.path).filename().string();
}

// A table of the gauges beside the page, with --gauge only.
template <std::string (*path_for)(const std::string& page)>
void place_gauge_table(const std::string& dir, const ReportOptions& options, ReportOutput& output) {
  if (!options.gauges.empty()) place_beside_page<path_for>(dir, options, output);
}

void place_geopackage(const std::string& dir, const ReportOptions& options, ReportOutput& output) {
  if (options.gpkg.empty()) return;
  output.path = in_dir(dir, options.gpkg);
  output.label = "--gpkg " + options.gpkg;
}

void place_netcdf(const std::string& dir, const ReportOptions& options, ReportOutput& output) {
  if (options.netcdf.empty()) return;
  output.path = in_dir(dir, options.netcdf);
  output.label = "--netcdf " + options.netcdf;
}

// Every output, in the order in which they are put in place: the page last, so that a new page
// means that the others are new too.
constexpr ReportOutputRow kReportOutputRows[] = {
    {&ReportOutputs::gpkg, "a GeoPackage", is_geopackage, place_geopackage},
    {&ReportOutputs::netcdf, "a NetCDF-4 file", is_netcdf4, place_netcdf},
    {&ReportOutputs::metrics, "a metrics table", is_metrics_table,
     place_beside_page<metrics_path_for>},
    {&ReportOutputs::water_years, "a table of water years", is_water_years_table,
     place_beside_page<water_years_path_for>},
    {&ReportOutputs::gauge_metrics, "a metrics table of gauges", is_gauge_metrics_table,
     place_gauge_table<gauge_metrics_path_for>},
    {&ReportOutputs::gauge_water_years, "a table of gauges' water years",
     is_gauge_water_years_table, place_gauge_table<gauge_water_years_path_for>},
    {&ReportOutputs::page, "a report page", is_report_page, place_page},
};

ReportOutputs report_outputs(const std::string& dir, const ReportOptions& options) {
  ReportOutputs outputs;
  for (const ReportOutputRow& row : kReportOutputRows) {
    ReportOutput& output = outputs.*row.output;
    output.kind = row.kind;
    output.ours = row.ours;
    row.place(dir, options, output);
  }
  return outputs;
}

// The outputs that are written, in the order of kReportOutputRows.
std::vector<const ReportOutput*> listed(const ReportOutputs& outputs) {
  std::vector<const ReportOutput*> list;
  for (const ReportOutputRow& row : kReportOutputRows) {
    if (!(outputs.*row.output).path.empty()) list.push_back(&(outputs.*row.output));
  }
  return list;
}

// One report, phase by phase: what it reads, scores and makes.
struct ReportRun {
  ReportRun(const ReportOptions& options, const std::string& dir, std::vector<Warning>& warnings)
      : options(options), dir(dir), warnings(warnings) {}

  const ReportOptions& options;
  const std::string& dir;
  std::vector<Warning>& warnings;
  bool layer = false;   // a GeoPackage is asked for
  bool netcdf = false;  // a NetCDF file is asked for
  // The model directory is held to read while the report reads it: no post-processing run
  // replaces its files meanwhile (other readers share it), and it is taken for the report alone
  // when the outputs written there are put in place.
  OutputDirectory model_dir;
  Status found;         // ok when the project whose catchment is mapped was found, else why not
  std::string project;  // then its name
  std::vector<std::string> input_paths;
  ReportOutputs outputs;
  ReportInputs inputs;
  WindowScore score;
  Catchment catchment;
  Status catchment_read;  // ok when the catchment was read, else why not
  // What the map and the GeoPackage need said, told after the fit so that a report that scores
  // nothing ends with its one line.
  std::vector<Warning> catchment_warnings;
  bool mapped = false;  // the page maps the catchment
  ScoreSettings settings;
  ObservationSource outlet_source;  // how the chosen outlet's observations were read
  std::vector<GaugeScore> gauges;   // --gauge
  std::string depth_note;           // where the outlet depths come from, when that needs saying
};

constexpr const char* kProgram = "basinpost-report";

// The name of the run for the page's title: the project name when the directory holds exactly
// one mesh file (the project name is its stem), and the directory's name.
std::string model_name(const std::string& dir) {
  std::error_code error;
  fs::path path = fs::weakly_canonical(fs::absolute(dir), error);
  if (error) path = fs::absolute(dir);
  std::string name = path.filename().string();
  if (name.empty()) name = path.string();
  std::vector<std::string> projects;
  for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
    if (it->path().extension() == model_file(ModelFile::mesh).name)
      projects.push_back(it->path().stem().string());
  }
  if (projects.size() == 1) return projects.front() + " in " + name;
  return name;
}

// The files the report reads: the report files and obs, and with a project the files of its
// catchment and river flux file 1, whose discharge sets the river's widths on the map and is an
// attribute of the GeoPackage, and for a NetCDF file every model output file.
std::vector<std::string> report_input_paths(const std::string& dir, const std::string& project,
                                            bool netcdf) {
  std::vector<std::string> paths;
  for (std::string_view input : report_input_names())
    paths.push_back(in_dir(dir, std::string(input)));
  if (project.empty()) return paths;
  for (const std::string& path : catchment_input_paths(dir, project))
    paths.push_back(path);
  paths.push_back(in_dir(dir, model_file_name(project, ModelFile::river_flux_1)));
  if (netcdf) {
    for (const std::string& path : netcdf_input_paths(dir, project))
      paths.push_back(path);
  }
  return paths;
}

// The catchment of the map, the GeoPackage and the NetCDF file. What keeps the map off the page,
// or the river off the map, is a warning; what keeps the GeoPackage or the NetCDF file from
// being made is an error, which names `needed_by`, the option that needs it (empty: none), and
// so is what keeps the mesh of a project named by --project from being mapped.
Status take_catchment(const std::string& dir, const Status& found, const std::string& project,
                      const std::string& needed_by, bool named, Catchment& catchment, Status& read,
                      bool& mapped, std::vector<Warning>& warnings) {
  mapped = false;
  const bool layer = !needed_by.empty();
  read = found.ok() ? read_catchment(dir, project, catchment) : found;
  if (!read.ok()) {
    if (layer)
      return Status::failure(std::string(kProgram) + ": " + needed_by + ": " + read.message());
    if (named) {
      return Status::failure(std::string(kProgram) + ": --project " + project + ": " +
                             read.message());
    }
    warnings.push_back(Warning{"warning: " + read.message() + "; the page has no map"});
    return Status();
  }
  // A node at a coordinate that is no finite number keeps the GeoPackage from being made; it, or
  // nodes too far apart to draw, keep the map off the page.
  if (Status s = check_plan_coordinates(catchment); !s.ok() && layer)
    return Status::failure(std::string(kProgram) + ": " + needed_by + ": " + s.message());
  if (Status s = check_map_drawable(catchment); !s.ok()) {
    warnings.push_back(Warning{"warning: " + s.message() + "; the page has no map"});
  } else {
    mapped = true;
  }
  if (!catchment.river.ok()) {
    if (layer)
      return Status::failure(std::string(kProgram) + ": " + needed_by + ": " +
                             catchment.river.message());
    if (mapped) {
      warnings.push_back(
          Warning{"warning: " + catchment.river.message() + "; the map shows no river network"});
    }
  } else if (!catchment.outlet.ok() && mapped) {
    warnings.push_back(
        Warning{"warning: " + catchment.outlet.message() + "; the map marks no outlet"});
  }
  return Status();
}

// Each segment's time-mean discharge over the report's steps, when river flux file 1 holds them:
// the widths of the map's river and an attribute of the GeoPackage. Without it the map's widths
// follow the stream order and the river layer has no discharge, which only the GeoPackage warns
// of.
void read_river_discharge(const std::string& dir, std::size_t steps, bool layer,
                          Catchment& catchment, std::vector<Warning>& warnings) {
  const std::string name = model_file_name(catchment.project, ModelFile::river_flux_1);
  catchment.discharge_read = read_discharge_means(in_dir(dir, name), name, catchment.DS.Riv.size(),
                                                  steps, catchment.discharge);
  if (catchment.discharge_read.ok()) return;
  catchment.discharge.clear();
  if (layer) {
    warnings.push_back(Warning{"warning: " + catchment.discharge_read.message() +
                               "; the river layer has no discharge"});
  }
}

// Log-NSE is undefined when a flow lies at or below −ε: the warning names how many pairs do.
std::optional<Warning> log_offset_warning(const ScoredPairs& pairs, const FitMetrics& metrics) {
  const std::size_t below = count_below_log_offset(pairs.sim, pairs.obs);
  if (below == 0) return std::nullopt;
  return Warning{"warning: log_nse: " + std::to_string(below) + " of the " +
                 std::to_string(pairs.sim.size()) +
                 " scored pairs have a flow at or below -epsilon = -" +
                 real_text(metric_value(metrics, "log_nse_epsilon")) +
                 " m3/day, where the log is undefined; log_nse is nan"};
}

// The scored window and what was scored in it: pairs of steps, or of period means.
std::string window_line(const std::vector<StepRecord>& steps, const WindowScore& score,
                        ScorePeriod score_at) {
  const ScoredPairs& pairs = score.pairs;
  const FitMetrics& metrics = score.metrics;
  if (pairs.window_steps == 0) return "scored window: no step\n";
  std::string line = "scored window: steps " + std::to_string(pairs.first_step + 1) + " to " +
                     std::to_string(pairs.last_step + 1) + " (" +
                     day_text(steps[pairs.first_step].stamp) + " to " +
                     day_text(steps[pairs.last_step].stamp) + "), ";
  if (score_at == ScorePeriod::step) {
    return line + std::to_string(metrics.n_pairs) + " pairs, " + std::to_string(metrics.n_missing) +
           " missing observations\n";
  }
  const std::string period(period_name(score_at));
  return line + "as " + period + " means: " + std::to_string(metrics.n_pairs) + " pairs, " +
         std::to_string(pairs.n_short) + " " + period + (pairs.n_short == 1 ? "" : "s") +
         " with too few steps, " + std::to_string(metrics.n_missing) +
         " without enough observations\n";
}

void console_report(const ReportRun& run, std::string& out) {
  const std::vector<StepRecord>& steps = run.inputs.steps;
  const FitMetrics& metrics = run.score.metrics;
  if (steps.empty()) {
    out += "0 output steps\n";
  } else {
    out += std::to_string(steps.size()) + " output steps, " + stamp_text(steps.front().stamp) +
           " to " + stamp_text(steps.back().stamp) + "\n";
  }
  if (run.outlet_source.dated || run.inputs.obs.unit.factor != 1.0)
    out += "observations: " + source_text(run.outlet_source, run.inputs.obs.unit) + "\n";
  if (!run.inputs.obs.given) {
    out += "no observations were given (no obs file): nothing scored\n";
  } else {
    out += window_line(steps, run.score, run.options.score_at);
  }
  char line[160];
  std::snprintf(line, sizeof line, "%-18s %16s  %s\n", "metric", "value", "unit");
  out += line;
  for (const MetricValue& row : metrics.values) {
    std::snprintf(line, sizeof line, "%-18s %16s  %s\n", std::string(row.metric->name).c_str(),
                  real_text(row.value).c_str(), std::string(row.metric->unit).c_str());
    out += line;
  }
  out += "report page: " + absolute_text(run.outputs.page.path) + "\n";
  out += "metrics: " + absolute_text(run.outputs.metrics.path) + "\n";
  out += "water years: " + absolute_text(run.outputs.water_years.path) + "\n";
  if (!run.gauges.empty()) {
    for (const GaugeScore& g : run.gauges) {
      out += "gauge at segment " + std::to_string(g.segment) + ": " +
             source_text(g.source, g.obs.unit) + "\n  " +
             window_line(steps, g.score, run.options.score_at) + "  nse " +
             real_text(metric_value(g.score.metrics, "nse")) + ", kge " +
             real_text(metric_value(g.score.metrics, "kge")) + ", pbias " +
             real_text(metric_value(g.score.metrics, "pbias")) + "\n";
    }
    out += "gauge metrics: " + absolute_text(run.outputs.gauge_metrics.path) + "\n";
    out += "gauge water years: " + absolute_text(run.outputs.gauge_water_years.path) + "\n";
  }
  if (run.layer) out += "geopackage: " + absolute_text(run.outputs.gpkg.path) + "\n";
  if (run.netcdf) out += "netcdf: " + absolute_text(run.outputs.netcdf.path) + "\n";
}

// How long a model directory that a post-processing run rewrites is waited for.
std::chrono::milliseconds wait_of(const ReportOptions& options) {
  return std::chrono::milliseconds(
      static_cast<std::chrono::milliseconds::rep>(options.wait_seconds * 1000.0 + 0.5));
}

// Phase 1: where the outputs go. The GeoPackage writer is loaded when a GeoPackage is asked for,
// the model directory is taken for the report, the project is looked for, and every output is
// checked against what lies in its place and against the files the report reads.
Status place_outputs(ReportRun& run) {
  run.layer = !run.options.gpkg.empty();
  run.netcdf = !run.options.netcdf.empty();
  if (run.layer) {
    if (Status s = check_geopackage(run.options.crs); !s.ok()) return s;
  }
  if (run.netcdf) {
    if (Status s = check_netcdf(run.options.crs); !s.ok()) return s;
  }
  if (Status s = run.model_dir.take_to_read(run.dir, wait_of(run.options)); !s.ok()) return s;
  run.found = find_project(run.dir, run.options.project, run.project);
  if (!run.found.ok() && (run.layer || run.netcdf))
    return Status::failure(std::string(kProgram) + (run.layer ? ": --gpkg: " : ": --netcdf: ") +
                           run.found.message());
  run.input_paths =
      report_input_paths(run.dir, run.found.ok() ? run.project : std::string(), run.netcdf);
  for (std::string& path :
       gauge_input_paths(run.dir, run.options, run.found.ok() ? run.project : std::string()))
    run.input_paths.push_back(std::move(path));
  run.outputs = report_outputs(run.dir, run.options);
  return check_report_outputs(listed(run.outputs), run.input_paths);
}

// Phase 2: the report files, and what the obs file says of itself.
Status read_inputs(ReportRun& run) {
  if (Status s = read_report_inputs(run.dir, run.inputs); !s.ok()) return s;
  // A dated table given with --obs takes the obs file's place: what the obs file says of itself
  // does not matter then.
  if (!run.options.obs.empty()) return Status();
  const Observations& obs = run.inputs.obs;
  if (std::optional<Warning> warning = obs_word_warning(obs)) run.warnings.push_back(*warning);
  if (std::optional<Warning> warning = obs_mismatch_warning(run.inputs.steps, obs))
    run.warnings.push_back(*warning);
  return Status();
}

// Why the report scores nothing where it should score: a window that holds none of the run's
// steps, or, with observations, one without a pair to score. Empty when there is no such reason
// (a run of no steps, or one without observations, which has no fit to show).
std::string nothing_scored_reason(const ReportRun& run) {
  const ScoredPairs& pairs = run.score.pairs;
  const std::vector<StepRecord>& steps = run.inputs.steps;
  if (steps.empty()) return "";
  const std::string window = "the scored window (" + window_text(run.options) + ")";
  if (pairs.window_steps == 0) {
    return "no output step lies in " + window + ": the run has " +
           plural(steps.size(), "output step") + ", " + stamp_text(steps.front().stamp) + " to " +
           stamp_text(steps.back().stamp);
  }
  if (!run.inputs.obs.given || !pairs.sim.empty()) return "";
  const std::string holds = window + ", steps " + std::to_string(pairs.first_step + 1) + " to " +
                            std::to_string(pairs.last_step + 1) + ",";
  if (run.options.score_at != ScorePeriod::step) {
    const std::string period(period_name(run.options.score_at));
    return "nothing to score: " + holds + " holds no " + period +
           " complete enough in steps and observations (90 % of its length each)";
  }
  if (pairs.n_bad_sim == 0) return "nothing to score: " + holds + " holds no observation";
  return "nothing to score: " + holds +
         " has no simulated discharge that is a number where there is an observation";
}

// Phase 5: the fit over the scored window, and the steps that kept out of it. A window without
// a step to score is an error: every figure of the fit would be undefined.
Status score_report(ReportRun& run) {
  run.settings =
      ScoreSettings{score_window(run.options), run.options.score_at, run.options.water_year_start};
  std::vector<double> sim(run.inputs.steps.size());
  for (std::size_t i = 0; i < sim.size(); ++i)
    sim[i] = run.inputs.steps[i].chosen_outlet;
  run.score = score_series(run.inputs.steps, sim, run.inputs.obs, run.settings);
  const ScoredPairs& pairs = run.score.pairs;
  if (const std::string reason = nothing_scored_reason(run); !reason.empty())
    return Status::failure(std::string(kProgram) + ": " + reason);
  if (std::optional<Warning> warning =
          unit_warning(pairs, run.inputs.obs.unit, run.outlet_source.file))
    run.warnings.push_back(*warning);
  if (pairs.n_bad_sim > 0) {
    run.warnings.push_back(
        Warning{"warning: discharge.txt: " + std::to_string(pairs.n_bad_sim) +
                " steps of the scored window have a simulated discharge that is not a number; they "
                "are not scored"});
  }
  return Status();
}

// Phase 3: the catchment for the map, and the GeoPackage when one is asked for; the NetCDF file,
// when one is asked for, is written with the other outputs (it is too large to be held).
Status map_catchment(ReportRun& run) {
  const std::string needed_by = run.layer ? "--gpkg" : run.netcdf ? "--netcdf" : "";
  if (Status s =
          take_catchment(run.dir, run.found, run.project, needed_by, !run.options.project.empty(),
                         run.catchment, run.catchment_read, run.mapped, run.catchment_warnings);
      !s.ok())
    return s;
  if ((run.mapped || run.layer) && run.catchment.river.ok())
    read_river_discharge(run.dir, run.inputs.steps.size(), run.layer, run.catchment,
                         run.catchment_warnings);
  if (run.netcdf) {
    run.outputs.netcdf.write_file = [&run](const std::string& path) {
      const NetcdfRun netcdf{run.dir, &run.catchment, &run.inputs, run.options.crs,
                             thread_setting().threads};
      return write_netcdf(netcdf, path, run.outputs.netcdf.path);
    };
  }
  if (!run.layer) return Status();
  return make_geopackage(run.catchment, run.options.crs, run.outputs.gpkg.content);
}

// Phase 7: the page and the tables.
void make_contents(ReportRun& run) {
  const ScoredPairs& pairs = run.score.pairs;
  const FitMetrics& metrics = run.score.metrics;
  PageFacts facts;
  if (std::optional<Warning> warning = log_offset_warning(pairs, metrics)) {
    run.warnings.push_back(*warning);
    facts.fit_warnings.push_back(warning->text.substr(std::string("warning: ").size()));
  }
  facts.model_name = model_name(run.dir);
  facts.window_text = window_text(run.options);
  facts.step_days = run.score.step_days;
  facts.water_year_start = run.options.water_year_start;
  facts.water_years =
      water_years(run.inputs.steps, pairs, run.score.step_days, run.options.water_year_start);
  facts.catchment = run.mapped ? &run.catchment : nullptr;
  facts.score_at = run.options.score_at;
  facts.depth_note = run.depth_note;
  if (run.outlet_source.dated || run.inputs.obs.unit.factor != 1.0)
    facts.observations_text = source_text(run.outlet_source, run.inputs.obs.unit);
  facts.obs_file = run.outlet_source.file;
  if (!run.gauges.empty()) facts.gauges = &run.gauges;
  facts.provenance = run.options.provenance;
  facts.provenance.directory = directory_text(run.dir);
  run.outputs.page.content = render_report_page(run.inputs, pairs, metrics, facts);
  run.outputs.metrics.content = metrics_csv(metrics);
  run.outputs.water_years.content = water_years_csv(facts.water_years);
  if (!run.gauges.empty()) {
    run.outputs.gauge_metrics.content = gauge_metrics_csv(run.gauges);
    run.outputs.gauge_water_years.content = gauge_water_years_csv(run.gauges);
  }
}

}  // namespace

ReportOutcome run_report(const ReportOptions& options, const std::string& dir) {
  ReportOutcome outcome;
  // An interrupted report removes the temporary files of its outputs.
  InterruptWatch watch;
  if (!watch.status().ok()) {
    outcome.status = Status::failure(std::string(kProgram) + ": " + watch.status().message());
    return outcome;
  }
  ReportRun run{options, dir, outcome.warnings};
  Status status = place_outputs(run);
  if (status.ok()) status = read_inputs(run);
  if (status.ok()) status = map_catchment(run);
  // Phase 4: the basin's area for the depths, the observations as the options name them, and the
  // gauges.
  if (status.ok()) {
    const BasinFacts basin = basin_facts(run.found, run.project, run.catchment_read, run.catchment);
    run.depth_note = take_outlet_depths(basin, run.inputs);
    status = take_gauges(run.dir, run.options, basin, run.inputs, run.outlet_source, run.gauges);
  }
  if (status.ok()) status = score_report(run);
  if (status.ok()) {
    for (Warning& warning : run.catchment_warnings)
      run.warnings.push_back(std::move(warning));
  }
  if (status.ok()) {
    // Phase 6: the gauges' fit.
    score_gauges(run.inputs, run.settings, run.gauges, run.warnings);
    make_contents(run);
    // Phase 8: every output put in place together.
    status = write_report_outputs(listed(run.outputs), run.input_paths, watch, &run.model_dir);
  }
  if (status.ok()) console_report(run, outcome.out);
  outcome.status = status;
  return outcome;
}

}  // namespace basinpost::report
