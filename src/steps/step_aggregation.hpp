#pragma once

// The step aggregation: per output step the step record's basin means and river sums, over the
// run the accumulators `budget`, the per-element sums `spatial`, the wet counts `wet` and the step
// count `ii`. Every sum is formed in a fixed order, value by value, so that results do not depend
// on how the values were read.

#include <array>
#include <cstdint>
#include <vector>

#include "geometry/model_records.hpp"
#include "geometry/river_network.hpp"
#include "model/model_files.hpp"
#include "steps/step_record.hpp"

namespace basinpost {

struct RunSums {
  // budget[0] sums the basin groundwater, [1] the unsaturated storage, [2] interception loss,
  // transpiration and evaporation, [3] the outlet segments' discharge, over the steps.
  std::array<double, 4> budget{};
  std::array<std::vector<double>, kElementFiles> spatial;  // per-element sums over the steps
  std::vector<std::int64_t> wet;                           // per-element count of wet steps
  std::int64_t ii = 0;                                     // complete output steps so far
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
// Creates the per-element sums of the six element output files, every entry 0.
void alloc_spatial(const Model_Data& DS, RunSums& sums);
// ii and budget to 0.
void reset_run_sums(RunSums& sums);

// Copies `count` values of an element output record into `record` (which may be `values`
// itself) and adds them onto the basin mean `mean`: (area × value) ÷ totalarea added onto the
// running sum, element by element, in element order; `area` holds the areas of those elements.
// Returns the new mean. One pass, so each value is summed while it is in the cache.
inline double add_to_basin_mean(double mean, const double* area, const double* values,
                                double* record, std::size_t count, double totalarea) {
  for (std::size_t i = 0; i < count; ++i) {
    record[i] = values[i];
    mean = (area[i] * values[i]) / totalarea + mean;
  }
  return mean;
}

// Adds element output file j's record into spatial[j] and, for the groundwater file, counts the
// elements above their wet threshold. A NaN value counts as wet.
void add_element_values(int j, const double* re, const ElementTables& tables, RunSums& sums);

// The step's six basin means, of element output files j = 0 to 5, into the step record.
void take_basin_means(const std::array<double, kElementFiles>& mean, StepRecord& step);

// The river exchange sums of one step: river flux files 2 and 3 into exchange_23 and files 4, 5
// and 6 into exchange_456, segment by segment and, within a segment, file by file.
// `river[f - 1]` holds river flux file f's record.
void sum_exchange(const std::array<const double*, kRiverFiles>& river, std::int32_t NumRiv,
                  StepRecord& step);

// The outlet discharges: river flux file 1 summed over the outlet segments in network order, and
// the value of the chosen segment (`chosen`, a position in Riv).
void sum_outlets(const double* river1, const OutletList& outlets, std::int32_t chosen,
                 StepRecord& step);

// Adds the step into the run accumulators: budget[0] += groundwater, budget[1] += unsaturated,
// budget[2] += interception, transpiration, evaporation one after another, and each outlet
// segment's river flux file 1 value into budget[3], in network order.
void update_budget(RunSums& sums, const StepRecord& step, const double* river1,
                   const OutletList& outlets);

// The report files' derived values: the outlet discharge per unit area, transpiration plus
// evaporation, and the exchange sums with their signs reversed as baseflow and quickflow.
void derive_report_values(StepRecord& step, double totalarea);

inline void count_step(RunSums& sums) {
  ++sums.ii;
}

}  // namespace basinpost
