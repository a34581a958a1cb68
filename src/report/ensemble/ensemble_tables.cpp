/*
 * Writes the figures of an analysed ensemble as CSV texts and recognises such tables again by how
 * they begin. The writers only format what the figures hold, and numbers pass through append_real
 * or real_text while free text goes through csv_field. Writers and recognisers are tied by their
 * header lines, so a change to a header also changes which existing files are recognised.
 */
#include "report/ensemble/ensemble_tables.hpp"

#include <cstdio>

#include "model/date_stamp.hpp"
#include "textio/fixed_format.hpp"

namespace basinpost::report {

namespace {

// The counts and flags of ensemble.csv after the metrics, and its last column.
constexpr std::string_view kCountColumns[] = {"n_pairs",     "n_missing",  "rank",
                                              "behavioural", "likelihood", "pareto"};
constexpr std::string_view kProblemColumn = "problem";

constexpr std::string_view kBandHeader = "date,observed,lower,median,upper,best";
constexpr std::string_view kParametersHeader =
    "parameter,rank,ks_distance,ks_p_value,n_behavioural,n_other,minimum,maximum,"
    "behavioural_minimum,behavioural_maximum,posterior_q05,posterior_q25,posterior_median,"
    "posterior_q75,posterior_q95,best,log_axis";
// The comma keeps a longer first word from matching; correlations_csv drops it again because it
// writes a comma before each name.
constexpr std::string_view kCorrelationsHead = "correlation,";
// Spans the header and the start of the first row, so summary_csv has to keep "runs" as its first
// row.
constexpr std::string_view kSummaryHead = "name,value\nruns,";

// Appends ",value" with six decimals.
void append_real(std::string& text, double value) {
  char number[kRealTextMax];
  text += ',';
  // The length comes from what format_real returns, not from a terminating zero.
  text.append(number, format_real(number, value));
}

// The first line of `head`, without its line end.
std::string_view first_line(std::string_view head) {
  std::string_view line = head.substr(0, head.find('\n'));
  // A carriage return before the line end is dropped, so a table saved with CRLF line ends still
  // compares equal to its header.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

void summary_row(std::string& text, std::string_view name, const std::string& value) {
  text.append(name).append(",").append(csv_field(value)).append("\n");
}

}  // namespace

// Quotes only where a comma, a quote or a line break requires it, and doubles the quotes inside:
// a,"b" becomes "a,""b""".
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

// The fixed columns of ensemble.csv in their order, without the parameter columns that
// ensemble_csv puts after "run".
std::vector<std::string_view> ensemble_table_columns() {
  std::vector<std::string_view> columns = {"run"};
  for (std::string_view name : metrics_csv_names())
    columns.push_back(name);
  for (std::string_view name : kCountColumns)
    columns.push_back(name);
  columns.push_back(kProblemColumn);
  return columns;
}

std::string ensemble_csv(const EnsembleFigures& f) {
  const EnsembleRanking& ranking = f.ranking();
  std::string text = "run";
  for (const std::string& name : f.parameter_names)
    text.append(",").append(csv_field(name));
  // The rows of metrics.csv, under their names there.
  const std::vector<std::string_view> columns = metrics_csv_names();
  for (std::string_view column : columns)
    text.append(",").append(csv_field(column));
  for (std::string_view column : kCountColumns)
    text.append(",").append(column);
  text.append(",").append(kProblemColumn).append("\n");
  // Turns the ranked list around into a rank per run, where 0 means not ranked: with ranked = {2,
  // 0} and three runs the ranks are 2, 0, 1.
  std::vector<std::size_t> rank_of(f.runs.size(), 0);
  for (std::size_t i = 0; i < ranking.ranked.size(); ++i)
    rank_of[ranking.ranked[i]] = i + 1;
  for (std::size_t r = 0; r < f.runs.size(); ++r) {
    const EnsembleRun& run = f.runs[r];
    text += csv_field(run.dir);
    // Goes by the names and not by the run's own values, so a run with too few parameters gets NaN
    // and its row keeps the width of the header.
    for (std::size_t k = 0; k < f.parameter_names.size(); ++k)
      append_real(text, parameter_of(run, k));
    for (std::string_view column : columns)
      append_real(text, metrics_csv_value(run.metrics, column));
    text.append(",").append(std::to_string(run.n_pairs));
    text.append(",").append(std::to_string(run.n_missing));
    text.append(",").append(std::to_string(rank_of[r]));
    // A run beyond the end of the flags counts as not behavioural; the likelihood and the pareto
    // flag below are guarded the same way.
    text.append(r < ranking.behavioural.size() && ranking.behavioural[r] ? ",1" : ",0");
    append_real(text,
                r < f.analysis.weights.likelihood.size() ? f.analysis.weights.likelihood[r] : 0.0);
    // The comma after the flag already opens the problem column, which stays empty for a run that
    // is in the ensemble.
    text.append(r < f.analysis.pareto.size() && f.analysis.pareto[r] ? ",1," : ",0,");
    if (!run.problem.ok()) text += csv_field(run.problem.message());
    text += '\n';
  }
  return text;
}

std::string band_csv(const EnsembleFigures& f) {
  const GlueBand& band = f.analysis.band;
  const EnsembleRanking& ranking = f.ranking();
  // Ranked runs are ordered from the closest to the ideal, so the front one is the best. Without a
  // ranked run the best column is NaN throughout.
  const EnsembleRun* best = ranking.ranked.empty() ? nullptr : &f.runs[ranking.ranked.front()];
  std::string text(kBandHeader);
  text += '\n';
  for (std::size_t t = 0; t < f.frame.steps.size(); ++t) {
    text += stamp_text(f.frame.steps[t].stamp);
    append_real(text, observation_at(f.frame.obs, t));
    // The table has one row per step of the frame even when the band is empty or shorter; the gaps
    // are written as NaN.
    append_real(text, t < band.lower.size() ? band.lower[t] : NAN);
    append_real(text, t < band.median.size() ? band.median[t] : NAN);
    append_real(text, t < band.upper.size() ? band.upper[t] : NAN);
    append_real(text, best != nullptr && t < best->sim.size() ? best->sim[t] : NAN);
    text += '\n';
  }
  return text;
}

std::string parameters_csv(const EnsembleFigures& f) {
  std::string text(kParametersHeader);
  text += '\n';
  for (const ParameterSummary& s : f.analysis.parameters) {
    // The summaries may come in another order than the parameters, so the name is looked up by the
    // index that a summary carries.
    text += csv_field(f.parameter_names[s.parameter]);
    text.append(",").append(std::to_string(s.rank));
    append_real(text, s.ks_distance);
    append_real(text, s.ks_p_value);
    text.append(",").append(std::to_string(s.n_behavioural));
    text.append(",").append(std::to_string(s.n_other));
    for (double value : {s.minimum, s.maximum, s.behavioural_minimum, s.behavioural_maximum})
      append_real(text, value);
    // Written in the order in which they are stored, which has to be that of the posterior columns
    // in kParametersHeader.
    for (double value : s.posterior)
      append_real(text, value);
    append_real(text, s.best);
    text += s.log_axis ? ",1\n" : ",0\n";
  }
  return text;
}

std::string correlations_csv(const EnsembleFigures& f) {
  std::string text(kCorrelationsHead.substr(0, kCorrelationsHead.size() - 1));
  for (const std::string& name : f.parameter_names)
    text.append(",").append(csv_field(name));
  text += '\n';
  for (std::size_t a = 0; a < f.parameter_names.size(); ++a) {
    text += csv_field(f.parameter_names[a]);
    for (std::size_t b = 0; b < f.parameter_names.size(); ++b)
      append_real(text, f.analysis.correlations[a][b]);
    // The matrix is indexed without a check, so it must have a row and a column for every
    // parameter name.
    text += '\n';
  }
  return text;
}

std::string summary_csv(const EnsembleFigures& f) {
  const EnsembleRanking& ranking = f.ranking();
  const BandFit& fit = f.analysis.fit;
  std::string text = "name,value\n";
  summary_row(text, "runs", std::to_string(f.runs.size()));
  summary_row(text, "scored", std::to_string(ranking.scored.size()));
  summary_row(text, "left_out", std::to_string(count_left_out(f.runs)));
  summary_row(text, "ranked", std::to_string(ranking.ranked.size()));
  summary_row(text, "behavioural", std::to_string(ranking.behavioural_count));
  summary_row(text, "threshold", real_text(ranking.has_threshold ? ranking.threshold : NAN));
  summary_row(text, "weighting",
              f.analysis.weights.equal ? "equal" : "distance inside the threshold");
  for (std::size_t o = 0; o < f.rankings.size(); ++o) {
    const EnsembleRanking& r = f.rankings[o];
    // The first objective has plain row names and the later ones are numbered from 2: objective,
    // objective_2, objective_3.
    const std::string suffix =
        o == 0 ? std::string() : std::string("_").append(std::to_string(o + 1));
    summary_row(text, "objective" + suffix, std::string(r.objective->name));
    summary_row(text, "ideal" + suffix, real_text(r.ideal));
    // Without a ranked run the row is still written, with an empty name here and NaN as the value
    // below, so the set of rows does not depend on the result.
    summary_row(text, "best_run" + suffix, r.ranked.empty() ? "" : f.runs[r.ranked.front()].dir);
    summary_row(text, "best_value" + suffix,
                real_text(r.ranked.empty() ? NAN : r.value[r.ranked.front()]));
  }
  summary_row(text, "pareto_runs", std::to_string(f.analysis.pareto_count));
  summary_row(text, "band_lower_share", real_text(GlueBand::kShares.front()));
  summary_row(text, "band_upper_share", real_text(GlueBand::kShares.back()));
  summary_row(text, "band_steps", std::to_string(fit.steps));
  summary_row(text, "band_inside", std::to_string(fit.inside));
  summary_row(text, "p_factor", real_text(fit.p_factor));
  summary_row(text, "mean_band_width", real_text(fit.mean_width));
  summary_row(text, "observed_sd", real_text(fit.obs_sd));
  summary_row(text, "r_factor", real_text(fit.r_factor));
  return text;
}

bool is_ensemble_table(std::string_view head) {
  const std::string_view line = first_line(head);
  // The columns between depend on the parameters, so only the two ends are tested. `head` must
  // reach to the end of the header line, or the last column is not seen.
  return line.starts_with("run,") && line.ends_with(",problem");
}

bool is_band_table(std::string_view head) {
  return first_line(head) == kBandHeader;
}

bool is_parameters_table(std::string_view head) {
  return first_line(head) == kParametersHeader;
}

bool is_correlations_table(std::string_view head) {
  // The parameter names follow in the header, so only its fixed beginning can be compared.
  return head.starts_with(kCorrelationsHead);
}

bool is_summary_table(std::string_view head) {
  return head.starts_with(kSummaryHead);
}

}  // namespace basinpost::report
