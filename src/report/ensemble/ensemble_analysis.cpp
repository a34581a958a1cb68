/*
 * Turns a ranked ensemble into run weights, discharge bounds, parameter sensitivities,
 * correlations and a Pareto front. The weights come first, because both the bounds and the
 * parameter posteriors are weighted quantiles built from them; the fit to the observations then
 * reads the finished bounds. Per-run vectors are indexed by run number, while `ranked` lists run
 * numbers, so a loop over it leaves unranked runs out. NaN stands for a missing or undefined
 * number and is filtered out before values are sorted, since it has no place in an ordering. Only
 * the bounds are worked out in several threads, which are joined before the result is returned.
 */
#include "report/ensemble/ensemble_analysis.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <system_error>
#include <thread>

#include "report/ensemble/ensemble_parameters.hpp"

namespace basinpost::report {

namespace {

// The run number breaks ties, so the order is fully determined even though std::sort is not
// stable. The values must not be NaN.
bool before(const WeightedValue& a, const WeightedValue& b) {
  return a.value < b.value || (a.value == b.value && a.run < b.run);
}

// Average ranks (1-based) of `values`, equal values sharing the mean of their places.
std::vector<double> average_ranks(const std::vector<double>& values) {
  std::vector<std::size_t> order(values.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return values[a] < values[b]; });
  std::vector<double> ranks(values.size());
  // Each pass takes one group of equal values, from place i to place j. For 3, 5, 5, 9 the ranks
  // are 1, 2.5, 2.5 and 4.
  for (std::size_t i = 0; i < order.size();) {
    std::size_t j = i;
    while (j + 1 < order.size() && values[order[j + 1]] == values[order[i]])
      ++j;
    const double rank = (static_cast<double>(i + 1) + static_cast<double>(j + 1)) / 2.0;
    for (std::size_t k = i; k <= j; ++k)
      ranks[order[k]] = rank;
    i = j + 1;
  }
  return ranks;
}

// Pearson's correlation of two series of equal length; NaN for fewer than two values or one
// that does not vary.
double pearson(const std::vector<double>& a, const std::vector<double>& b) {
  const std::size_t n = a.size();
  if (n < 2) return NAN;
  double ma = 0.0, mb = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    ma += a[i];
    mb += b[i];
  }
  ma /= static_cast<double>(n);
  mb /= static_cast<double>(n);
  // The sums are left undivided, because the number of values cancels out in the quotient.
  double sab = 0.0, saa = 0.0, sbb = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    sab += (a[i] - ma) * (b[i] - mb);
    saa += (a[i] - ma) * (a[i] - ma);
    sbb += (b[i] - mb) * (b[i] - mb);
  }
  if (saa <= 0.0 || sbb <= 0.0) return NAN;
  return sab / std::sqrt(saa * sbb);
}

}  // namespace

// Works in two passes: by distance inside the threshold first, then with 1 for each behavioural
// run if that gave no positive total. Needs `behavioural` and `value` to be indexable by each
// ranked run.
GlueWeights glue_weights(const EnsembleRanking& ranking) {
  GlueWeights weights;
  weights.likelihood.assign(ranking.behavioural.size(), 0.0);
  double total = 0.0;
  if (ranking.has_threshold) {
    for (std::size_t run : ranking.ranked) {
      if (!ranking.behavioural[run]) continue;
      // With an ideal of 1 and a reach of 0.4, a value of 0.9 weighs 0.3 and a value of 0.6 lies
      // on the threshold and weighs nothing.
      const double inside = ranking.reach - std::fabs(ranking.value[run] - ranking.ideal);
      weights.likelihood[run] = std::max(inside, 0.0);
      total += weights.likelihood[run];
    }
  }
  // Also true without a threshold, as the total is then still 0. With no behavioural run the total
  // stays 0 in the second pass too, and weight() gives 0 for each run.
  weights.equal = !(total > 0.0);
  if (weights.equal) {
    total = 0.0;
    for (std::size_t run : ranking.ranked) {
      if (!ranking.behavioural[run]) continue;
      weights.likelihood[run] = 1.0;
      total += 1.0;
    }
  }
  weights.total = total;
  return weights;
}

void sort_by_value(std::vector<WeightedValue>& values) {
  std::sort(values.begin(), values.end(), before);
}

