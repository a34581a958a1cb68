/*
 * Averages simulated and observed discharge over calendar periods and pairs the means of those
 * complete enough. Each date becomes a day number and then a period number, the key of a map that
 * gathers both series. The window's steps go in first and decide which periods exist; observations
 * then join those periods. Finally the periods are put in step order, checked for coverage and
 * emitted as pairs.
 */
#include "report/scoring/period_scores.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include "report/scoring/water_years.hpp"

namespace basinpost::report {

namespace {

struct PeriodName {
  std::string_view name;
  ScorePeriod period;
};

constexpr PeriodName kPeriodNames[] = {{"step", ScorePeriod::step},
                                       {"day", ScorePeriod::day},
                                       {"month", ScorePeriod::month},
                                       {"year", ScorePeriod::year}};

// What one period of the window gathers: its steps' simulated discharge and its observations.
struct PeriodValues {
  CalendarPeriod span;
  std::size_t first_step = 0;  // its step that comes first in the run
  // Needed because 0 is a valid step index, so first_step alone cannot tell whether it has been
  // set.
  bool has_step = false;
  std::vector<double> sim;
  std::vector<double> obs;
};

}  // namespace

std::string_view period_name(ScorePeriod period) {
  for (const PeriodName& row : kPeriodNames) {
    if (row.period == period) return row.name;
  }
  return "step";
}

// Leaves `period` untouched when it returns false, which includes the name "step" although the
// table holds it.
bool find_score_period(std::string_view name, ScorePeriod& period) {
  for (const PeriodName& row : kPeriodNames) {
    if (row.name == name && row.period != ScorePeriod::step) {
      period = row.period;
      return true;
    }
  }
  return false;
}

double shortest_period_days(ScorePeriod period) {
  switch (period) {
    case ScorePeriod::step:
      return 0.0;
    case ScorePeriod::day:
      return 1.0;
    case ScorePeriod::month:
      return 28.0;
    case ScorePeriod::year:
      return 365.0;
  }
  return 0.0;
}

CalendarPeriod period_of(std::int64_t day, ScorePeriod period, int water_year_start) {
  CalendarPeriod p;
  switch (period) {
    case ScorePeriod::step:
    case ScorePeriod::day:
      p.number = day;
      p.begin_day = day;
      p.end_day = day + 1;
      break;
    case ScorePeriod::month: {
      const CalendarTime t = civil_from_days(day);
      // Counts months without a break across the year's end: December 2023 gives 24287 and January
      // 2024 gives 24288.
      p.number = t.year * 12 + (t.month - 1);
      p.begin_day = days_from_civil(t.year, t.month, 1);
      p.end_day = p.begin_day + days_in_month(t.year, t.month);
      break;
    }
    case ScorePeriod::year: {
      // With a start month of 10, 5 October 2023 falls in water year 2024, which runs from 1
      // October 2023 up to 1 October 2024, 366 days.
      p.number = water_year_of(civil_from_days(day), water_year_start);
      water_year_days(p.number, water_year_start, p.begin_day, p.end_day);
      break;
    }
  }
  return p;
}

ScoredPairs select_period_pairs(const std::vector<StepRecord>& steps, std::span<const double> sim,
                                const Observations& obs, const ScoreWindow& window,
                                ScorePeriod period, int water_year_start, double step_days) {
  ScoredPairs pairs;
  std::map<std::int64_t, PeriodValues> periods;
  auto period_at = [&](std::int64_t day) -> PeriodValues& {
    const CalendarPeriod span = period_of(day, period, water_year_start);
    PeriodValues& p = periods[span.number];
    p.span = span;
    return p;
  };
  // The window's steps, each in its period.
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const CalendarTime& stamp = steps[i].stamp;
    if (!in_score_window(window, i, stamp)) continue;
    if (pairs.window_steps == 0) {
      pairs.first_step = i;
      pairs.first_stamp = stamp;
    }
    pairs.last_step = i;
    pairs.last_stamp = stamp;
    ++pairs.window_steps;
    // The period is opened before the discharge is tested, so one whose values are all non-finite
    // still exists and is counted as short.
    PeriodValues& p = period_at(days_from_civil(stamp.year, stamp.month, stamp.day));
    if (!p.has_step) {
      p.first_step = i;
      p.has_step = true;
    }
    if (std::isfinite(sim[i])) {
      p.sim.push_back(sim[i]);
    } else {
      ++pairs.n_bad_sim;
    }
  }
  // The observations of those periods: by step, or by date.
  double spacing = step_days;
  if (obs.given && obs.values.empty() && !obs.dated_times.empty()) {
    spacing = obs.spacing_days;
    for (std::size_t k = 0; k < obs.dated_times.size(); ++k) {
      const double value = obs.dated_values[k];
      if (is_missing_observation(value)) continue;
      // Floor rather than a plain cast, which rounds toward zero: a time of -0.25 belongs to day
      // -1, not day 0.
      const auto day = static_cast<std::int64_t>(std::floor(obs.dated_times[k]));
      // Looks up without inserting, so observations outside the run's periods are dropped. The
      // window is applied only through the periods: in a month the window cuts, observations from
      // the whole month still join.
      const auto found = periods.find(period_of(day, period, water_year_start).number);
      if (found != periods.end()) found->second.obs.push_back(value);
    }
  } else {
    for (std::size_t i = 0; i < steps.size(); ++i) {
      if (!in_score_window(window, i, steps[i].stamp)) continue;
      const double value = observation_at(obs, i);
      if (std::isnan(value)) continue;
      const CalendarTime& stamp = steps[i].stamp;
      // Indexing adds no new entry here, as the first loop opened a period for each step that
      // passes the same window test.
      periods[period_of(days_from_civil(stamp.year, stamp.month, stamp.day), period,
                        water_year_start)
                  .number]
          .obs.push_back(value);
    }
  }

