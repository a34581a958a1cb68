#pragma once

// jointable.txt: per element its time means of the groundwater, unsaturated storage, interception
// loss, transpiration and evaporation files and its wet count, keyed by the 1-based element
// number so that it can be joined to other per-element data.

#include <array>
#include <string>
#include <string_view>

#include "geometry/model_records.hpp"
#include "steps/step_aggregation.hpp"
#include "textio/checked_writer.hpp"

namespace basinpost {

// What a column of the join table holds.
enum class JoinValue : std::uint8_t {
  element_number,  // the 1-based element number, "%d"
  time_mean,       // spatial[file] ÷ ii, "%f"
  wet_count,       // the steps above the wet threshold, "%d"
};

struct JoinColumn {
  std::string_view header;  // written in double quotes in the header line
  JoinValue value;
  int file;  // for a time mean: the element output file j
};

inline constexpr std::array<JoinColumn, 7> kJoinColumns = {{
    {"ID", JoinValue::element_number, 0},
    {"GW", JoinValue::time_mean, 0},
    {"unsat", JoinValue::time_mean, 1},
    {"is", JoinValue::time_mean, 2},
    {"trans", JoinValue::time_mean, 3},
    {"evapo", JoinValue::time_mean, 4},
    {"maxGW", JoinValue::wet_count, 0},
}};

// The header line, without its line end: every column's header in double quotes,
// comma-separated.
std::string join_table_header();

// Writes the header line.
void open_join_table(CheckedWriter& table);

// One row per element, comma-separated, in the columns' order; means of a run without steps are
// nan. A large mesh's rows are formatted by up to `threads` threads (0: the cores the process
// may use), block by block, and written in element order.
void write_join_table(CheckedWriter& table, const Model_Data& DS, const RunSums& sums,
                      unsigned threads = 1);

}  // namespace basinpost
