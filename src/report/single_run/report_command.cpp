#include "report/single_run/report_command.hpp"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>

#include "model/date_stamp.hpp"
#include "model/model_files.hpp"
#include "report/inputs/catchment.hpp"
#include "report/inputs/report_inputs.hpp"
#include "report/maps/geopackage.hpp"
#include "report/outputs/report_output.hpp"
#include "report/page/report_page.hpp"
#include "report/scoring/water_years.hpp"
#include "report/scoring/window_score.hpp"
#include "textio/fixed_format.hpp"
#include "textio/interrupt_watch.hpp"
#include "textio/output_set.hpp"

namespace basinpost::report {

namespace fs = std::filesystem;

namespace {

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
    if (it->path().extension() == ".mesh") projects.push_back(it->path().stem().string());
  }
  if (projects.size() == 1) return projects.front() + " in " + name;
  return name;
}

// The files the report reads: the report files and obs, and with a project the files of its
// catchment and, for a GeoPackage, river flux file 1.
std::vector<std::string> report_input_paths(const std::string& dir, const std::string& project,
                                            bool layer) {
  std::vector<std::string> paths;
  for (std::string_view input : kInputNames)
    paths.push_back(in_dir(dir, std::string(input)));
  if (project.empty()) return paths;
  for (const std::string& path : catchment_input_paths(dir, project))
    paths.push_back(path);
  if (layer) paths.push_back(in_dir(dir, model_file_name(project, ModelFile::river_flux_1)));
  return paths;
}

// The outputs, the page last: the GeoPackage when asked for, the metrics, the water years, the
// page.
std::vector<ReportOutput> report_outputs(const std::string& dir, const ReportOptions& options) {
  const std::string page = in_dir(dir, options.page);
  const std::string page_label =
      options.page == "report.html" ? options.page : "-o " + options.page;
  std::vector<ReportOutput> outputs;
  if (!options.gpkg.empty()) {
    outputs.push_back(ReportOutput{in_dir(dir, options.gpkg), "--gpkg " + options.gpkg,
                                   "a GeoPackage", is_geopackage, ""});
  }
  const std::string metrics = metrics_path_for(page);
  outputs.push_back(ReportOutput{metrics, fs::path(metrics).filename().string(), "a metrics table",
                                 is_metrics_table, ""});
  const std::string years = water_years_path_for(page);
  outputs.push_back(ReportOutput{years, fs::path(years).filename().string(),
                                 "a table of water years", is_water_years_table, ""});
  outputs.push_back(ReportOutput{page, page_label, "a report page", is_report_page, ""});
  return outputs;
}

// The catchment of the map and the GeoPackage. What keeps the map off the page, or the river off
// the map, is a warning; what keeps the GeoPackage from being made is an error.
Status take_catchment(const std::string& dir, const Status& found, const std::string& project,
                      bool layer, Catchment& catchment, bool& mapped,
                      std::vector<Warning>& warnings) {
  mapped = false;
  const Status read = found.ok() ? read_catchment(dir, project, catchment) : found;
  if (!read.ok()) {
    if (layer) return Status::failure(std::string(kProgram) + ": --gpkg: " + read.message());
    warnings.push_back(Warning{"warning: " + read.message() + "; the page has no map"});
    return Status();
  }
  mapped = true;
  if (!catchment.river.ok()) {
    if (layer)
      return Status::failure(std::string(kProgram) + ": --gpkg: " + catchment.river.message());
    warnings.push_back(
        Warning{"warning: " + catchment.river.message() + "; the map shows no river network"});
  } else if (!catchment.outlet.ok()) {
    warnings.push_back(
        Warning{"warning: " + catchment.outlet.message() + "; the map marks no outlet"});
  }
  return Status();
}

// The GeoPackage of the catchment, with each segment's time-mean discharge over the report's
// steps when river flux file 1 holds them (without it, the river layer has no discharge).
Status geopackage_bytes(const std::string& dir, const Catchment& catchment, std::size_t steps,
                        int epsg, std::string& bytes, std::vector<Warning>& warnings) {
  const std::string name = model_file_name(catchment.project, ModelFile::river_flux_1);
  std::vector<double> means;
  const Status read =
      read_discharge_means(in_dir(dir, name), name, catchment.DS.Riv.size(), steps, means);
  if (!read.ok()) {
    warnings.push_back(
        Warning{"warning: " + read.message() + "; the river layer has no discharge"});
    means.clear();
  }
  return make_geopackage(catchment, means, epsg, bytes);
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

void console_report(const ReportInputs& in, const ScoredPairs& pairs, const FitMetrics& metrics,
                    const std::string& page_path, const std::string& metrics_path,
                    const std::string& water_years_path, std::string& out) {
  const std::vector<StepRecord>& steps = in.steps;
  if (steps.empty()) {
    out += "0 output steps\n";
  } else {
    out += std::to_string(steps.size()) + " output steps, " + stamp_text(steps.front().stamp) +
           " to " + stamp_text(steps.back().stamp) + "\n";
  }
  if (!in.obs.given) {
    out += "no observations were given (no obs file): nothing scored\n";
  } else if (pairs.window_steps == 0) {
    out += "scored window: no step\n";
  } else {
    out += "scored window: steps " + std::to_string(pairs.first_step + 1) + " to " +
           std::to_string(pairs.last_step + 1) + " (" + day_text(steps[pairs.first_step].stamp) +
           " to " + day_text(steps[pairs.last_step].stamp) + "), " +
           std::to_string(metrics.n_pairs) + " pairs, " + std::to_string(metrics.n_missing) +
           " missing observations\n";
  }
  char line[160];
  std::snprintf(line, sizeof line, "%-18s %16s  %s\n", "metric", "value", "unit");
  out += line;
  for (const MetricValue& row : metrics.values) {
    std::snprintf(line, sizeof line, "%-18s %16s  %s\n", std::string(row.metric->name).c_str(),
                  real_text(row.value).c_str(), std::string(row.metric->unit).c_str());
    out += line;
  }
  out += "report page: " + absolute_text(page_path) + "\n";
  out += "metrics: " + absolute_text(metrics_path) + "\n";
  out += "water years: " + absolute_text(water_years_path) + "\n";
}

}  // namespace