// Decided afresh for each set of values: even if the ensemble's weights have a positive total, the
// runs present at one step may all lie on the threshold and weigh 0.
WeightTotal weight_total(const std::vector<WeightedValue>& values) {
  WeightTotal sum;
  for (const WeightedValue& v : values)
    sum.total += v.weight;
  sum.alike = !(sum.total > 0.0);
  if (sum.alike) sum.total = static_cast<double>(values.size());
  return sum;
}

void weighted_quantiles(std::vector<WeightedValue>& values, const double* shares, std::size_t count,
                        double* quantiles) {
  sort_by_value(values);
  const WeightTotal sum = weight_total(values);
  double cumulative = 0.0;
  // `q` only moves forward, so one pass serves all shares, but only if they ascend. With values 1,
  // 2, 4 weighing 0.2, 0.5, 0.3 the running weight is 0.2, 0.7, 1.0, so shares 0.05, 0.5, 0.95
  // give 1, 2, 4. One heavy value may answer several shares.
  std::size_t q = 0;
  for (std::size_t i = 0; i < values.size() && q < count; ++i) {
    cumulative += sum.of(values[i]);
    while (q < count && cumulative >= shares[q] * sum.total)
      quantiles[q++] = values[i].value;
  }
  // What rounding leaves short of the last shares falls on the largest value.
  for (; q < count; ++q)
    quantiles[q] = values.empty() ? NAN : values.back().value;
}

GlueBand glue_band(const std::vector<EnsembleRun>& runs, const EnsembleRanking& ranking,
                   const GlueWeights& weights, std::size_t steps, unsigned threads) {
  GlueBand band;
  band.lower.assign(steps, NAN);
  band.median.assign(steps, NAN);
  band.upper.assign(steps, NAN);
  // The behavioural runs in run order, so that equal values keep that order.
  std::vector<std::size_t> members;
  // A run whose series has another length is left out, because the workers read `steps` values
  // from each member without checking.
  for (std::size_t run = 0; run < runs.size(); ++run) {
    if (ranking.behavioural[run] && runs[run].sim.size() == steps) members.push_back(run);
  }
  // Each thread takes a block of steps; a step's quantiles depend on that step alone. The
  // values of a few steps at a time are gathered across the runs first, so that each run's
  // series is read a cache line at a time.
  constexpr std::size_t kTile = 8;
  // Threads share the inputs and the band by reference, but have their own buffers and write only
  // the band elements of their own steps, so no lock is needed. The band's vectors already have
  // their full size and are not reallocated meanwhile.
  auto work = [&](std::size_t first, std::size_t last) {
    // One row per step, one column per member: with 3 members, the third member's value at the
    // tile's second step is at 1 × 3 + 2 = 5.
    std::vector<double> tile(kTile * members.size());
    std::vector<WeightedValue> values;
    values.reserve(members.size());
    double quantiles[GlueBand::kShares.size()];
    for (std::size_t t0 = first; t0 < last; t0 += kTile) {
      // The last tile of a block may be narrower: a block of 20 steps is read as 8, 8 and 4.
      const std::size_t width = std::min(kTile, last - t0);
      for (std::size_t m = 0; m < members.size(); ++m) {
        const double* sim = runs[members[m]].sim.data() + t0;
        for (std::size_t j = 0; j < width; ++j)
          tile[j * members.size() + m] = sim[j];
      }
      for (std::size_t j = 0; j < width; ++j) {
        values.clear();
        const double* at = tile.data() + j * members.size();
        for (std::size_t m = 0; m < members.size(); ++m) {
          if (std::isfinite(at[m]))
            values.push_back({at[m], weights.likelihood[members[m]], members[m]});
        }
        // The step keeps the NaN it was filled with.
        if (values.empty()) continue;
        weighted_quantiles(values, GlueBand::kShares.data(), GlueBand::kShares.size(), quantiles);
        band.lower[t0 + j] = quantiles[0];
        band.median[t0 + j] = quantiles[1];
        band.upper[t0 + j] = quantiles[2];
      }
    }
  };
  // At least one block, even for 0 threads, and no more blocks than steps. The inner max keeps the
  // upper limit from falling below 1, which std::clamp requires.
  const std::size_t blocks =
      members.empty() ? 1 : std::clamp<std::size_t>(threads, 1, std::max<std::size_t>(steps, 1));
  std::vector<std::thread> pool;
  std::size_t done = 0;  // steps handed to the threads so far
  for (std::size_t b = 1; b < blocks; ++b) {
    // For 10 steps in 4 blocks the ends are 2, 5 and 7, and this thread takes steps 7 to 9 itself.
    const std::size_t last = steps * b / blocks;
    try {
      pool.emplace_back(work, done, last);
      // Advances only once the thread has started, so after a failed start the steps from `done`
      // on are still unassigned and fall to this thread.
      done = last;
    } catch (const std::system_error&) {
      break;  // the rest is done in this thread
    }
  }
  if (!members.empty()) work(done, steps);
  for (std::thread& thread : pool)
    thread.join();
  return band;
}

