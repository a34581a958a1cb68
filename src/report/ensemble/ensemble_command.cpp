#include "report/ensemble/ensemble_command.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>

#include "report/command_line/provenance.hpp"
#include "report/ensemble/ensemble_page.hpp"
#include "report/ensemble/ensemble_summary.hpp"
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

// An ensemble table: its header line begins with the run column and the first calibration label.
bool is_ensemble_table(std::string_view head) {
  return head.starts_with("run," + std::string(kCalibrationLabels[0].label) + ",");
}

// The outputs of an ensemble, by name: where each goes and, once it is made, what it holds.
struct EnsembleOutputs {
  ReportOutput table;  // ensemble.csv
  ReportOutput page;   // ensemble.html, or -o
};

// The page's name in the current directory: ensemble.html, or -o.
std::string page_name(const ReportOptions& options) {
  return options.page_given ? options.page : kEnsemblePage;
}

// One output: what it is, for a refusal, what recognises a file of an earlier ensemble in its
// place, and where it goes (with its name for messages) by the options.
struct EnsembleOutputRow {
  ReportOutput EnsembleOutputs::*output;
  const char* kind;
  Recogniser ours;
  void (*place)(const std::string& dir, const ReportOptions& options, ReportOutput& output);
};

// Both outputs, in the order in which they are put in place, the page last, as a single report
// puts its outputs. Neither replaces a file that the command did not write, nor a file a run
// reads.
constexpr EnsembleOutputRow kEnsembleOutputRows[] = {
    {&EnsembleOutputs::table, "an ensemble table", is_ensemble_table,
     [](const std::string& dir, const ReportOptions&, ReportOutput& output) {
       output.path = in_dir(dir, kEnsembleTable);
       output.label = kEnsembleTable;
     }},
    {&EnsembleOutputs::page, "a report page", is_report_page,
     [](const std::string& dir, const ReportOptions& options, ReportOutput& output) {
       output.path = in_dir(dir, page_name(options));
       output.label = options.page_given ? "-o " + page_name(options) : page_name(options);
     }},
};

