#pragma once

// The files of a model directory that both programs share: those the model wrote, which
// basinpost reads, and those basinpost writes, which basinpost-report reads back. Each file is
// one row of a table, and the programs name, open and list their files from these tables.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace basinpost {

// ---- What basinpost reads -------------------------------------------------------------------

// Every file that basinpost reads, in the order in which it opens them.
enum class ModelFile : std::uint8_t {
  start_date,
  mesh,
  river_network,
  // The model output files: the element output files j = 0 to 5, then the river flux files
  // f = 1 to 6.
  groundwater,
  unsaturated,
  interception,
  transpiration,
  evaporation,
  recharge,
  river_flux_1,
  river_flux_2,
  river_flux_3,
  river_flux_4,
  river_flux_5,
  river_flux_6,
  calibration,
  parameters,
  observations,
  outlet_choice,
};

// How a file is named: by the project name immediately followed by a suffix ("sh" and ".mesh"
// give "sh.mesh"), or by a fixed name in the working directory.
enum class FileNaming : std::uint8_t { project_suffix, fixed };

// Whether a run needs the file, or goes on without it.
enum class FilePresence : std::uint8_t { required, optional };

// The reader that takes a file's content.
enum class FileReader : std::uint8_t {
  start_date,       // read_start_date
  mesh,             // read_mesh
  river_network,    // read_river_network
  step_source,      // the step source: one output step of every model output file at a time
  calibration,      // read_calibration
  output_interval,  // read_output_interval
  observations,     // read_observation
  outlet_choice,    // read_outlet_choice
};

struct ModelFileRow {
  ModelFile file;
  std::string_view name;  // the suffix, or the fixed name
  FileNaming naming;
  FilePresence presence;
  FileReader reader;
};

inline constexpr ModelFileRow kModelFiles[] = {
    {ModelFile::start_date, "start.txt", FileNaming::fixed, FilePresence::optional,
     FileReader::start_date},
    {ModelFile::mesh, ".mesh", FileNaming::project_suffix, FilePresence::required,
     FileReader::mesh},
    {ModelFile::river_network, ".riv", FileNaming::project_suffix, FilePresence::required,
     FileReader::river_network},
    {ModelFile::groundwater, ".GW.txt", FileNaming::project_suffix, FilePresence::required,
     FileReader::step_source},
    {ModelFile::unsaturated, ".unsat.txt", FileNaming::project_suffix, FilePresence::required,
     FileReader::step_source},
    {ModelFile::interception, ".et0.txt", FileNaming::project_suffix, FilePresence::required,
     FileReader::step_source},
    {ModelFile::transpiration, ".et1.txt", FileNaming::project_suffix, FilePresence::required,
     FileReader::step_source},
    {ModelFile::evaporation, ".et2.txt", FileNaming::project_suffix, FilePresence::required,
     FileReader::step_source},
    {ModelFile::recharge, ".Rech.txt", FileNaming::project_suffix, FilePresence::required,
     FileReader::step_source},
    {ModelFile::river_flux_1, ".rivFlx1.txt", FileNaming::project_suffix, FilePresence::required,
     FileReader::step_source},
    {ModelFile::river_flux_2, ".rivFlx2.txt", FileNaming::project_suffix, FilePresence::required,
     FileReader::step_source},
    {ModelFile::river_flux_3, ".rivFlx3.txt", FileNaming::project_suffix, FilePresence::required,
     FileReader::step_source},
    {ModelFile::river_flux_4, ".rivFlx4.txt", FileNaming::project_suffix, FilePresence::required,
     FileReader::step_source},
    {ModelFile::river_flux_5, ".rivFlx5.txt", FileNaming::project_suffix, FilePresence::required,
     FileReader::step_source},
    {ModelFile::river_flux_6, ".rivFlx6.txt", FileNaming::project_suffix, FilePresence::required,
     FileReader::step_source},
    {ModelFile::calibration, ".calib", FileNaming::project_suffix, FilePresence::required,
     FileReader::calibration},
    {ModelFile::parameters, ".para", FileNaming::project_suffix, FilePresence::required,
     FileReader::output_interval},
    {ModelFile::observations, "obs", FileNaming::fixed, FilePresence::optional,
     FileReader::observations},
    {ModelFile::outlet_choice, "outletID", FileNaming::fixed, FilePresence::optional,
     FileReader::outlet_choice},
};

