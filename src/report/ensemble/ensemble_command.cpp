#include "report/ensemble/ensemble_command.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>

#include "platform/threads.hpp"
#include "report/command_line/provenance.hpp"
#include "report/ensemble/ensemble_analysis.hpp"
#include "report/ensemble/ensemble_page.hpp"
#include "report/ensemble/ensemble_parameters.hpp"
#include "report/ensemble/ensemble_summary.hpp"
#include "report/ensemble/ensemble_tables.hpp"
#include "report/ensemble/run_list.hpp"
#include "report/outputs/report_output.hpp"
#include "report/plots/page_parts.hpp"
#include "report/scoring/window_score.hpp"
#include "textio/fixed_format.hpp"
#include "textio/interrupt_watch.hpp"

namespace basinpost::report {

namespace fs = std::filesystem;

namespace {

constexpr const char* kProgram = "basinpost-report";

bool same_path(const std::string& a, const std::string& b) {
  std::error_code e1, e2;
  const fs::path pa = fs::weakly_canonical(fs::absolute(a), e1);
  const fs::path pb = fs::weakly_canonical(fs::absolute(b), e2);
  return !e1 && !e2 && pa == pb;
}

// The input of a run that writing `path` would replace: a file that the run read, or a file of
// an input's name in the run's directory (which a later run would read). Empty when none.
std::string input_at(const std::string& path, const std::vector<EnsembleRun>& runs) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    const FileId id = file_id(info);
    for (const EnsembleRun& run : runs) {
      for (const ReadFile& file : run.read_files) {
        if (file.id == id) return std::string(file.name) + " of run " + run.dir;
      }
    }
  }
  const fs::path target(path);
  const std::string name = target.filename().string();
  for (std::string_view input : kEnsembleInputs) {
    if (name != input) continue;
    const fs::path parent = target.has_parent_path() ? target.parent_path() : fs::path(".");
    if (::stat(parent.c_str(), &info) != 0) break;
    const FileId id = file_id(info);
    for (const EnsembleRun& run : runs) {
      if (run.dir_id == id) return name + " of run " + run.dir;
    }
  }
  return "";
}

// The outputs of an ensemble, by name: where each goes and, once it is made, what it holds.
struct EnsembleOutputs {
  ReportOutput table;         // ensemble.csv
  ReportOutput band;          // ensemble-band.csv
  ReportOutput parameters;    // ensemble-parameters.csv
  ReportOutput correlations;  // ensemble-correlations.csv
  ReportOutput summary;       // ensemble-summary.csv
  ReportOutput page;          // ensemble.html, or -o
};

// The page's name: ensemble.html, or -o.
std::string page_name(const ReportOptions& options) {
  return options.page_given ? options.page : kEnsemblePage;
}

// One output: what it is, for a refusal, what recognises a file of an earlier ensemble in its
// place, how the console names it, and the suffix that names it after the page (none for the
// page itself).
struct EnsembleOutputRow {
  ReportOutput EnsembleOutputs::*output;
  const char* kind;
  Recogniser ours;
  const char* console;
  const char* suffix;
};

// Every output, in the order in which they are put in place, the page last, as a single report
// puts its outputs. None replaces a file that the command did not write, nor a file a run reads.
constexpr EnsembleOutputRow kEnsembleOutputRows[] = {
    {&EnsembleOutputs::table, "an ensemble table", is_ensemble_table, "ensemble table", ".csv"},
    {&EnsembleOutputs::band, "a table of prediction bounds", is_band_table, "prediction bounds",
     "-band.csv"},
    {&EnsembleOutputs::parameters, "a table of parameters", is_parameters_table, "parameters",
     "-parameters.csv"},
    {&EnsembleOutputs::correlations, "a table of correlations", is_correlations_table,
     "correlations", "-correlations.csv"},
    {&EnsembleOutputs::summary, "an ensemble summary", is_summary_table, "summary", "-summary.csv"},
    {&EnsembleOutputs::page, "a report page", is_report_page, "ensemble page", nullptr},
};

EnsembleOutputs ensemble_outputs(const std::string& dir, const ReportOptions& options) {
  EnsembleOutputs outputs;
  const std::string page = in_dir(dir, page_name(options));
  for (const EnsembleOutputRow& row : kEnsembleOutputRows) {
    ReportOutput& output = outputs.*row.output;
    output.kind = row.kind;
    output.ours = row.ours;
    if (row.suffix == nullptr) {
      output.path = page;
      output.label = options.page_given ? "-o " + page_name(options) : page_name(options);
    } else {
      output.path = named_after_page(page, row.suffix);
      output.label = fs::path(output.path).filename().string();
    }
  }
  return outputs;
}