EnsembleOutputs ensemble_outputs(const std::string& dir, const ReportOptions& options) {
  EnsembleOutputs outputs;
  for (const EnsembleOutputRow& row : kEnsembleOutputRows) {
    ReportOutput& output = outputs.*row.output;
    output.kind = row.kind;
    output.ours = row.ours;
    row.place(dir, options, output);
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

// The files that the runs read, which no output may replace.
std::vector<std::string> run_input_paths(const std::vector<EnsembleRun>& runs,
                                         const std::string& dir) {
  std::vector<std::string> inputs;
  for (const EnsembleRun& run : runs) {
    for (std::string_view input : kEnsembleInputs)
      inputs.push_back((fs::path(in_dir(dir, run.dir)) / input).string());
  }
  return inputs;
}

// One ensemble, phase by phase: its runs, what they share and how they rank.
struct Ensemble {
  Ensemble(const ReportOptions& options, const std::string& dir, std::vector<Warning>& warnings)
      : options(options), dir(dir), warnings(warnings) {}

  const ReportOptions& options;
  const std::string& dir;
  std::vector<Warning>& warnings;
  const FitMetric* objective = nullptr;
  EnsembleOutputs outputs;
  ScoreWindow window;
  unsigned threads = 1;
  std::vector<EnsembleRun> runs;
  std::size_t reference = 0;  // the first run of the shape that the ensemble keeps
  EnsembleFrame frame;
  EnsembleRanking ranking;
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
  const EnsembleRanking& ranking = e.ranking;
  std::size_t left_out = 0;
  for (const EnsembleRun& run : runs)
    left_out += run.problem.ok() ? 0 : 1;
  out += std::to_string(runs.size()) + " runs: " + std::to_string(ranking.scored.size()) +
         " scored, " + std::to_string(left_out) + " left out\n";
  out += std::to_string(frame.steps.size()) + " output steps, " +
         stamp_text(frame.steps.front().stamp) + " to " + stamp_text(frame.steps.back().stamp) +
         "\n";
  const ScoredPairs& w = frame.perfect;
  out += "scored window: steps " + std::to_string(w.first_step + 1) + " to " +
         std::to_string(w.last_step + 1) + " (" + day_text(frame.steps[w.first_step].stamp) +
         " to " + day_text(frame.steps[w.last_step].stamp) + "), " + std::to_string(w.sim.size()) +
         " observed steps, " + std::to_string(w.n_missing) + " missing observations\n";
  const std::string objective(ranking.objective->name);
  out += "objective " + objective + ": ideal " + real_text(ranking.ideal);
  if (ranking.ranked.empty()) {
    out += ", no run has a finite " + objective + "\n";
  } else {
    const EnsembleRun& best = runs[ranking.ranked.front()];
    out += ", best run " + best.dir + " with " + real_text(ranking.value[ranking.ranked.front()]) +
           "\n";
  }
  out += "behavioural runs: " + std::to_string(ranking.behavioural_count) + " of " +
         std::to_string(ranking.ranked.size()) + " ranked";
  if (ranking.has_threshold) {
    out += " (" + objective + " within " + real_text(ranking.reach) + " of " +
           real_text(ranking.ideal) + ")";
  }
  out += "\nensemble page: " + absolute_text(e.outputs.page.path) + "\n";
  out += "ensemble table: " + absolute_text(e.outputs.table.path) + "\n";
}

// Phase 1: the objective, and where the outputs go.
Status place_outputs(Ensemble& e) {
  e.objective = find_metric(e.options.objective);
  if (e.objective == nullptr) {
    return Status::failure(std::string(kProgram) + ": --objective: \"" + e.options.objective +
                           "\" is not a metric");
  }
  e.outputs = ensemble_outputs(e.dir, e.options);
  if (same_path(e.outputs.page.path, e.outputs.table.path))
    return Status::failure(std::string(kProgram) + ": " + e.outputs.page.label +
                           " would overwrite " + kEnsembleTable);
  return Status();
}

// Phase 2: every run read and scored, and the runs that do not fit the others left out, each
// named in a warning.
Status read_runs(Ensemble& e) {
  e.window = score_window(e.options);
  e.threads = ensemble_threads();
  e.runs = read_ensemble(e.options.runs, e.dir, e.window, e.threads);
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
    return Status::failure(std::string(kProgram) + ": no run could be scored: none of " + "the " +
                           std::to_string(e.runs.size()) + " run directories could be read");
  }
  return Status();
}

// Phase 3: the steps and observations that the runs share, with what the obs file says of
// itself.
Status read_shared_frame(Ensemble& e) {
  const std::string& like = e.runs[e.reference].dir;
  if (Status s = read_frame(in_dir(e.dir, like), e.runs, e.reference, e.window, e.frame); !s.ok())
    return s;
  for (const std::optional<Warning>& warning :
       {obs_word_warning(e.frame.obs), obs_mismatch_warning(e.frame.steps, e.frame.obs)}) {
    if (warning) e.warnings.push_back(shared_warning(*warning, like));
  }
  return Status();
}

// Phase 4: the runs ranked by the objective; fails when none has a scored pair.
Status rank(Ensemble& e) {
  e.ranking = rank_runs(e.runs, *e.objective, ideal_objective(e.frame, *e.objective),
                        e.options.has_behavioural, e.options.behavioural);
  if (e.ranking.scored.empty()) {
    return Status::failure(std::string(kProgram) + ": no run could be scored: " +
                           nothing_scored_reason(e.frame, e.options));
  }
  return Status();
}

// Phase 5: neither output is a file that a run read, the page looked at first.
Status check_outputs_against_runs(const Ensemble& e) {
  for (const ReportOutput* output : {&e.outputs.page, &e.outputs.table}) {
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

// Phase 6: the page and the table made, and both put in place together.
Status write_outputs(Ensemble& e, InterruptWatch& watch) {
  const EnsembleBand band = behavioural_band(e.runs, e.ranking, e.frame.steps.size(), e.threads);
  EnsemblePageFacts facts{window_text(e.options), e.options.provenance};
  facts.provenance.directory = directory_text(e.dir);
  e.outputs.page.content = render_ensemble_page(e.runs, e.frame, e.ranking, band, facts);
  e.outputs.table.content = ensemble_csv(e.runs);
  return write_report_outputs(listed(e.outputs), run_input_paths(e.runs, e.dir), watch, nullptr);
}
}  // namespace

std::string csv_field(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string field = "\"";
  for (char c : text) {
    if (c == '"') field += '"';
    field += c;
  }
  field += '"';
  return field;
}

std::string ensemble_csv(const std::vector<EnsembleRun>& runs) {
  std::string text = "run";
  for (const CalibrationLabel& label : kCalibrationLabels)
    text.append(",").append(csv_field(label.label));
  // The rows of metrics.csv, under their names there.
  const std::vector<std::string_view> columns = metrics_csv_names();
  for (std::string_view column : columns)
    text.append(",").append(csv_field(column));
  text += ",n_pairs,n_missing,problem\n";
  char number[kRealTextMax];
  for (const EnsembleRun& run : runs) {
    text += csv_field(run.dir);
    for (double value : run.calibration)
      text.append(",").append(number, format_real(number, value));
    for (std::string_view column : columns)
      text.append(",").append(number, format_real(number, metrics_csv_value(run.metrics, column)));
    text.append(",").append(std::to_string(run.n_pairs));
    text.append(",").append(std::to_string(run.n_missing)).append(",");
    if (!run.problem.ok()) text += csv_field(run.problem.message());
    text += '\n';
  }
  return text;
}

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
