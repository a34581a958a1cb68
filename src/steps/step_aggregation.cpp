/*
 * Forms the sums behind the reports at two levels: one step's values go into a StepRecord, the
 * run's totals into RunSums. The tables and buffers have to be sized before add_element_values
 * runs, since it indexes them unchecked. Within a step, update_budget needs the means that
 * take_basin_means stores, and derive_report_values needs those as well as the results of
 * sum_exchange and sum_outlets.
 */
#include "steps/step_aggregation.hpp"

namespace basinpost {

ElementTables build_element_tables(const Model_Data& DS) {
  ElementTables tables;
  tables.area.reserve(DS.Ele.size());
  tables.wet_threshold.reserve(DS.Ele.size());
  for (const element_type& e : DS.Ele) {
    tables.area.push_back(e.area);
    // The threshold is the element's depth less 0.3, in the unit of the elevations.
    tables.wet_threshold.push_back((e.zmax - e.zmin) - 0.3);
  }
  return tables;
}

void alloc_step_buffers(const Model_Data& DS, RunSums& sums) {
  sums.wet.assign(static_cast<std::size_t>(DS.NumEle) + static_cast<std::size_t>(DS.NumRiv), 0);
}

void alloc_spatial(const Model_Data& DS, RunSums& sums) {
  for (std::vector<double>& s : sums.spatial)
    s.assign(static_cast<std::size_t>(DS.NumEle), 0.0);
}

// Leaves `spatial` and `wet` as they are; alloc_spatial and alloc_step_buffers zero those.
void reset_run_sums(RunSums& sums) {
  sums.ii = 0;
  sums.budget.fill(0.0);
}

void add_element_values(int j, const double* re, const ElementTables& tables, RunSums& sums) {
  // The table's length drives both loops, so `re`, spatial[j] and `wet` must each hold at least
  // that many entries.
  const std::size_t count = tables.area.size();
  double* spatial = sums.spatial[static_cast<std::size_t>(j)].data();
  for (std::size_t k = 0; k < count; ++k)
    spatial[k] = spatial[k] + re[k];
  // With zmax 12 and zmin 10 the threshold is 1.7: a value of 1.8 adds 1 to the count, a value of
  // 1.5 adds 0.
  if (j != 0) return;
  const double* threshold = tables.wet_threshold.data();
  std::int64_t* wet = sums.wet.data();
  // "Not at or below the threshold", so that a NaN value counts; added as 0 or 1 rather than
  // tested, since wet and dry elements alternate without pattern and a branch would mispredict.
  for (std::size_t k = 0; k < count; ++k)
    wet[k] += static_cast<std::int64_t>(!(threshold[k] >= re[k]));
}

void take_basin_means(const std::array<double, kElementFiles>& mean, StepRecord& step) {
  step.groundwater = mean[0];
  step.unsaturated = mean[1];
  step.interception = mean[2];
  step.transpiration = mean[3];
  step.evaporation = mean[4];
  step.recharge = mean[5];
}

void sum_exchange(const std::array<const double*, kRiverFiles>& river, std::int32_t NumRiv,
                  StepRecord& step) {
  double exchange_23 = 0.0;
  double exchange_456 = 0.0;
  for (std::int32_t k = 0; k < NumRiv; ++k) {
    exchange_23 = exchange_23 + river[1][k];
    exchange_23 = exchange_23 + river[2][k];
    exchange_456 = exchange_456 + river[3][k];
    exchange_456 = exchange_456 + river[4][k];
    exchange_456 = exchange_456 + river[5][k];
  }
  step.exchange_23 = exchange_23;
  step.exchange_456 = exchange_456;
}

void sum_outlets(const double* river1, const OutletList& outlets, std::int32_t chosen,
                 StepRecord& step) {
  double sum = 0.0;
  for (std::int32_t p : outlets.nriv)
    sum = sum + river1[p];
  step.outlet_sum = sum;
  // `chosen` is used unchecked and must lie within the record; it need not be one of the outlets.
  step.chosen_outlet = river1[chosen];
}

void update_budget(RunSums& sums, const StepRecord& step, const double* river1,
                   const OutletList& outlets) {
  std::array<double, 4>& budget = sums.budget;
  budget[0] = budget[0] + step.groundwater;
  budget[1] = budget[1] + step.unsaturated;
  // Each term joins the running total singly; adding the three together first could round
  // differently.
  budget[2] = ((budget[2] + step.interception) + step.transpiration) + step.evaporation;
  // The segments are added one by one for the same reason, rather than through step.outlet_sum.
  for (std::int32_t p : outlets.nriv)
    budget[3] = budget[3] + river1[p];
}

void derive_report_values(StepRecord& step, double totalarea) {
  step.outlet_depth = step.outlet_sum / totalarea;
  step.t_plus_e = step.transpiration + step.evaporation;
  step.baseflow = -step.exchange_23;
  step.quickflow = -step.exchange_456;
}

}  // namespace basinpost
