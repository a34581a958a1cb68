#include "report/scoring/window_score.hpp"

#include <cmath>
#include <string>

#include "textio/fixed_format.hpp"
#include "textio/number_scanner.hpp"

namespace basinpost::report {

WindowScore score_in_window(const std::vector<StepRecord>& steps, const Observations& obs,
                            const ScoreWindow& window) {
  WindowScore score;
  score.pairs = select_pairs(steps, obs, window);
  score.step_days = output_interval_days(steps);
  score.metrics = score_pairs(score.pairs, score.step_days);
  return score;
}

double output_interval_days(const std::vector<StepRecord>& steps) {
  if (steps.size() < 2) return NAN;
  return std::fabs(stamp_days(steps.back().stamp) - stamp_days(steps.front().stamp)) /
         static_cast<double>(steps.size() - 1);
}

namespace {

// The observed discharge that discharge.txt should carry at step i when it was written from this
// obs file: the value itself, or 0 past its end, rounded to six decimals as the row holds it.
double as_written(const Observations& obs, std::size_t i) {
  const double value = i < obs.values.size() ? obs.values[i] : 0.0;
  char text[kRealTextMax];
  char* end = format_real(text, value);
  double written = 0.0;
  scan_real(text, end, written);
  return written;
}

}  // namespace

// A word in the obs file where a number belongs: that step and the later ones count as missing.
std::optional<Warning> obs_word_warning(const Observations& obs) {
  if (obs.stop_text.empty()) return std::nullopt;
  return Warning{"warning: obs: step " + std::to_string(obs.stopped_at + 1) + ": found \"" +
                 obs.stop_text +
                 "\" where a number belongs; it and the steps after it count as missing"};
}

// The obs file no longer matches the observed column of discharge.txt, for example because it
// was replaced after basinpost ran: the obs file is what gets scored.
std::optional<Warning> obs_mismatch_warning(const std::vector<StepRecord>& steps,
                                            const Observations& obs) {
  if (!obs.given) return std::nullopt;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const double expected = as_written(obs, i);
    const double shown = steps[i].observed;
    const bool same = expected == shown || (std::isnan(expected) && std::isnan(shown));
    if (!same) {
      return Warning{"warning: obs: step " + std::to_string(i + 1) + " holds " +
                     real_text(expected) + " but discharge.txt shows " + real_text(shown) +
                     ": the obs file differs from the one basinpost read; scoring the obs file"};
    }
  }
  return std::nullopt;
}

}  // namespace basinpost::report
