#pragma once

// The step aggregation: per output step the step vector `out` (basin means, river exchange sums,
// outlet discharges), over the run the accumulators `budget`, the per-element sums `spatial`, the
// wet counts `wet` and the step count `ii`. Every sum is formed in a fixed order, value by value,
// so that results do not depend on how the values were read.

#include <array>
#include <cstdint>
#include <vector>

#include "geometry/model_records.hpp"
#include "geometry/river_network.hpp"

namespace basinpost {

// Slots of the step vector.
enum OutSlot : int {
  kOutGroundwater = 0,  // 0 to 5: basin means of the element output files
  kOutChosenOutlet = 6,
  kOutObserved = 7,
  kOutBaseflowSum = 8,   // river flux files 2 and 3, all segments
  kOutQuickflowSum = 9,  // river flux files 4, 5 and 6, all segments
  kOutOutletSum = 10,    // river flux file 1 over the outlet segments
};

struct RunSums {
  std::array<double, 22> out{};    // the step vector; slots 11 to 21 stay 0
  std::array<double, 4> budget{};  // sums of out[0], out[1], out[2..4], outlet discharge
  std::array<std::vector<double>, 7> spatial;  // per-element sums over the steps; [6] stays 0
  std::vector<std::int64_t> wet;               // per-element count of wet steps
  std::int64_t ii = 0;                         // complete output steps so far
};

// Per-element values that every step needs, in contiguous tables: the signed area and the wet
// threshold (zmax - zmin) - 0.3 of each element, in element order. Each entry is exactly the
// value that the element's record gives, so using the table changes no result.
struct ElementTables {
  std::vector<double> area;
  std::vector<double> wet_threshold;
};
ElementTables build_element_tables(const Model_Data& DS);

// Sizes `wet` (one count per element and segment, as the model keeps it) and sets it to 0.
void alloc_step_buffers(const Model_Data& DS, RunSums& sums);
// Creates the seven per-element sums, every entry 0.
void alloc_spatial(const Model_Data& DS, RunSums& sums);
// ii, budget and out to 0.
void reset_run_sums(RunSums& sums);

// The basin mean of one element output record: (area × value) ÷ totalarea added onto the running
// sum, element by element, in element order.
inline double basin_mean(const double* re, const ElementTables& tables, double totalarea) {
  double mean = 0.0;
  const double* area = tables.area.data();
  const std::size_t count = tables.area.size();
  for (std::size_t k = 0; k < count; ++k)
    mean = (area[k] * re[k]) / totalarea + mean;
  return mean;
}

// Adds element output file j's record into spatial[j] and, for the groundwater file, counts the
// elements above their wet threshold. A NaN value counts as wet.
void add_element_values(int j, const double* re, const ElementTables& tables, RunSums& sums);

// budget[0] += out[0], budget[1] += out[1], budget[2] += out[2], out[3], out[4] one after another;
// then out[6] = 0.
void update_budget(RunSums& sums);

// The river exchange sums of one step: river flux files 2 and 3 into out[8] and files 4, 5 and 6
// into out[9], segment by segment and, within a segment, file by file. `river[f - 1]` holds river
// flux file f's record.
void add_exchange_values(const std::array<const double*, 6>& river, std::int32_t NumRiv,
                         RunSums& sums);

// The outlet sums: each outlet segment's river flux file 1 value into out[10] and budget[3]; the
// chosen segment's value into out[6].
void sum_outlets(const double* river1, const OutletList& outlets, std::int32_t chosen,
                 RunSums& sums);

// out[8], out[9], out[10] to 0, after the step's rows are written.
void clear_step_sums(RunSums& sums);
inline void count_step(RunSums& sums) {
  ++sums.ii;
}

}  // namespace basinpost