  // The pairs in the order of the steps: forward in time, or back when the dates count back.
  std::vector<const PeriodValues*> order;
  for (const auto& [number, p] : periods)
    order.push_back(&p);
  // The map is sorted by period number, which is the reverse of step order when dates count back.
  // Sorting by first step keeps pairs.steps ascending, as the binary search in water_years
  // requires.
  std::stable_sort(order.begin(), order.end(), [](const PeriodValues* a, const PeriodValues* b) {
    return a->first_step < b->first_step;
  });
  const std::int64_t first_number = order.empty() ? 0 : order.front()->span.number;
  for (const PeriodValues* p : order) {
    const auto days = static_cast<double>(p->span.end_day - p->span.begin_day);
    // A full period holds days ÷ step_days steps; a little is left for rounding.
    const double needed = kCompleteShare * days * (1.0 - 1e-9);
    // Coverage is a count times an interval. A 30-day month needs 27 days, so 26 daily values fall
    // short; a day of hourly steps needs 0.9 days, so 22 values pass and 21 do not.
    if (static_cast<double>(p->sim.size()) * step_days < needed) {
      ++pairs.n_short;
      continue;
    }
    if (static_cast<double>(p->obs.size()) * spacing < needed) {
      ++pairs.n_missing;
      continue;
    }
    pairs.sim.push_back(series_mean(p->sim));
    pairs.obs.push_back(series_mean(p->obs));
    pairs.steps.push_back(p->first_step);
    // Offset from the first period in step order, whether or not that one was scored, so a skipped
    // period leaves a gap such as 0, 2. The sign is dropped because numbers fall when the run goes
    // back in time.
    const std::int64_t apart = p->span.number - first_number;
    pairs.periods.push_back(static_cast<std::size_t>(apart < 0 ? -apart : apart));
    pairs.period_days.push_back(days);
  }
  return pairs;
}

}  // namespace basinpost::report