// Coverage, width and the observations' spread are all taken over the same steps, so that the
// width and the deviation can be compared.
BandFit band_fit(const GlueBand& band, const EnsembleFrame& frame) {
  BandFit fit;
  std::vector<double> observed;
  double width = 0.0;
  for (std::size_t i = 0; i < frame.perfect.steps.size(); ++i) {
    // `steps` and `obs` run in parallel: entry i is the observation at step t.
    const std::size_t t = frame.perfect.steps[i];
    if (t >= band.lower.size() || !std::isfinite(band.lower[t]) || !std::isfinite(band.upper[t]))
      continue;
    const double o = frame.perfect.obs[i];
    observed.push_back(o);
    // An observation exactly on a bound counts as inside.
    if (band.lower[t] <= o && o <= band.upper[t]) ++fit.inside;
    width += band.upper[t] - band.lower[t];
  }
  fit.steps = observed.size();
  if (fit.steps == 0) return fit;
  const double n = static_cast<double>(fit.steps);
  fit.p_factor = static_cast<double>(fit.inside) / n;
  fit.mean_width = width / n;
  double mean = 0.0;
  for (double o : observed)
    mean += o;
  mean /= n;
  double spread = 0.0;
  for (double o : observed)
    spread += (o - mean) * (o - mean);
  fit.obs_sd = std::sqrt(spread / n);
  // Observations that do not vary leave the R-factor NaN instead of dividing by 0.
  if (fit.obs_sd > 0.0) fit.r_factor = fit.mean_width / fit.obs_sd;
  return fit;
}

// Walks both samples once, like a merge. Neither may hold a NaN, which could keep both indices
// from advancing.
double ks_distance(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.empty() || b.empty()) return NAN;
  const double n = static_cast<double>(a.size());
  const double m = static_cast<double>(b.size());
  std::size_t i = 0, j = 0;
  double d = 0.0;
  // At each value, both distribution functions after every value up to it.
  while (i < a.size() && j < b.size()) {
    // Both sides step past every copy of x before the gap is measured, so ties make no false gap.
    // For {1, 2} and {2, 3} the gap is 0.5 at 1 and 0.5 at 2. Once one sample is used up its
    // function is 1 and the gap can only shrink, so the loop may end.
    const double x = std::min(a[i], b[j]);
    while (i < a.size() && a[i] <= x)
      ++i;
    while (j < b.size() && b[j] <= x)
      ++j;
    d = std::max(d, std::fabs(static_cast<double>(i) / n - static_cast<double>(j) / m));
  }
  return d;
}

double ks_p_value(double d, std::size_t n, std::size_t m) {
  if (!std::isfinite(d) || n == 0 || m == 0) return NAN;
  // The effective sample size: two samples of 50 give e = 25 and a factor of 5.142, so a distance
  // of 0.2 gives λ ≈ 1.03 and a p-value of about 0.24.
  const double e = static_cast<double>(n) * static_cast<double>(m) / static_cast<double>(n + m);
  const double root = std::sqrt(e);
  const double lambda = (root + 0.12 + 0.11 / root) * d;
  // Q(λ) = 2 Σ (−1)^(j−1) exp(−2 j² λ²), summed until its terms no longer count; where it does
  // not settle (λ near 0) the tail is 1.
  const double a2 = -2.0 * lambda * lambda;
  // Carries the series' factor 2 along with the alternating sign.
  double sign = 2.0;
  double sum = 0.0;
  double previous = 0.0;
  for (int j = 1; j <= 100; ++j) {
    const double term = sign * std::exp(a2 * j * j);
    sum += term;
    // Stops when a term is tiny beside the one before it or beside the sum. For d = 0 the terms
    // stay at 2 and −2, neither test is met, and the result is 1.
    if (std::fabs(term) <= 0.001 * previous || std::fabs(term) <= 1.0e-8 * sum)
      return std::clamp(sum, 0.0, 1.0);
    sign = -sign;
    previous = std::fabs(term);
  }
  return 1.0;
}

