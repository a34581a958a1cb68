#pragma once

// The eight time-series report files: a header line each, then one comma-separated row per
// output step. Six rows begin with the step's date stamp; GWunsat.txt and simuobs.txt hold bare
// value pairs, and simuobs.txt is written only when observations were given.

#include <array>
#include <span>
#include <string_view>

#include "steps/step_clock.hpp"
#include "textio/checked_writer.hpp"

namespace basinpost {

inline constexpr int kReportFiles = 8;

inline constexpr std::array<const char*, kReportFiles> kReportNames = {
    "storage.txt", "et.txt",     "recharge.txt",       "discharge.txt",
    "GWunsat.txt", "tpluse.txt", "flowseparation.txt", "simuobs.txt"};

inline constexpr std::array<std::string_view, kReportFiles> kReportHeaders = {
    "Date,Groundwater(m),Unsaturated(m)\n",
    "Date,InterceptionLoss(m/day),Transpiration(m/day),Evaporation(m/day)\n",
    "Date,Recharge(m/day),Discharge(m/day)\n",
    "Date,Simulated_Discharge(cmd),Observed_Discharge(cmd)\n",
    "Data,Groundwater(m)VS.Unsaturated(m)\n",
    "Date,T+E(m/day)\n",
    "Date,Baseflow(cmd),Quickflow(cmd)\n",
    "Data,Simulated_Discharge(cmd)VS.Observed_Discharge(cmd)\n"};

// The report files in slot order 0 to 7 (storage.txt to simuobs.txt).
using ReportFiles = std::span<CheckedWriter, kReportFiles>;

void write_report_headers(ReportFiles output);

// Appends the step's rows from the step vector `out`; simuobs.txt only when `noob` is false.
void write_report_rows(ReportFiles output, const std::array<double, 22>& out, double totalarea,
                       bool noob, const CalendarTime& timestamp);

}  // namespace basinpost
