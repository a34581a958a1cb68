#pragma once

// What the NetCDF file of a run holds, which both the program and the NetCDF module read: the
// variables of the series, of the basin and of the time means with their names, units and long
// names, the chunks of the series, and the run's facts that the program gathers for the module.
//
// The file follows the CF (1.8) and UGRID (1.0) conventions: the mesh is the 2-D topology
// `mesh` (faces = elements, on the mesh's nodes), the river network the 1-D topology
// `river_network` (edges = segments, from FromNode to ToNode on the same nodes), `time` the CF
// time coordinate of the report files' date stamps. The series are float64 values on the
// six-decimal grid (six_decimal_grid), the other variables float64 as read.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/model_files.hpp"
#include "report/inputs/catchment.hpp"
#include "steps/step_record.hpp"
#include "summary/join_table_fields.hpp"

namespace basinpost::report {

// Units are in UDUNITS form, as kJoinFields gives them ("m/day").

// ---- The series of the model output files ---------------------------------------------------

inline constexpr int kSeries = kModelOutputFiles;  // in the step source's reading order

struct SeriesVariable {
  std::string_view name;
  std::string_view units;
  std::string_view long_name;
  bool faces;  // on the mesh's faces (the elements); else on the river network's edges
};

inline constexpr std::array<SeriesVariable, kSeries> kSeriesVariables = {{
    {"groundwater", "m", "groundwater of the element (.GW.txt)", true},
    {"unsaturated_storage", "m", "unsaturated storage of the element (.unsat.txt)", true},
    {"interception_loss", "m/day", "interception loss of the element (.et0.txt)", true},
    {"transpiration", "m/day", "transpiration of the element (.et1.txt)", true},
    {"evaporation", "m/day", "evaporation of the element (.et2.txt)", true},
    {"recharge", "m/day", "recharge of the element (.Rech.txt)", true},
    {"river_flux_1", "m3/day", "discharge of the segment (river flux file 1, .rivFlx1.txt)", false},
    {"river_flux_2", "m3/day",
     "baseflow exchange of the segment (river flux file 2, .rivFlx2.txt; the basin's baseflow "
     "is minus the sum of files 2 and 3 over the segments)",
     false},
    {"river_flux_3", "m3/day",
     "baseflow exchange of the segment (river flux file 3, .rivFlx3.txt; the basin's baseflow "
     "is minus the sum of files 2 and 3 over the segments)",
     false},
    {"river_flux_4", "m3/day",
     "quickflow exchange of the segment (river flux file 4, .rivFlx4.txt; the basin's quickflow "
     "is minus the sum of files 4, 5 and 6 over the segments)",
     false},
    {"river_flux_5", "m3/day",
     "quickflow exchange of the segment (river flux file 5, .rivFlx5.txt; the basin's quickflow "
     "is minus the sum of files 4, 5 and 6 over the segments)",
     false},
    {"river_flux_6", "m3/day",
     "quickflow exchange of the segment (river flux file 6, .rivFlx6.txt; the basin's quickflow "
     "is minus the sum of files 4, 5 and 6 over the segments)",
     false},
}};

// ---- The basin series of the report files ---------------------------------------------------

struct BasinVariable {
  std::string_view name;
  StepField field;
  std::string_view units;
  std::string_view long_name;
};

inline constexpr std::array<BasinVariable, 10> kBasinVariables = {{
    {"basin_groundwater", &StepRecord::groundwater, "m",
     "basin mean of the groundwater (storage.txt)"},
    {"basin_unsaturated_storage", &StepRecord::unsaturated, "m",
     "basin mean of the unsaturated storage (storage.txt)"},
    {"basin_interception_loss", &StepRecord::interception, "m/day",
     "basin mean of the interception loss (et.txt)"},
    {"basin_transpiration", &StepRecord::transpiration, "m/day",
     "basin mean of the transpiration (et.txt)"},
    {"basin_evaporation", &StepRecord::evaporation, "m/day",
     "basin mean of the evaporation (et.txt)"},
    {"basin_recharge", &StepRecord::recharge, "m/day", "basin mean of the recharge (recharge.txt)"},
    {"outlet_discharge_depth", &StepRecord::outlet_depth, "m/day",
     "discharge of all outlet segments divided by the basin area (recharge.txt)"},
    {"outlet_discharge", &StepRecord::chosen_outlet, "m3/day",
     "simulated discharge of the chosen outlet segment (discharge.txt)"},
    {"baseflow", &StepRecord::baseflow, "m3/day",
     "baseflow: minus the sum of river flux files 2 and 3 over the segments (flowseparation.txt)"},
    {"quickflow", &StepRecord::quickflow, "m3/day",
     "quickflow: minus the sum of river flux files 4, 5 and 6 over the segments "
     "(flowseparation.txt)"},
}};

// The observed discharge, when there is an obs file.
inline constexpr std::string_view kObservedName = "observed_discharge";

// ---- The time means of the join table -------------------------------------------------------

// Every column of jointable.txt but the element number, one variable per face each, under the
// descriptive names, units and descriptions of kJoinFields, which the GeoPackage shares.
inline constexpr std::size_t kMeanColumns = kJoinColumns.size() - 1;
inline constexpr std::size_t mean_column(std::size_t i) {
  return i + 1;  // after "ID"
}

// ---- Chunks ----------------------------------------------------------------------------------

// A chunk of a series holds about this many values (512 KiB): one step of every face and one
// face over every step are then both read from a few chunks.
inline constexpr std::size_t kChunkValues = std::size_t{1} << 16;
// The steps of one chunk row, which the writer holds in memory (twice) while it fills and
// compresses them, take at most this many bytes, unless a single step is larger.
inline constexpr std::size_t kBlockBytes = std::size_t{16} << 20;

struct ChunkShape {
  std::size_t steps = 1;  // of every series
  std::size_t faces = 1;  // of the per-face series
  std::size_t edges = 1;  // of the per-edge series
};

// The chunks of a run of `steps` steps on `faces` faces and `edges` edges: steps and faces in
// the proportion of the whole (so that reading one step and reading one face cost alike), about
// kChunkValues values, and no more steps than kBlockBytes holds of every series.
ChunkShape chunk_shape(std::size_t steps, std::size_t faces, std::size_t edges);

// ---- What the program gathers for the module -------------------------------------------------

struct NetcdfContents {
  const Catchment* catchment = nullptr;  // the mesh, its river network and the join table
  std::vector<double> time;              // minutes since the origin of time_units, per step
  std::string time_units;                // "minutes since 2004-01-01 00:00:00"
  std::array<std::vector<double>, kBasinVariables.size()> basin;  // one value per step
  bool observed_given = false;
  std::vector<double> observed;  // one per step; NaN where obs holds none
  // The global attributes after Conventions, in order.
  std::vector<std::pair<std::string, std::string>> attributes;
  ChunkShape chunks;
  std::string crs;  // the coordinate system as the user gave it (--crs), or empty for none
};

}  // namespace basinpost::report