// Splits each parameter's values into behavioural and other runs, summarises both and then orders
// the parameters by how far the two groups differ.
std::vector<ParameterSummary> summarise_parameters(const std::vector<EnsembleRun>& runs,
                                                   std::size_t parameters,
                                                   const EnsembleRanking& ranking,
                                                   const GlueWeights& weights) {
  std::vector<ParameterSummary> summaries(parameters);
  const bool has_best = !ranking.ranked.empty();
  for (std::size_t k = 0; k < parameters; ++k) {
    ParameterSummary& s = summaries[k];
    s.parameter = k;
    std::vector<double> all, behavioural, other;
    std::vector<WeightedValue> posterior;
    for (std::size_t run : ranking.ranked) {
      const double v = parameter_of(runs[run], k);
      // Keeps missing values too; the groups below take finite ones only.
      all.push_back(v);
      if (!std::isfinite(v)) continue;
      (ranking.behavioural[run] ? behavioural : other).push_back(v);
      if (ranking.behavioural[run]) posterior.push_back({v, weights.likelihood[run], run});
    }
    s.log_axis = spans_decades(all);
    for (double v : all) {
      if (!std::isfinite(v)) continue;
      // The first finite value replaces the initial NaN explicitly, because std::min would keep a
      // NaN given as its first argument.
      s.minimum = std::isnan(s.minimum) ? v : std::min(s.minimum, v);
      s.maximum = std::isnan(s.maximum) ? v : std::max(s.maximum, v);
    }
    // ks_distance needs both groups in ascending order.
    std::sort(behavioural.begin(), behavioural.end());
    std::sort(other.begin(), other.end());
    if (!behavioural.empty()) {
      s.behavioural_minimum = behavioural.front();
      s.behavioural_maximum = behavioural.back();
    }
    // The array starts as zeros, which would pass for real quantiles when no behavioural run has a
    // value.
    s.posterior.fill(NAN);
    if (!posterior.empty())
      weighted_quantiles(posterior, kPosteriorShares.data(), kPosteriorShares.size(),
                         s.posterior.data());
    if (has_best) s.best = parameter_of(runs[ranking.ranked.front()], k);
    s.n_behavioural = behavioural.size();
    s.n_other = other.size();
    s.ks_distance = ks_distance(behavioural, other);
    s.ks_p_value = ks_p_value(s.ks_distance, behavioural.size(), other.size());
  }
  std::stable_sort(summaries.begin(), summaries.end(),
                   [](const ParameterSummary& a, const ParameterSummary& b) {
                     // NaN distances are handled apart, since comparing them directly would not
                     // give the consistent order that sorting needs. Two parameters without a
                     // distance count as equal and keep their order.
                     const bool ha = !std::isnan(a.ks_distance);
                     const bool hb = !std::isnan(b.ks_distance);
                     if (ha != hb) return ha;
                     return ha && a.ks_distance > b.ks_distance;
                   });
  // Places after sorting, so equal distances still get different, consecutive ranks.
  for (std::size_t i = 0; i < summaries.size(); ++i)
    summaries[i].rank = i + 1;
  return summaries;
}

