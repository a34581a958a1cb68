#pragma once

// jointable.txt: per element its time means of the groundwater, unsaturated storage, interception
// loss, transpiration and evaporation files and its wet count, keyed by the 1-based element
// number so that it can be joined to other per-element data.

#include "geometry/model_records.hpp"
#include "steps/step_aggregation.hpp"
#include "textio/checked_writer.hpp"

namespace basinpost {

// The header line "ID","GW","unsat","is","trans","evapo","maxGW".
void open_join_table(CheckedWriter& table);

// One row per element: the element number, five means sum ÷ ii (nan without steps), wet count.
void write_join_table(CheckedWriter& table, const Model_Data& DS, const RunSums& sums);

}  // namespace basinpost