// The outputs in the order of kEnsembleOutputRows.
std::vector<const ReportOutput*> listed(const EnsembleOutputs& outputs) {
  std::vector<const ReportOutput*> list;
  for (const EnsembleOutputRow& row : kEnsembleOutputRows)
    list.push_back(&(outputs.*row.output));
  return list;
}

// One ensemble, phase by phase: its runs, what they share, how they rank and what they say.
struct Ensemble {
  Ensemble(const ReportOptions& options, const std::string& dir, std::vector<Warning>& warnings)
      : options(options), dir(dir), warnings(warnings) {}

  const ReportOptions& options;
  const std::string& dir;
  std::vector<Warning>& warnings;
  std::vector<const FitMetric*> objectives;  // the first ranks the runs
  EnsembleOutputs outputs;
  ScoreWindow window;
  RunReading reading;
  unsigned threads = 1;
  std::vector<std::string> parameter_names;
  SampledParameters sampled;  // with --parameters
  std::vector<EnsembleRun> runs;
  std::size_t reference = 0;  // the first run of the shape that the ensemble keeps
  EnsembleFrame frame;
  std::vector<EnsembleRanking> rankings;  // one per objective
  EnsembleAnalysis analysis;

  EnsembleFigures figures() const {
    return EnsembleFigures{parameter_names, runs, frame, rankings, analysis};
  }
};

// A warning of the reference run's obs file, which every run in the ensemble shares, said of
// them all.
Warning shared_warning(const Warning& warning, const std::string& like) {
  const std::string prefix = "warning: ";
  std::string text = warning.text;
  text.insert(prefix.size(), "the runs like " + like + ": ");
  return Warning{text};
}

// Why no run could be scored, when every run that fits was read but none has a scored pair.
std::string nothing_scored_reason(const EnsembleFrame& frame, const ReportOptions& options) {
  if (!frame.obs.given) return "the runs have no obs file";
  if (frame.perfect.window_steps == 0)
    return "no output step lies in the scored window (" + window_text(options) + ")";
  if (frame.perfect.sim.empty()) return "the scored window holds no observation";
  return "no run has a simulated discharge that is a number at an observed step";
}

void console_report(const Ensemble& e, std::string& out) {
  const std::vector<EnsembleRun>& runs = e.runs;
  const EnsembleFrame& frame = e.frame;
  const EnsembleRanking& ranking = e.rankings.front();
  out += std::to_string(runs.size()) + " runs: " + std::to_string(ranking.scored.size()) +
         " scored, " + std::to_string(count_left_out(runs)) + " left out\n";
  out += std::to_string(frame.steps.size()) + " output steps, " +
         stamp_text(frame.steps.front().stamp) + " to " + stamp_text(frame.steps.back().stamp) +
         "\n";
  const ScoredPairs& w = frame.perfect;
  out += "scored window: steps " + std::to_string(w.first_step + 1) + " to " +
         std::to_string(w.last_step + 1) + " (" + day_text(frame.steps[w.first_step].stamp) +
         " to " + day_text(frame.steps[w.last_step].stamp) + "), " + std::to_string(w.sim.size()) +
         " observed steps, " + std::to_string(w.n_missing) + " missing observations\n";
  for (const EnsembleRanking& r : e.rankings) {
    const std::string objective(r.objective->name);
    out += "objective " + objective + ": ideal " + real_text(r.ideal);
    if (r.ranked.empty()) {
      out += ", no run has a finite " + objective + "\n";
    } else {
      out += ", best run " + runs[r.ranked.front()].dir + " with " +
             real_text(r.value[r.ranked.front()]) + "\n";
    }
  }
  const std::string objective(ranking.objective->name);
  out += "behavioural runs: " + std::to_string(ranking.behavioural_count) + " of " +
         std::to_string(ranking.ranked.size()) + " ranked";
  if (ranking.has_threshold) {
    out += " (" + objective + " within " + real_text(ranking.reach) + " of " +
           real_text(ranking.ideal) + ")";
  }
  out += "\n";
  if (e.rankings.size() > 1) {
    out += "pareto front: " + plural(e.analysis.pareto_count, "run") + " (";
    for (std::size_t o = 0; o < e.rankings.size(); ++o)
      out += std::string(o == 0 ? "" : ", ") + std::string(e.rankings[o].objective->name);
    out += ")\n";
  }
  const BandFit& fit = e.analysis.fit;
  out += "prediction bounds: P-factor " + real_text(fit.p_factor) + " (" +
         std::to_string(fit.inside) + " of " + std::to_string(fit.steps) +
         " observations inside), R-factor " + real_text(fit.r_factor) + "\n";
  for (const EnsembleOutputRow& row : kEnsembleOutputRows) {
    const ReportOutput& output = e.outputs.*row.output;
    if (row.suffix == nullptr)
      out += std::string(row.console) + ": " + absolute_text(output.path) + "\n";
  }
  for (const EnsembleOutputRow& row : kEnsembleOutputRows) {
    const ReportOutput& output = e.outputs.*row.output;
    if (row.suffix != nullptr)
      out += std::string(row.console) + ": " + absolute_text(output.path) + "\n";
  }
}