ReportOutcome run_report(const ReportOptions& options, const std::string& dir) {
  ReportOutcome outcome;
  // An interrupted report removes the temporary files of its outputs.
  InterruptWatch watch;
  const bool layer = !options.gpkg.empty();
  if (layer) {
    outcome.status = check_geopackage(options.crs_epsg);
    if (!outcome.status.ok()) return outcome;
  }
  // The model directory is the report's while it reads it: no post-processing run replaces its
  // files meanwhile, and the page and metrics written there are put in place under this lock.
  OutputDirectory model_dir;
  outcome.status = model_dir.take(dir);
  if (!outcome.status.ok()) return outcome;
  std::string project;
  const Status found = find_project(dir, options.project, project);
  if (!found.ok() && layer) {
    outcome.status = Status::failure(std::string(kProgram) + ": --gpkg: " + found.message());
    return outcome;
  }
  const std::vector<std::string> input_paths =
      report_input_paths(dir, found.ok() ? project : std::string(), layer);
  std::vector<ReportOutput> outputs = report_outputs(dir, options);
  outcome.status = check_report_outputs(outputs, input_paths);
  if (!outcome.status.ok()) return outcome;
  // The last three outputs: the metrics, the water years and the page.
  ReportOutput& page_output = outputs.back();
  ReportOutput& water_years_output = outputs[outputs.size() - 2];
  ReportOutput& metrics_output = outputs[outputs.size() - 3];

  ReportInputs inputs;
  outcome.status = read_report_inputs(dir, inputs);
  if (!outcome.status.ok()) return outcome;
  std::vector<Warning>& warnings = outcome.warnings;
  if (std::optional<Warning> warning = obs_word_warning(inputs.obs)) warnings.push_back(*warning);
  if (std::optional<Warning> warning = obs_mismatch_warning(inputs.steps, inputs.obs))
    warnings.push_back(*warning);

  const WindowScore score = score_in_window(inputs.steps, inputs.obs, score_window(options));
  const ScoredPairs& pairs = score.pairs;
  const double step_days = score.step_days;
  const FitMetrics& metrics = score.metrics;
  if (pairs.window_steps == 0 && !inputs.steps.empty()) {
    warnings.push_back(Warning{"warning: no output step lies in the scored window (" +
                               window_text(options) + "): nothing scored"});
  }
  if (pairs.n_bad_sim > 0) {
    warnings.push_back(
        Warning{"warning: discharge.txt: " + std::to_string(pairs.n_bad_sim) +
                " steps of the scored window have a simulated discharge that is not a number; they "
                "are not scored"});
  }

  Catchment catchment;
  bool mapped = false;
  outcome.status = take_catchment(dir, found, project, layer, catchment, mapped, warnings);
  if (!outcome.status.ok()) return outcome;
  if (layer) {
    outcome.status = geopackage_bytes(dir, catchment, inputs.steps.size(), options.crs_epsg,
                                      outputs.front().content, warnings);
    if (!outcome.status.ok()) return outcome;
  }

  PageFacts facts;
  if (std::optional<Warning> warning = log_offset_warning(pairs, metrics)) {
    warnings.push_back(*warning);
    facts.fit_warnings.push_back(warning->text.substr(std::string("warning: ").size()));
  }
  facts.model_name = model_name(dir);
  facts.window_text = window_text(options);
  facts.step_days = step_days;
  facts.water_year_start = options.water_year_start;
  facts.water_years = water_years(inputs.steps, pairs, step_days, options.water_year_start);
  facts.catchment = mapped ? &catchment : nullptr;
  page_output.content = render_report_page(inputs, pairs, metrics, facts);
  metrics_output.content = metrics_csv(metrics);
  water_years_output.content = water_years_csv(facts.water_years);
  outcome.status = write_report_outputs(outputs, input_paths, watch, &model_dir);
  if (!outcome.status.ok()) return outcome;
  console_report(inputs, pairs, metrics, page_output.path, metrics_output.path,
                 water_years_output.path, outcome.out);
  if (layer) outcome.out += "geopackage: " + absolute_text(outputs.front().path) + "\n";
  return outcome;
}

}  // namespace basinpost::report
