#include "steps/step_aggregation.hpp"

namespace basinpost {

ElementTables build_element_tables(const Model_Data& DS) {
  ElementTables tables;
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

void reset_run_sums(RunSums& sums) {
  sums.ii = 0;
  sums.budget.fill(0.0);
  sums.out.fill(0.0);
}

void add_element_values(int j, const double* re, const ElementTables& tables, RunSums& sums) {
  const std::size_t count = tables.area.size();
  double* spatial = sums.spatial[static_cast<std::size_t>(j)].data();
  for (std::size_t k = 0; k < count; ++k)
    spatial[k] = spatial[k] + re[k];
  if (j != 0) return;
  const double* threshold = tables.wet_threshold.data();
  std::int64_t* wet = sums.wet.data();
  for (std::size_t k = 0; k < count; ++k) {
    // Written as "not at or below the threshold" so that a NaN value counts.
    if (!(threshold[k] >= re[k])) ++wet[k];
  }
}

void update_budget(RunSums& sums) {
  std::array<double, 22>& out = sums.out;
  sums.budget[0] = sums.budget[0] + out[0];
  sums.budget[1] = sums.budget[1] + out[1];
  sums.budget[2] = ((sums.budget[2] + out[2]) + out[3]) + out[4];
  out[kOutChosenOutlet] = 0.0;
}

void add_exchange_values(const std::array<const double*, 6>& river, std::int32_t NumRiv,
                         RunSums& sums) {
  double baseflow = sums.out[kOutBaseflowSum];
  double quickflow = sums.out[kOutQuickflowSum];
  for (std::int32_t k = 0; k < NumRiv; ++k) {
    baseflow = baseflow + river[1][k];
    baseflow = baseflow + river[2][k];
    quickflow = quickflow + river[3][k];
    quickflow = quickflow + river[4][k];
    quickflow = quickflow + river[5][k];
  }
  sums.out[kOutBaseflowSum] = baseflow;
  sums.out[kOutQuickflowSum] = quickflow;
}

void sum_outlets(const double* river1, const OutletList& outlets, std::int32_t chosen,
                 RunSums& sums) {
  for (std::int32_t p : outlets.nriv) {
    const double q = river1[p];
    sums.out[kOutOutletSum] = sums.out[kOutOutletSum] + q;
    sums.budget[3] = sums.budget[3] + q;
  }
  sums.out[kOutChosenOutlet] = sums.out[kOutChosenOutlet] + river1[chosen];
}

void clear_step_sums(RunSums& sums) {
  sums.out[kOutBaseflowSum] = 0.0;
  sums.out[kOutQuickflowSum] = 0.0;
  sums.out[kOutOutletSum] = 0.0;
}

}  // namespace basinpost
