#include "report_fixture.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace report_test {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "basinpost-report-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

void TempDir::write(const std::string& name, const std::string& content) const {
  std::ofstream file(path_ / name, std::ios::binary);
  file << content;
}

std::string TempDir::read(const std::string& name) const {
  std::ifstream file(path_ / name, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

bool TempDir::exists(const std::string& name) const {
  return fs::exists(fs::symlink_status(path_ / name));
}

namespace {

std::string drain(int fd) {
  std::string text;
  char buffer[65536];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(fd);
  return text;
}

}  // namespace

ProgramResult run_program(const std::string& program, const std::vector<std::string>& args,
                          const fs::path& dir, const std::string& input) {
  int in[2], out[2], err[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0) throw std::runtime_error("pipe");
  std::vector<std::string> argv_text = {program};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_text)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string where = dir.string();

  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
      ::close(fd);
    if (::chdir(where.c_str()) != 0) ::_exit(126);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  // The child's output is read while its input is written, so that neither side blocks.
  ProgramResult result;
  std::thread out_reader([&] { result.out = drain(out[0]); });
  std::thread err_reader([&] { result.err = drain(err[0]); });
  const char* p = input.data();
  std::size_t left = input.size();
  while (left > 0) {
    const ssize_t n = ::write(in[1], p, left);
    if (n <= 0) break;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  ::close(in[1]);
  out_reader.join();
  err_reader.join();
  int status = 0;
  ::waitpid(child, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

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
