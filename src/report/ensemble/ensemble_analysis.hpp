#pragma once

// What an ensemble says beyond its ranking, in the manner of GLUE (generalised likelihood
// uncertainty estimation) and regional sensitivity analysis:
//
// - each behavioural run weighs by how far its objective lies inside the behavioural threshold
//   (the threshold's distance from the ideal minus the run's; normalised to sum to 1); without a
//   threshold, or when every behavioural run lies on it, they weigh the same;
// - the prediction bounds: at every step the weighted 5 %, 50 % and 95 % quantiles of the
//   behavioural runs' simulated discharge, with the share of the observations inside them (the
//   P-factor) and their mean width over the observations' standard deviation (the R-factor);
// - per parameter, its prior (all ranked runs) against its posterior (the behavioural runs,
//   weighted), and the Kolmogorov–Smirnov distance between the behavioural and the other ranked
//   runs' values with its p-value, the parameters ranked by it;
// - the rank correlations of the behavioural runs' parameters;
// - with several objectives, the runs that no other run beats in every one (the Pareto front).

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "report/ensemble/ensemble_runs.hpp"
#include "report/ensemble/ensemble_summary.hpp"

namespace basinpost::report {

// The weights of the behavioural runs.
struct GlueWeights {
  // Per run: the threshold's distance from the ideal minus the run's distance for a behavioural
  // run (1 when all weigh the same), 0 for every other run.
  std::vector<double> likelihood;
  double total = 0.0;  // their sum over the behavioural runs
  bool equal = true;   // every behavioural run weighs the same
  double weight(std::size_t run) const { return total > 0.0 ? likelihood[run] / total : 0.0; }
};

GlueWeights glue_weights(const EnsembleRanking& ranking);

// One value with its weight, and its run for the order of equal values.
struct WeightedValue {
  double value;
  double weight;
  std::size_t run;
};

// Sorts `values` by value, equal values in run order.
void sort_by_value(std::vector<WeightedValue>& values);

// The total weight of values, and how much each counts towards it: its weight, or, when the
// weights add up to nothing positive, 1 for every value alike (the total then their number).
struct WeightTotal {
  double total = 0.0;
  bool alike = false;
  double of(const WeightedValue& v) const { return alike ? 1.0 : v.weight; }
};

WeightTotal weight_total(const std::vector<WeightedValue>& values);

// Sorts `values` by value (equal values in run order) and gives, for each share p of `shares`
// (ascending, 0 to 1), the smallest value whose cumulative weight reaches p times the total
// weight; with a total of 0 every value counts alike. NaN for no values.
void weighted_quantiles(std::vector<WeightedValue>& values, const double* shares, std::size_t count,
                        double* quantiles);

// The prediction bounds at every step: the weighted quantiles of the simulated discharge of the
// behavioural runs that is a number there (NaN where there is none).
struct GlueBand {
  static constexpr std::array<double, 3> kShares = {0.05, 0.5, 0.95};
  std::vector<double> lower;
  std::vector<double> median;
  std::vector<double> upper;
};

// Works the band out over `steps` steps with up to `threads` threads, each for a block of steps.
GlueBand glue_band(const std::vector<EnsembleRun>& runs, const EnsembleRanking& ranking,
                   const GlueWeights& weights, std::size_t steps, unsigned threads);

// How well the band holds the observations, over the scored window's observed steps where the
// band is defined.
struct BandFit {
  std::size_t steps = 0;    // those steps
  std::size_t inside = 0;   // the observations between the lower and the upper bound
  double p_factor = NAN;    // inside ÷ steps
  double mean_width = NAN;  // the mean of upper − lower
  double obs_sd = NAN;      // the observations' standard deviation (divided by their number)
  double r_factor = NAN;    // mean_width ÷ obs_sd
};

BandFit band_fit(const GlueBand& band, const EnsembleFrame& frame);

// The two-sample Kolmogorov–Smirnov distance between the values `a` and `b` (each sorted in
// ascending order): the largest gap between their empirical distribution functions. NaN when
// either is empty.
double ks_distance(const std::vector<double>& a, const std::vector<double>& b);

// The asymptotic p-value of a distance `d` between samples of `n` and `m` values: the
// Kolmogorov distribution's tail at (√e + 0.12 + 0.11 ÷ √e) × d with e = n m ÷ (n + m).
double ks_p_value(double d, std::size_t n, std::size_t m);

// The quantile shares of a parameter's posterior.
inline constexpr std::array<double, 5> kPosteriorShares = {0.05, 0.25, 0.5, 0.75, 0.95};

// One parameter across the ranked runs.
struct ParameterSummary {
  std::size_t parameter = 0;  // its place in the ensemble's parameters
  std::size_t rank = 0;       // 1 for the parameter the behavioural runs are most set apart by
  double minimum = NAN;       // over the ranked runs
  double maximum = NAN;
  double behavioural_minimum = NAN;
  double behavioural_maximum = NAN;
  std::array<double, kPosteriorShares.size()> posterior{};  // weighted quantiles, behavioural
  double best = NAN;                                        // the best run's value
  double ks_distance = NAN;  // behavioural against the other ranked runs
  double ks_p_value = NAN;
  std::size_t n_behavioural = 0;  // runs with a value that count
  std::size_t n_other = 0;
  bool log_axis = false;  // its values span more than two decades
};

// Every parameter, in the order of their rank: the largest KS distance first (parameters without
// one last), equal ones in the parameters' order.
std::vector<ParameterSummary> summarise_parameters(const std::vector<EnsembleRun>& runs,
                                                   std::size_t parameters,
                                                   const EnsembleRanking& ranking,
                                                   const GlueWeights& weights);

// Spearman's rank correlation of every two parameters over the behavioural runs that have both
// (average ranks for equal values): a `parameters` × `parameters` matrix, NaN where fewer than
// two runs count or a parameter does not vary among them.
std::vector<std::vector<double>> behavioural_correlations(const std::vector<EnsembleRun>& runs,
                                                          std::size_t parameters,
                                                          const EnsembleRanking& ranking);

// Per run, whether it lies on the Pareto front of the objectives of `rankings`: it is ranked by
// the first, every objective of it is a number, and no other such run lies at least as close to
// the ideal in every objective and closer in one.
std::vector<bool> pareto_front(const std::vector<EnsembleRanking>& rankings);

// Everything the analysis found, for the tables, the page and the console.
struct EnsembleAnalysis {
  GlueWeights weights;
  GlueBand band;
  BandFit fit;
  std::vector<ParameterSummary> parameters;  // in rank order
  std::vector<std::vector<double>> correlations;
  std::vector<bool> pareto;  // per run
  std::size_t pareto_count = 0;
};

// Works out the whole analysis of the ranked runs with up to `threads` threads.
EnsembleAnalysis analyse_ensemble(const std::vector<EnsembleRun>& runs, std::size_t parameters,
                                  const EnsembleFrame& frame,
                                  const std::vector<EnsembleRanking>& rankings, unsigned threads);

// An ensemble as its tables and its page show it.
struct EnsembleFigures {
  const std::vector<std::string>& parameter_names;
  const std::vector<EnsembleRun>& runs;
  const EnsembleFrame& frame;
  const std::vector<EnsembleRanking>& rankings;  // by each objective; the first ranks the runs
  const EnsembleAnalysis& analysis;
  const EnsembleRanking& ranking() const { return rankings.front(); }
};

}  // namespace basinpost::report