// Phase 1: the thread setting, the objectives, and where the outputs go.
Status place_outputs(Ensemble& e) {
  const ThreadSetting setting = thread_setting();
  if (!setting.problem.empty())
    return Status::failure(std::string(kProgram) + ": " + setting.problem);
  e.threads = setting.threads > 0 ? setting.threads : available_cores();
  const std::vector<std::string> names =
      e.options.objectives.empty() ? std::vector<std::string>{"kge"} : e.options.objectives;
  for (const std::string& name : names) {
    const FitMetric* metric = find_metric(name);
    if (metric == nullptr) {
      return Status::failure(std::string(kProgram) + ": --objective: \"" + name +
                             "\" is not a metric");
    }
    e.objectives.push_back(metric);
  }
  e.outputs = ensemble_outputs(e.dir, e.options);
  for (const ReportOutput* output : listed(e.outputs)) {
    if (output != &e.outputs.page && same_path(e.outputs.page.path, output->path))
      return Status::failure(std::string(kProgram) + ": " + e.outputs.page.label +
                             " would overwrite " + output->label);
  }
  return Status();
}

// Phase 2: the run directories, each once, and the parameters the sampler gave them.
Status list_ensemble(Ensemble& e) {
  std::vector<RunEntry> entries;
  if (Status s = list_runs(e.options, e.dir, entries); !s.ok()) return s;
  drop_repeated_runs(entries, e.warnings);
  e.runs.resize(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    e.runs[i].dir = std::move(entries[i].dir);
    e.runs[i].path = std::move(entries[i].path);
  }
  e.reading.calibration = e.options.parameters.empty();
  e.reading.wait = std::chrono::milliseconds(
      static_cast<std::chrono::milliseconds::rep>(e.options.wait_seconds * 1000.0 + 0.5));
  if (e.reading.calibration) {
    for (const CalibrationLabel& label : kCalibrationLabels)
      e.parameter_names.emplace_back(label.label);
    return Status();
  }
  Status s = read_sampled_parameters(in_dir(e.dir, e.options.parameters),
                                     "--parameters " + e.options.parameters,
                                     ensemble_table_columns(), e.sampled);
  if (!s.ok()) return Status::failure(std::string(kProgram) + ": " + s.message());
  e.sampled.label = e.options.parameters;
  e.parameter_names = e.sampled.names;
  return Status();
}

// Phase 3: every run read and scored, its parameters joined, and the runs that do not fit the
// others left out, each named in a warning.
Status read_runs(Ensemble& e) {
  e.window = score_window(e.options);
  read_ensemble(e.runs, e.window, e.reading, e.threads);
  if (!e.reading.calibration) join_sampled_parameters(e.sampled, e.runs, e.warnings);
  e.reference = fit_runs_together(e.runs);
  for (const EnsembleRun& run : e.runs) {
    if (!run.problem.ok()) {
      e.warnings.push_back(
          Warning{"warning: run " + run.dir + " is left out: " + run.problem.message()});
    } else if (run.n_bad_sim > 0) {
      e.warnings.push_back(Warning{"warning: run " + run.dir +
                                   ": discharge.txt: " + std::to_string(run.n_bad_sim) +
                                   " steps of the scored window have a simulated discharge that "
                                   "is not a number; they are not scored"});
    }
  }
  if (e.reference == e.runs.size()) {
    return Status::failure(std::string(kProgram) + ": no run could be scored: none of the " +
                           std::to_string(e.runs.size()) + " run directories could be read");
  }
  return Status();
}