// Spearman's coefficient is computed as Pearson's on average ranks.
std::vector<std::vector<double>> behavioural_correlations(const std::vector<EnsembleRun>& runs,
                                                          std::size_t parameters,
                                                          const EnsembleRanking& ranking) {
  std::vector<std::size_t> members;
  for (std::size_t run : ranking.ranked) {
    if (ranking.behavioural[run]) members.push_back(run);
  }
  // Run order makes the sums add up in the same sequence however the runs are ranked.
  std::sort(members.begin(), members.end());
  // Each parameter's values over the members, and its ranks when every member has a value.
  std::vector<std::vector<double>> values(parameters), ranks(parameters);
  std::vector<bool> complete(parameters, true);
  for (std::size_t k = 0; k < parameters; ++k) {
    for (std::size_t run : members) {
      values[k].push_back(parameter_of(runs[run], k));
      if (!std::isfinite(values[k].back())) complete[k] = false;
    }
    // Ranked once here and reused for each pair of complete parameters.
    if (complete[k]) ranks[k] = average_ranks(values[k]);
  }
  std::vector<std::vector<double>> matrix(parameters, std::vector<double>(parameters, NAN));
  for (std::size_t a = 0; a < parameters; ++a) {
    for (std::size_t b = a; b < parameters; ++b) {
      double r = NAN;
      if (complete[a] && complete[b]) {
        r = pearson(ranks[a], ranks[b]);
      } else {
        // Ranks must be taken anew among the runs that have both values: if the middle one of 10,
        // 20, 30 drops out, the ranks are 1 and 2, not 1 and 3.
        std::vector<double> x, y;
        for (std::size_t i = 0; i < members.size(); ++i) {
          if (std::isfinite(values[a][i]) && std::isfinite(values[b][i])) {
            x.push_back(values[a][i]);
            y.push_back(values[b][i]);
          }
        }
        r = pearson(average_ranks(x), average_ranks(y));
      }
      matrix[a][b] = matrix[b][a] = r;
    }
  }
  return matrix;
}

// Needs at least one ranking, and each ranking's values must cover the runs that the first one
// ranks.
std::vector<bool> pareto_front(const std::vector<EnsembleRanking>& rankings) {
  const EnsembleRanking& first = rankings.front();
  std::vector<bool> front(first.value.size(), false);
  const std::size_t k = rankings.size();
  // Each candidate's distances from the ideals.
  std::vector<std::size_t> candidates;
  // A flat table with k distances per run; smaller is better for every objective, whichever way
  // its metric points.
  std::vector<double> distance(first.value.size() * k, NAN);
  for (std::size_t run : first.ranked) {
    bool finite = true;
    for (std::size_t o = 0; o < k; ++o) {
      const double d = std::fabs(rankings[o].value[run] - rankings[o].ideal);
      distance[run * k + o] = d;
      finite = finite && std::isfinite(d);
    }
    if (finite) candidates.push_back(run);
  }
  auto at = [&](std::size_t run, std::size_t o) { return distance[run * k + o]; };
  // In lexicographic order of the distances no run can be beaten by a later one, so each needs
  // to be compared with the front found before it only.
  std::sort(candidates.begin(), candidates.end(), [&](std::size_t a, std::size_t b) {
    for (std::size_t o = 0; o < k; ++o) {
      if (at(a, o) != at(b, o)) return at(a, o) < at(b, o);
    }
    // Runs with identical distances follow run order.
    return a < b;
  });
  std::vector<std::size_t> found;
  for (std::size_t run : candidates) {
    // With distances (0.1, 0.4), (0.2, 0.3) and (0.3, 0.5), the first two stay and the third is
    // beaten by the first. Comparing with the front suffices, because whatever beat a dropped run
    // also beats the runs that one would beat.
    const bool beaten = std::any_of(found.begin(), found.end(), [&](std::size_t other) {
      bool no_worse = true, better = false;
      for (std::size_t o = 0; o < k; ++o) {
        no_worse = no_worse && at(other, o) <= at(run, o);
        better = better || at(other, o) < at(run, o);
      }
      // Equal distances in every objective beat neither run, so both stay on the front.
      return no_worse && better;
    });
    if (!beaten) {
      found.push_back(run);
      front[run] = true;
    }
  }
  return front;
}

EnsembleAnalysis analyse_ensemble(const std::vector<EnsembleRun>& runs, std::size_t parameters,
                                  const EnsembleFrame& frame,
                                  const std::vector<EnsembleRanking>& rankings, unsigned threads) {
  // The first objective alone decides the weights, band and parameter results; the others enter
  // only through the Pareto front. `rankings` must not be empty.
  const EnsembleRanking& ranking = rankings.front();
  EnsembleAnalysis a;
  a.weights = glue_weights(ranking);
  a.band = glue_band(runs, ranking, a.weights, frame.steps.size(), threads);
  a.fit = band_fit(a.band, frame);
  a.parameters = summarise_parameters(runs, parameters, ranking, a.weights);
  a.correlations = behavioural_correlations(runs, parameters, ranking);
  a.pareto = pareto_front(rankings);
  a.pareto_count = static_cast<std::size_t>(std::count(a.pareto.begin(), a.pareto.end(), true));
  return a;
}

}  // namespace basinpost::report
