#include "report/scoring/water_years.hpp"

#include <algorithm>
#include <cmath>

#include "model/date_stamp.hpp"
#include "textio/fixed_format.hpp"

namespace basinpost::report {

void water_year_days(std::int64_t year, int start_month, std::int64_t& begin, std::int64_t& end) {
  if (start_month == 1) {
    begin = days_from_civil(year, 1, 1);
    end = days_from_civil(year + 1, 1, 1);
  } else {
    begin = days_from_civil(year - 1, start_month, 1);
    end = days_from_civil(year, start_month, 1);
  }
}

std::int64_t water_year_of(const CalendarTime& day, int start_month) {
  return start_month > 1 && day.month >= start_month ? day.year + 1 : day.year;
}

std::vector<WaterYear> water_years(const std::vector<StepRecord>& steps, const ScoredPairs& pairs,
                                   double step_days, int start_month) {
  std::vector<WaterYear> years;
  // The steps run forward or backward in time, so the steps of a water year follow one another.
  // Each flux is summed in step order and the sum taken times the length of a step.
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const StepRecord& step = steps[i];
    const std::int64_t year = water_year_of(step.stamp, start_month);
    if (years.empty() || years.back().year != year) {
      WaterYear y;
      y.year = year;
      water_year_days(year, start_month, y.begin_day, y.end_day);
      y.first_step = y.last_step = i;
      y.from = y.to = step.stamp;
      years.push_back(y);
    }
    WaterYear& y = years.back();
    ++y.steps;
    if (stamp_days(step.stamp) < stamp_days(y.from)) {
      y.first_step = i;
      y.from = step.stamp;
    }
    if (stamp_days(step.stamp) > stamp_days(y.to)) {
      y.last_step = i;
      y.to = step.stamp;
    }
    y.interception += step.interception;
    y.transpiration += step.transpiration;
    y.evaporation += step.evaporation;
    y.et += step.interception + step.transpiration + step.evaporation;
    y.recharge += step.recharge;
    y.outlet_discharge += step.outlet_depth;
  }

  for (WaterYear& y : years) {
    for (double* depth : {&y.interception, &y.transpiration, &y.evaporation, &y.et, &y.recharge,
                          &y.outlet_discharge})
      *depth *= step_days;
    y.change_groundwater = steps[y.last_step].groundwater - steps[y.first_step].groundwater;
    y.change_unsaturated = steps[y.last_step].unsaturated - steps[y.first_step].unsaturated;
    y.residual = y.recharge - y.outlet_discharge - y.change_groundwater;
    // A full year holds its length in days over the step's length steps (or one fewer, by the
    // phase of the steps, when that is not whole).
    const double full = static_cast<double>(y.end_day - y.begin_day) / step_days;
    y.partial = !(static_cast<double>(y.steps) >= std::floor(full + 1e-6));

    // The fit over the scored pairs that fall in the year: the year's steps follow one another
    // and the pairs are in step order, so they are one run of the pairs.
    const std::size_t lo = std::min(y.first_step, y.last_step);
    const std::size_t hi = std::max(y.first_step, y.last_step);
    const auto begin = std::lower_bound(pairs.steps.begin(), pairs.steps.end(), lo);
    const auto end = std::upper_bound(begin, pairs.steps.end(), hi);
    const auto first = static_cast<std::size_t>(begin - pairs.steps.begin());
    y.n_pairs = static_cast<std::size_t>(end - begin);
    const FitMetrics fit = score_pair_range(pairs, first, y.n_pairs, step_days);
    y.nse = metric_value(fit, "nse");
    y.kge = metric_value(fit, "kge");
    y.pbias = metric_value(fit, "pbias");
  }
  std::sort(years.begin(), years.end(),
            [](const WaterYear& a, const WaterYear& b) { return a.year < b.year; });
  return years;
}

std::string water_years_csv(const std::vector<WaterYear>& years) {
  std::string text = "water_year,from,to,steps";
  for (const YearColumn& c : kYearColumns)
    text.append(",").append(c.name);
  text += ",n_pairs";
  for (const YearColumn& c : kYearFitColumns)
    text.append(",").append(c.name);
  text += ",partial\n";
  char number[kRealTextMax];
  auto value = [&](double v) {
    text += ',';
    text.append(number, format_real(number, v));
  };
  for (const WaterYear& y : years) {
    text += std::to_string(y.year) + "," + stamp_text(y.from) + "," + stamp_text(y.to) + "," +
            std::to_string(y.steps);
    for (const YearColumn& c : kYearColumns)
      value(y.*c.value);
    text += ',';
    text += std::to_string(y.n_pairs);
    for (const YearColumn& c : kYearFitColumns)
      value(y.*c.value);
    text += y.partial ? ",1\n" : ",0\n";
  }
  return text;
}

}  // namespace basinpost::report
