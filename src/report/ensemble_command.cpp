/*
 * Scores a set of run directories together and writes one page and one CSV table about them.
 * run_ensemble settles the objective and the two output paths, reads the runs, and takes the steps
 * and observations of one reference run as the frame for the rest. It then ranks the runs, derives
 * the band, and renders the page and the table. A step that fails ends the command with its
 * status, and the outputs are written only after the checks on their paths have passed. The
 * helpers above it guard those paths and word the warnings, failures and console text.
 */
#include "report/ensemble_command.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>

#include "report/ensemble_page.hpp"
#include "report/ensemble_summary.hpp"
#include "report/page_parts.hpp"
#include "report/report_output.hpp"
#include "textio/fixed_format.hpp"
#include "textio/interrupt_watch.hpp"

namespace basinpost::report {

namespace fs = std::filesystem;

namespace {

constexpr const char* kProgram = "basinpost-report";

// Both paths are made absolute and resolved through links and dots, which also works for files
// that do not exist yet: "out/../x.csv" and "x.csv" compare equal when out is a plain directory.
// If either cannot be resolved, the answer is false.
bool same_path(const std::string& a, const std::string& b) {
  std::error_code e1, e2;
  const fs::path pa = fs::weakly_canonical(fs::absolute(a), e1);
  const fs::path pb = fs::weakly_canonical(fs::absolute(b), e2);
  return !e1 && !e2 && pa == pb;
}

// The input of a run that writing `path` would replace: a file that the run read, or a file of
// an input's name in the run's directory (which a later run would read). Empty when none.
std::string input_at(const std::string& path, const std::vector<EnsembleRun>& runs) {
  // First by identity: stat follows links, so a symbolic or hard link to an input is found under
  // whatever name it has.
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    const FileId id = file_id(info);
    for (const EnsembleRun& run : runs) {
      for (std::size_t i = 0; i < std::size(kEnsembleInputs); ++i) {
        if (run.input_ids[i] == id) return std::string(kEnsembleInputs[i]) + " of run " + run.dir;
      }
    }
  }
  // The identity test cannot see a file that does not exist yet, so the target's name and the
  // identity of its folder are compared as well.
  const fs::path target(path);
  const std::string name = target.filename().string();
  for (std::string_view input : kEnsembleInputs) {
    if (name != input) continue;
    // A bare file name has no parent path and lies in the working directory.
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
  // The label is compared unquoted, so this matches the header of ensemble_csv as long as the
  // first label needs no quotes. A change to the first two columns there must be made here too, or
  // tables already written are no longer recognised.
  return head.starts_with("run," + std::string(kCalibrationLabels[0].label) + ",");
}

// Writes ensemble.csv and the page as one set, as a single report writes its outputs: neither
// replaces a file that the command did not write, nor any file a run reads; the page goes last.
Status write_ensemble_outputs(const std::string& page_path, const std::string& page_label,
                              std::string page, const std::string& table_path, std::string table,
                              const std::vector<EnsembleRun>& runs, const std::string& dir,
                              InterruptWatch& watch) {
  // Runs that were left out are listed too, so their files count as inputs like those of the
  // scored runs.
  std::vector<std::string> inputs;
  for (const EnsembleRun& run : runs) {
    for (std::string_view input : kEnsembleInputs)
      inputs.push_back((fs::path(in_dir(dir, run.dir)) / input).string());
  }
  const std::vector<ReportOutput> outputs = {
      {table_path, kEnsembleTable, "an ensemble table", is_ensemble_table, std::move(table)},
      {page_path, page_label, "a report page", is_report_page, std::move(page)}};
  return write_report_outputs(outputs, inputs, watch, nullptr);
}

// A warning of the reference run's obs file, which every run in the ensemble shares, said of
// them all.
Warning shared_warning(const Warning& warning, const std::string& like) {
  // The addition goes behind the prefix: "warning: X" becomes "warning: the runs like a: X". The
  // text must begin with that prefix; insert throws on one shorter than it.
  const std::string prefix = "warning: ";
  std::string text = warning.text;
  text.insert(prefix.size(), "the runs like " + like + ": ");
  return Warning{text};
}

// Why no run could be scored, when every run that fits was read but none has a scored pair.
std::string nothing_scored_reason(const EnsembleFrame& frame, const ReportOptions& options) {
  // The causes go from the widest to the narrowest and the first that holds is given. The order
  // matters: a window without steps also leaves perfect.sim empty, and would otherwise be reported
  // as one without observations.
  if (!frame.obs.given) return "the runs have no obs file";
  if (frame.perfect.window_steps == 0)
    return "no output step lies in the scored window (" + window_text(options) + ")";
  if (frame.perfect.sim.empty()) return "the scored window holds no observation";
  return "no run has a simulated discharge that is a number at an observed step";
}

// Needs a frame with at least one step and a window whose first and last step are set, as both are
// indexed without a test. run_ensemble calls it only after it has found scored runs.
void console_report(const std::vector<EnsembleRun>& runs, const EnsembleFrame& frame,
                    const EnsembleRanking& ranking, const std::string& page_path,
                    const std::string& table_path, std::string& out) {
  std::size_t left_out = 0;
  for (const EnsembleRun& run : runs)
    left_out += run.problem.ok() ? 0 : 1;
  out += std::to_string(runs.size()) + " runs: " + std::to_string(ranking.scored.size()) +
         " scored, " + std::to_string(left_out) + " left out\n";
  out += std::to_string(frame.steps.size()) + " output steps, " +
         stamp_text(frame.steps.front().stamp) + " to " + stamp_text(frame.steps.back().stamp) +
         "\n";
  const ScoredPairs& w = frame.perfect;
  // Steps count from 0 in the frame and from 1 in the text, so first_step 0 is printed as step 1.
  out += "scored window: steps " + std::to_string(w.first_step + 1) + " to " +
         std::to_string(w.last_step + 1) + " (" + day_text(frame.steps[w.first_step].stamp) +
         " to " + day_text(frame.steps[w.last_step].stamp) + "), " + std::to_string(w.sim.size()) +
         " observed steps, " + std::to_string(w.n_missing) + " missing observations\n";
  const std::string objective(kFitMetrics[ranking.objective].name);
  out += "objective " + objective + ": ideal " + real_text(ranking.ideal);
  // A scored run can still lack a finite objective: NSE is NaN when the observations do not vary.
  // So ranked may be empty here, and front() is taken only after this test.
  if (ranking.ranked.empty()) {
    out += ", no run has a finite " + objective + "\n";
  } else {
    const EnsembleRun& best = runs[ranking.ranked.front()];
    out += ", best run " + best.dir + " with " + real_text(best.metrics[ranking.objective]) + "\n";
  }
  out += "behavioural runs: " + std::to_string(ranking.behavioural_count) + " of " +
         std::to_string(ranking.ranked.size()) + " ranked";
  if (ranking.has_threshold) {
    out += " (" + objective + " within " + real_text(ranking.reach) + " of " +
           real_text(ranking.ideal) + ")";
  }
  out += "\nensemble page: " + absolute_text(page_path) + "\n";
  out += "ensemble table: " + absolute_text(table_path) + "\n";
}

}  // namespace

std::string csv_field(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string field = "\"";
  for (char c : text) {
    // A quote inside the text is written twice, so a"b becomes "a""b".
    if (c == '"') field += '"';
    field += c;
  }
  field += '"';
  return field;
}

// Cells are matched to the header by position alone, so each run's row must write the same number
// of fields in the same order as the header, also for a run that was left out.
std::string ensemble_csv(const std::vector<EnsembleRun>& runs) {
  std::string text = "run";
  for (const CalibrationLabel& label : kCalibrationLabels)
    text.append(",").append(csv_field(label.label));
  // The columns of metrics.csv, under their names there.
  const std::vector<MetricsCsvRow> columns = metrics_csv_rows(compute_fit_metrics({}, {}, NAN));
  for (const MetricsCsvRow& column : columns)
    text.append(",").append(csv_field(column.name));
  text += ",n_pairs,n_missing,problem\n";
  char number[kRealTextMax];
  for (const EnsembleRun& run : runs) {
    text += csv_field(run.dir);
    // The calibration values must stand in the order of kCalibrationLabels. format_real fills the
    // buffer before append reads it, because arguments are evaluated before the call, so one
    // buffer serves all the numbers.
    for (double value : run.calibration)
      text.append(",").append(number, format_real(number, value));
    for (std::size_t m = 0; m < columns.size(); ++m) {
      // A run with fewer metrics than there are columns gets NAN for the rest, which keeps its
      // counts and its problem under their headings.
      const double value = m < run.metrics.size() ? run.metrics[m] : NAN;
      text.append(",").append(number, format_real(number, value));
    }
    text.append(",").append(std::to_string(run.n_pairs));
    text.append(",").append(std::to_string(run.n_missing)).append(",");
    // The last field stays empty for a run without a problem. A message is free text that may hold
    // commas, hence the quoting.
    if (!run.problem.ok()) text += csv_field(run.problem.message());
    text += '\n';
  }
  return text;
}

// Warnings gathered before a failure stay in the outcome beside the failed status, while the
// console text is added only once both outputs are written.
ReportOutcome run_ensemble(const ReportOptions& options, const std::string& dir) {
  ReportOutcome outcome;
  // An interrupted command removes the temporary files of its outputs; the watch comes before
  // the threads that read the runs.
  InterruptWatch watch;
  if (!watch.status().ok()) {
    outcome.status = Status::failure(std::string(kProgram) + ": " + watch.status().message());
    return outcome;
  }
  // The size of the table stands for a name that is not found; any other value is the row of the
  // objective, used below as an index into each run's metrics.
  const std::size_t objective = metric_row(options.objective);
  if (objective == kFitMetrics.size()) {
    outcome.status = Status::failure(std::string(kProgram) + ": --objective: \"" +
                                     options.objective + "\" is not a metric");
    return outcome;
  }
  const std::string page_name = options.page_given ? options.page : kEnsemblePage;
  const std::string page_path = in_dir(dir, page_name);
  const std::string table_path = in_dir(dir, kEnsembleTable);
  // This needs only the two names, so it comes before the costly reading of the runs.
  if (same_path(page_path, table_path)) {
    outcome.status = Status::failure(std::string(kProgram) + ": -o " + page_name +
                                     " would overwrite " + kEnsembleTable);
    return outcome;
  }

  const ScoreWindow window = score_window(options);
  const unsigned threads = ensemble_threads();
  std::vector<EnsembleRun> runs = read_ensemble(options.runs, dir, window, threads);
  // The index of the run that stands for the others, or runs.size() when no run can.
  const std::size_t reference = fit_runs_together(runs);
  std::vector<Warning>& warnings = outcome.warnings;
  for (const EnsembleRun& run : runs) {
    if (!run.problem.ok()) {
      warnings.push_back(
          Warning{"warning: run " + run.dir + " is left out: " + run.problem.message()});
    } else if (run.n_bad_sim > 0) {
      warnings.push_back(Warning{"warning: run " + run.dir +
                                 ": discharge.txt: " + std::to_string(run.n_bad_sim) +
                                 " steps of the scored window have a simulated discharge that "
                                 "is not a number; they are not scored"});
    }
  }
  if (reference == runs.size()) {
    outcome.status =
        Status::failure(std::string(kProgram) + ": no run could be scored: none of " + "the " +
                        std::to_string(runs.size()) + " run directories could be read");
    return outcome;
  }

  EnsembleFrame frame;
  outcome.status = read_frame(in_dir(dir, runs[reference].dir), runs, reference, window, frame);
  if (!outcome.status.ok()) return outcome;
  // Either may be empty, when there is nothing to warn of. They are raised once from the reference
  // run instead of once for each run.
  for (const std::optional<Warning>& warning :
       {obs_word_warning(frame.obs), obs_mismatch_warning(frame.steps, frame.obs)}) {
    if (warning) warnings.push_back(shared_warning(*warning, runs[reference].dir));
  }

  const EnsembleRanking ranking = rank_runs(runs, objective, ideal_objective(frame, objective),
                                            options.has_behavioural, options.behavioural);
  if (ranking.scored.empty()) {
    outcome.status = Status::failure(std::string(kProgram) + ": no run could be scored: " +
                                     nothing_scored_reason(frame, options));
    return outcome;
  }
  // This check uses the file and directory identities held in the runs, so it has to follow their
  // reading, and it must precede the writing. It covers both outputs, as the table too could land
  // on an input.
  for (const std::string& path : {page_path, table_path}) {
    const std::string input = input_at(path, runs);
    if (!input.empty()) {
      outcome.status = Status::failure(std::string(kProgram) + ": " +
                                       (path == page_path ? "-o " + page_name : path) +
                                       " would overwrite " + input);
      return outcome;
    }
  }

  const EnsembleBand band = behavioural_band(runs, ranking, frame.steps.size(), threads);
  const std::string page =
      render_ensemble_page(runs, frame, ranking, band, EnsemblePageFacts{window_text(options)});
  // Messages about the page name it by its option when one was given, and by the default file name
  // otherwise.
  outcome.status =
      write_ensemble_outputs(page_path, options.page_given ? "-o " + page_name : page_name, page,
                             table_path, ensemble_csv(runs), runs, dir, watch);
  if (!outcome.status.ok()) return outcome;
  console_report(runs, frame, ranking, page_path, table_path, outcome.out);
  return outcome;
}

}  // namespace basinpost::report
