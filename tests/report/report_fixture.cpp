#include "report_fixture.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace report_test {

namespace fs = std::filesystem;

ProgramResult run_report_command(const fs::path& dir, const std::vector<std::string>& args) {
  return run_program(BASINPOST_REPORT_BINARY, args, dir);
}

std::string fixed(double value) {
  char text[400];
  std::snprintf(text, sizeof text, "%f", value);
  return text;
}

void write_report_files(const TempDir& dir, const std::vector<double>& sim,
                        const std::vector<double>& observed) {
  std::string discharge = "Date,Simulated_Discharge(cmd),Observed_Discharge(cmd)\n";
  std::string storage = "Date,Groundwater(m),Unsaturated(m)\n";
  std::string et = "Date,InterceptionLoss(m/day),Transpiration(m/day),Evaporation(m/day)\n";
  std::string recharge = "Date,Recharge(m/day),Discharge(m/day)\n";
  std::string flow = "Date,Baseflow(cmd),Quickflow(cmd)\n";
  std::string budget;
  double gw = 0.0, unsat = 0.0, evap = 0.0, out = 0.0;
  for (std::size_t i = 0; i < sim.size(); ++i) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "2004/01/%02d 00:00,", static_cast<int>(i + 1));
    const double obs = i < observed.size() ? observed[i] : 0.0;
    const double g = 3.0 + 0.01 * static_cast<double>(i);
    const double u = 0.8 - 0.01 * static_cast<double>(i);
    discharge += stamp + fixed(sim[i]) + "," + fixed(obs) + "\n";
    storage += stamp + fixed(g) + "," + fixed(u) + "\n";
    et += stamp + fixed(0.0002) + "," + fixed(0.0005) + "," + fixed(0.0001) + "\n";
    recharge += stamp + fixed(0.002) + "," + fixed(sim[i] / 1000.0) + "\n";
    flow += stamp + fixed(-0.4 * sim[i]) + "," + fixed(-0.6 * sim[i]) + "\n";
    for (double v : {g, u, 0.0002, 0.0005, 0.0001, 0.002, sim[i]})
      budget += fixed(v) + "\t";
    budget += "\n";
    gw += g;
    unsat += u;
    evap += 0.0008;
    out += sim[i] / 1000.0;
  }
  const double n = static_cast<double>(sim.size());
  for (double v : {gw / n, unsat / n, evap, out})
    budget += fixed(v) + "\t";
  dir.write("discharge.txt", discharge);
  dir.write("storage.txt", storage);
  dir.write("et.txt", et);
  dir.write("recharge.txt", recharge);
  dir.write("flowseparation.txt", flow);
  dir.write("budget.txt", budget);
}

std::string find_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return "";
  std::stringstream dirs(path);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (dir.empty()) continue;
    const fs::path candidate = fs::path(dir) / name;
    if (::access(candidate.c_str(), X_OK) == 0 && fs::is_regular_file(candidate))
      return candidate.string();
  }
  return "";
}

}  // namespace report_test
