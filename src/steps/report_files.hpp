#pragma once

// The eight time-series report files: a header line each, then one comma-separated row per
// output step. Six rows begin with the step's date stamp; GWunsat.txt and simuobs.txt hold bare
// value pairs, and simuobs.txt is written only when observations were given. Each file is one
// entry of kReportTables, which the writers, the report command's readers and the tests all use.

#include <array>
#include <span>
#include <string_view>

#include "model/model_files.hpp"
#include "steps/step_record.hpp"
#include "textio/checked_writer.hpp"

namespace basinpost {

// One report file: the output it is, its header line (without the line end), whether its rows
// begin with the date stamp, whether it has rows only with observations, its value columns in
// order, and its name. Every value is written as "%f" writes it.
struct ReportTable {
  RunOutput output;
  std::string_view header;
  bool dated;
  bool needs_observations;
  std::span<const StepField> columns;
  std::string_view name = output_name(output);
};

namespace report_columns {
inline constexpr StepField kStorage[] = {&StepRecord::groundwater, &StepRecord::unsaturated};
inline constexpr StepField kEt[] = {&StepRecord::interception, &StepRecord::transpiration,
                                    &StepRecord::evaporation};
inline constexpr StepField kRecharge[] = {&StepRecord::recharge, &StepRecord::outlet_depth};
inline constexpr StepField kDischarge[] = {&StepRecord::chosen_outlet, &StepRecord::observed};
inline constexpr StepField kGwUnsat[] = {&StepRecord::groundwater, &StepRecord::unsaturated};
inline constexpr StepField kTplusE[] = {&StepRecord::t_plus_e};
inline constexpr StepField kFlowSeparation[] = {&StepRecord::baseflow, &StepRecord::quickflow};
inline constexpr StepField kSimuObs[] = {&StepRecord::chosen_outlet, &StepRecord::observed};
}  // namespace report_columns

// The report files in slot order.
enum ReportSlot : int {
  kStorageReport,
  kEtReport,
  kRechargeReport,
  kDischargeReport,
  kGwUnsatReport,
  kTplusEReport,
  kFlowSeparationReport,
  kSimuObsReport,
  kReportFiles
};

inline constexpr std::array<ReportTable, kReportFiles> kReportTables = {{
    {RunOutput::storage, "Date,Groundwater(m),Unsaturated(m)", true, false,
     report_columns::kStorage},
    {RunOutput::et, "Date,InterceptionLoss(m/day),Transpiration(m/day),Evaporation(m/day)", true,
     false, report_columns::kEt},
    {RunOutput::recharge, "Date,Recharge(m/day),Discharge(m/day)", true, false,
     report_columns::kRecharge},
    {RunOutput::discharge, "Date,Simulated_Discharge(cmd),Observed_Discharge(cmd)", true, false,
     report_columns::kDischarge},
    {RunOutput::gw_unsat, "Data,Groundwater(m)VS.Unsaturated(m)", false, false,
     report_columns::kGwUnsat},
    {RunOutput::tplus_e, "Date,T+E(m/day)", true, false, report_columns::kTplusE},
    {RunOutput::flow_separation, "Date,Baseflow(cmd),Quickflow(cmd)", true, false,
     report_columns::kFlowSeparation},
    {RunOutput::simu_obs, "Data,Simulated_Discharge(cmd)VS.Observed_Discharge(cmd)", false, true,
     report_columns::kSimuObs},
}};

// The report files' writers by slot.
using ReportFiles = std::array<CheckedWriter*, kReportFiles>;

// Writes each file's header line and its line end.
void write_report_headers(const ReportFiles& output);

// Appends the step's row to every report file; simuobs.txt only when observations were given
// (`noob` false).
void write_report_rows(const ReportFiles& output, const StepRecord& step, bool noob);

}  // namespace basinpost