// Phase 4: the steps and observations that the runs share, with what the obs file says of
// itself.
Status read_shared_frame(Ensemble& e) {
  // From the first run of the ensemble's shape that can still be read as it was scored.
  Status read = Status::failure("no run");
  for (std::size_t i = e.reference; i < e.runs.size() && !read.ok(); ++i) {
    if (i != e.reference &&
        !(e.runs[i].problem.ok() && same_shape(e.runs[i].shape, e.runs[e.reference].shape)))
      continue;
    read = read_frame(e.runs, i, e.window, e.reading, e.frame);
    if (i == e.reference && !read.ok()) e.warnings.push_back(Warning{"warning: " + read.message()});
  }
  if (!read.ok()) return Status::failure(std::string(kProgram) + ": " + read.message());
  const std::string& like = e.runs[e.reference].dir;
  for (const std::optional<Warning>& warning :
       {obs_word_warning(e.frame.obs), obs_mismatch_warning(e.frame.steps, e.frame.obs)}) {
    if (warning) e.warnings.push_back(shared_warning(*warning, like));
  }
  return Status();
}

// Phase 5: the runs ranked by each objective, the first with the threshold; fails when none has
// a scored pair.
Status rank(Ensemble& e) {
  for (std::size_t o = 0; o < e.objectives.size(); ++o) {
    const FitMetric& metric = *e.objectives[o];
    const bool first = o == 0;
    e.rankings.push_back(rank_runs(e.runs, metric, ideal_objective(e.frame, metric),
                                   first && e.options.has_behavioural, e.options.behavioural));
  }
  if (e.rankings.front().scored.empty()) {
    return Status::failure(std::string(kProgram) + ": no run could be scored: " +
                           nothing_scored_reason(e.frame, e.options));
  }
  return Status();
}

// Phase 6: no output is a file that a run read, the page looked at first.
Status check_outputs_against_runs(const Ensemble& e) {
  std::vector<const ReportOutput*> outputs = listed(e.outputs);
  std::rotate(outputs.rbegin(), outputs.rbegin() + 1, outputs.rend());
  for (const ReportOutput* output : outputs) {
    const std::string input = input_at(output->path, e.runs);
    if (!input.empty()) {
      return Status::failure(
          std::string(kProgram) + ": " +
          (output == &e.outputs.page ? "-o " + page_name(e.options) : output->path) +
          " would overwrite " + input);
    }
  }
  return Status();
}

// The files that the command reads, which no output may replace: the runs' files, the list of
// runs and the table of parameters.
std::vector<std::string> input_paths(const Ensemble& e) {
  std::vector<std::string> inputs;
  for (const EnsembleRun& run : e.runs) {
    for (std::string_view input : kEnsembleInputs)
      inputs.push_back((fs::path(run.path) / input).string());
  }
  for (const std::string& file : {e.options.runs_file, e.options.parameters}) {
    if (!file.empty()) inputs.push_back(in_dir(e.dir, file));
  }
  return inputs;
}

// Phase 7: the analysis, the page and the tables made, and all put in place together.
Status write_outputs(Ensemble& e, InterruptWatch& watch) {
  e.analysis = analyse_ensemble(e.runs, e.parameter_names.size(), e.frame, e.rankings, e.threads);
  const EnsembleFigures figures = e.figures();
  EnsemblePageFacts facts;
  facts.window_text = window_text(e.options);
  facts.provenance = e.options.provenance;
  facts.provenance.directory = directory_text(e.dir);
  facts.parameter_source =
      e.reading.calibration ? std::string("calib.txt") : "--parameters " + e.options.parameters;
  for (const EnsembleOutputRow& row : kEnsembleOutputRows) {
    if (row.suffix != nullptr) facts.tables.push_back((e.outputs.*row.output).label);
  }
  e.outputs.page.content = render_ensemble_page(figures, facts);
  e.outputs.table.content = ensemble_csv(figures);
  e.outputs.band.content = band_csv(figures);
  e.outputs.parameters.content = parameters_csv(figures);
  e.outputs.correlations.content = correlations_csv(figures);
  e.outputs.summary.content = summary_csv(figures);
  return write_report_outputs(listed(e.outputs), input_paths(e), watch, nullptr);
}

}  // namespace

ReportOutcome run_ensemble(const ReportOptions& options, const std::string& dir) {
  ReportOutcome outcome;
  // An interrupted command removes the temporary files of its outputs; the watch comes before
  // the threads that read the runs.
  InterruptWatch watch;
  if (!watch.status().ok()) {
    outcome.status = Status::failure(std::string(kProgram) + ": " + watch.status().message());
    return outcome;
  }
  Ensemble e{options, dir, outcome.warnings};
  Status status = place_outputs(e);
  if (status.ok()) status = list_ensemble(e);
  if (status.ok()) status = read_runs(e);
  if (status.ok()) status = read_shared_frame(e);
  if (status.ok()) status = rank(e);
  if (status.ok()) status = check_outputs_against_runs(e);
  if (status.ok()) status = write_outputs(e, watch);
  if (status.ok()) console_report(e, outcome.out);
  outcome.status = status;
  return outcome;
}

}  // namespace basinpost::report
