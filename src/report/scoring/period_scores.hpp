#pragma once

// Scores over calendar periods: the simulated and the observed discharge averaged over each day,
// month or water year, and those means paired, for an hourly model against a daily gauge or for
// monthly scores. A period is scored only when it is complete enough: its steps in the scored
// window, with a simulated discharge that is a number, make up at least kCompleteShare of a full
// period at the run's interval, and its observations cover at least as much of it (each standing
// for the time to the next, the observations' spacing).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "report/inputs/report_inputs.hpp"
#include "report/scoring/fit_metrics.hpp"
#include "steps/step_record.hpp"

namespace basinpost::report {

// What one scored pair stands for.
enum class ScorePeriod { step, day, month, year };

// The period's name, as --score-at takes it ("step" for none).
std::string_view period_name(ScorePeriod period);

// The period named `name` (day, month or year); false for any other name.
bool find_score_period(std::string_view name, ScorePeriod& period);

// The share of a period that its steps, and its observations, must cover for it to be scored.
inline constexpr double kCompleteShare = 0.9;

// The shortest period of its kind in days: a day 1, a month 28, a year 365.
double shortest_period_days(ScorePeriod period);

// One calendar period: its number (consecutive periods have consecutive numbers) and its first
// day and the day after its last, as days since 1970-01-01. Years are water years that begin on
// the first day of `water_year_start` (1 for the calendar years).
struct CalendarPeriod {
  std::int64_t number = 0;
  std::int64_t begin_day = 0;
  std::int64_t end_day = 0;
};
CalendarPeriod period_of(std::int64_t day, ScorePeriod period, int water_year_start);

// Pairs the means over each complete enough period of the window: the simulated discharge `sim`
// of the steps (`step_days` apart) and the observations, by step (obs.values) or by date
// (obs.dated_times, when obs.values is empty). Pairs follow the steps' order; n_missing counts
// the window's periods that are complete in steps but not in observations, n_short those that
// are not complete in steps.
ScoredPairs select_period_pairs(const std::vector<StepRecord>& steps, std::span<const double> sim,
                                const Observations& obs, const ScoreWindow& window,
                                ScorePeriod period, int water_year_start, double step_days);

}  // namespace basinpost::report