// The row of `file`.
constexpr const ModelFileRow& model_file(ModelFile file) {
  return kModelFiles[static_cast<std::size_t>(file)];
}

// The project name immediately followed by the suffix ("sh" and ".mesh" give "sh.mesh").
std::string project_file_name(const std::string& project, std::string_view suffix);

// The name of `file` for the project `project`: composed, or the fixed name.
std::string model_file_name(const std::string& project, ModelFile file);

// The observation file's fixed name as text for the messages of its reader (the table's names
// are string literals, each ending in a NUL).
inline constexpr const char* kObservationFile = model_file(ModelFile::observations).name.data();

// The model output files, which the step source reads one output step at a time: the element
// output files j = 0 to 5, then the river flux files f = 1 to 6.
inline constexpr int kElementFiles = 6;  // groundwater, unsat, et0, et1, et2, recharge
inline constexpr int kRiverFiles = 6;    // river flux files 1 to 6
inline constexpr int kModelOutputFiles = kElementFiles + kRiverFiles;

// The model output files in reading order: the rows that the step source reads, in the table's
// order.
inline constexpr std::array<ModelFile, kModelOutputFiles> kModelOutputOrder = [] {
  std::array<ModelFile, kModelOutputFiles> files{};
  std::size_t n = 0;
  for (const ModelFileRow& row : kModelFiles) {
    if (row.reader == FileReader::step_source) files.at(n++) = row.file;
  }
  return files;
}();

// ---- What basinpost writes ------------------------------------------------------------------

// Every file that basinpost writes into the working directory.
enum class RunOutput : std::uint8_t {
  // The time-series report files.
  storage,
  et,
  recharge,
  discharge,
  gw_unsat,
  tplus_e,
  flow_separation,
  simu_obs,
  // The summaries.
  join_table,
  calibration_summary,
  budget,
};

struct RunOutputRow {
  RunOutput output;
  std::string_view name;
};

// In the order in which a run puts them in place: budget.txt last, so that a new budget.txt
// means that every output is new.
inline constexpr RunOutputRow kRunOutputs[] = {
    {RunOutput::storage, "storage.txt"},
    {RunOutput::et, "et.txt"},
    {RunOutput::recharge, "recharge.txt"},
    {RunOutput::discharge, "discharge.txt"},
    {RunOutput::gw_unsat, "GWunsat.txt"},
    {RunOutput::tplus_e, "tpluse.txt"},
    {RunOutput::flow_separation, "flowseparation.txt"},
    {RunOutput::simu_obs, "simuobs.txt"},
    {RunOutput::join_table, "jointable.txt"},
    {RunOutput::calibration_summary, "calib.txt"},
    {RunOutput::budget, "budget.txt"},
};

// The name of `output`.
constexpr std::string_view output_name(RunOutput output) {
  return kRunOutputs[static_cast<std::size_t>(output)].name;
}

// Each table holds one row per value of its enumeration, in the enumeration's order, so that a
// row is found by its file.
static_assert([] {
  for (std::size_t i = 0; i < std::size(kModelFiles); ++i) {
    if (kModelFiles[i].file != static_cast<ModelFile>(i)) return false;
  }
  for (std::size_t i = 0; i < std::size(kRunOutputs); ++i) {
    if (kRunOutputs[i].output != static_cast<RunOutput>(i)) return false;
  }
  return std::size(kModelFiles) == static_cast<std::size_t>(ModelFile::outlet_choice) + 1 &&
         std::size(kRunOutputs) == static_cast<std::size_t>(RunOutput::budget) + 1;
}());
static_assert(kModelOutputOrder[0] == ModelFile::groundwater &&
                  kModelOutputOrder[kElementFiles] == ModelFile::river_flux_1,
              "the element output files come first, then the river flux files");

}  // namespace basinpost
