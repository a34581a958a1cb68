/*
 * Generates basinpost-report's input files as text and runs programs on them. Numbers are printed
 * by fixed, so files and expected values share one six-decimal form, and write_report_files calls
 * write_grid_catchment to put a matching catchment beside its time series. The ensemble helpers
 * agree through ensemble_run_names: make_ensemble fills those directories once per process,
 * copy_ensemble hands out copies, and ensemble_args names them to the program. External tools are
 * looked up with find_on_path, and a missing one becomes a test failure with an explanation. For
 * page checks, chromium_dom returns markup that tags_of_class can take apart.
 */
#include "report_fixture.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <cmath>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <sstream>

#include "model/date_stamp.hpp"

namespace report_test {

namespace fs = std::filesystem;

ProgramResult run_report_command(const fs::path& dir, const std::vector<std::string>& args) {
  return basinpost_test::run_program(BASINPOST_REPORT_BINARY, args, dir, "", fix_page_date);
}

std::string fixed(double value) {
  // The largest double prints 309 digits before the point; with sign, point, six decimals and the
  // terminator that is 318 characters, so no finite value is cut short.
  char text[400];
  std::snprintf(text, sizeof text, "%f", value);
  return text;
}

// One pass over `sim` builds six texts in parallel, so row i of each file belongs to the same
// step. The budget also gathers totals along the way for its closing row.
void write_report_files(const TempDir& dir, const std::vector<double>& sim,
                        const std::vector<double>& observed, std::int64_t first_day,
                        std::int64_t interval_minutes) {
  std::string discharge = "Date,Simulated_Discharge(cmd),Observed_Discharge(cmd)\n";
  std::string storage = "Date,Groundwater(m),Unsaturated(m)\n";
  std::string et = "Date,InterceptionLoss(m/day),Transpiration(m/day),Evaporation(m/day)\n";
  std::string recharge = "Date,Recharge(m/day),Discharge(m/day)\n";
  std::string flow = "Date,Baseflow(cmd),Quickflow(cmd)\n";
  std::string budget;
  double gw = 0.0, unsat = 0.0, evap = 0.0, out = 0.0;
  for (std::size_t i = 0; i < sim.size(); ++i) {
    const std::int64_t minutes = first_day * 1440 + static_cast<std::int64_t>(i) * interval_minutes;
    // The day must be rounded down, not towards zero, so that the rest of the minutes stays within
    // 0 to 1439 before 1970 too. With first_day 0 and an interval of -60, step 1 is minute -60:
    // day -1, rest 1380, so 23:00.
    const std::int64_t day = basinpost::floor_div(minutes, 1440);
    char text[basinpost::kStampTextMax];
    basinpost::CalendarTime t = basinpost::civil_from_days(day);
    t.hour = (minutes - day * 1440) / 60;
    t.minute = (minutes - day * 1440) % 60;
    const std::string stamp = std::string(text, basinpost::format_stamp(text, t)) + ",";
    const double obs = i < observed.size() ? observed[i] : 0.0;
    const double g = 3.0 + 0.01 * static_cast<double>(i);
    const double u = 0.8 - 0.01 * static_cast<double>(i);
    // Fluxes that vary slowly from their first step's values on.
    const double season = std::sin(static_cast<double>(i) / 60.0);
    // Printing and reading back rounds each flux to what the file shows, so the evaporation total
    // adds the printed figures. At i = 1 the interception is 0.00020167, which becomes 0.000202.
    const double is = std::stod(fixed(0.0002 * (1.0 + 0.5 * season)));
    const double tr = std::stod(fixed(0.0005 * (1.0 + 0.5 * season)));
    const double ev = std::stod(fixed(0.0001 * (1.0 + 0.5 * season)));
    const double re = std::stod(fixed(0.002 * (1.0 + 0.5 * season)));
    discharge += stamp + fixed(sim[i]) + "," + fixed(obs) + "\n";
    storage += stamp + fixed(g) + "," + fixed(u) + "\n";
    et += stamp + fixed(is) + "," + fixed(tr) + "," + fixed(ev) + "\n";
    recharge += stamp + fixed(re) + "," + fixed(sim[i] / 1000.0) + "\n";
    // The two parts are negative and add up to minus the simulated discharge: 10 gives -4 and -6.
    flow += stamp + fixed(-0.4 * sim[i]) + "," + fixed(-0.6 * sim[i]) + "\n";
    for (double v : {g, u, is, tr, ev, re, sim[i]})
      budget += fixed(v) + "\t";
    budget += "\n";
    gw += g;
    unsat += u;
    evap += is + tr + ev;
    out += sim[i] / 1000.0;
  }
  const double n = static_cast<double>(sim.size());
  // The closing row holds means for the two storages and sums for the two fluxes. An empty `sim`
  // makes the means 0 / 0, which print as not-a-number.
  for (double v : {gw / n, unsat / n, evap, out})
    budget += fixed(v) + "\t";
  dir.write("discharge.txt", discharge);
  dir.write("storage.txt", storage);
  dir.write("et.txt", et);
  dir.write("recharge.txt", recharge);
  dir.write("flowseparation.txt", flow);
  dir.write("budget.txt", budget);
  write_grid_catchment(dir, 2, 1, 2);
}

// The noise is a product of two sines, not random, so the same arguments give the same series. The
// wave swings by 0.6 and the noise by at most 0.3 of `level`, so a positive level keeps flows
// positive. The wave peaks a quarter of a year after `lag`, near day 91 for a lag of 0.
std::vector<double> seasonal_flow(std::size_t days, double level, double lag) {
  std::vector<double> flow;
  for (std::size_t d = 0; d < days; ++d) {
    const double t = static_cast<double>(d);
    flow.push_back(level * (1.0 + 0.6 * std::sin(2.0 * std::numbers::pi * (t - lag) / 365.25)) +
                   0.3 * level * std::sin(t * 1.7) * std::sin(t * 0.37));
  }
  return flow;
}

std::vector<std::string> ensemble_run_names() {
  std::vector<std::string> names;
  // The count must match the number passed to make_model.py in make_ensemble, which looks for
  // outputs under each of these names.
  for (int k = 1; k <= 12; ++k) {
    char name[16];
    std::snprintf(name, sizeof name, "run%03d", k);
    names.push_back(name);
  }
  return names;
}

std::vector<std::string> ensemble_args(const std::vector<std::string>& extra) {
  std::vector<std::string> args = {"--ensemble"};
  args.insert(args.end(), extra.begin(), extra.end());
  for (const std::string& run : ensemble_run_names())
    args.push_back(run);
  return args;
}

namespace {

// Makes the test ensemble in `dir`; returns why it failed, or "".
std::string make_ensemble(const TempDir& dir) {
  // The order matters below: the observations are altered after the runs are generated and before
  // they are post-processed, so the outputs already reflect the gaps.
  const std::string python = find_on_path("python3");
  if (python.empty()) return "python3 is not on PATH: it is needed to generate the ensemble";
  const std::string parallel = find_on_path("parallel");
  if (parallel.empty()) {
    return "GNU parallel is not on PATH: install Debian's parallel package (apt-get install -y "
           "parallel) to post-process the ensemble";
  }
  const ProgramResult made = run_program(
      python,
      {BASINPOST_SOURCE_DIR "/examples/make_model.py", "--out", dir.path().string(), "--ensemble",
       "12", "--elements", "4", "--segments", "2", "--steps", "120", "--jobs", "1"},
      dir.path());
  if (made.status != 0) return "make_model.py --ensemble failed: " + made.err;
  // The runs share one obs file (hard links): a sentinel and a value that is not a number in it
  // reach every run.
  std::istringstream lines(dir.read("run001/obs"));
  std::string obs;
  // Counted from 0, so 6 and 7 replace the seventh and eighth lines; the others pass through
  // unchanged.
  int step = 0;
  for (std::string line; std::getline(lines, line); ++step)
    obs += (step == 6 ? "-9999" : step == 7 ? "nan" : line) + "\n";
  for (const std::string& run : ensemble_run_names())
    dir.write(run + "/obs", obs);
  // The README's recipe.
  const ProgramResult post = run_program(
      parallel,
      {"-j", "4", "cd {} && echo sh | '" BASINPOST_BINARY "' > basinpost.log", "::::", "runs.txt"},
      dir.path());
  // GNU parallel exits with a nonzero status when a job fails, so one check covers the twelve
  // runs. The loop after it catches a job that ended well but wrote no output.
  if (post.status != 0)
    return "parallel failed (exit status " + std::to_string(post.status) + "): " + post.err;
  for (const std::string& run : ensemble_run_names()) {
    if (!dir.exists(run + "/discharge.txt") || !dir.exists(run + "/calib.txt"))
      return "GNU parallel left " + run + " without its outputs";
  }
  return "";
}

}  // namespace

bool copy_ensemble(const TempDir& dir) {
  // Function-local statics are initialised once, in this order, and make_ensemble needs the
  // directory first. A failure is kept as well: later calls report the same message without trying
  // again.
  static const TempDir made;
  static const std::string failure = make_ensemble(made);
  if (!failure.empty()) {
    ADD_FAILURE() << failure;
    return false;
  }
  // Copying writes separate files, so the hard links between the runs' obs files are not carried
  // over, and a test may change one run without touching the others or the shared original.
  fs::copy(made.path(), dir.path(),
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  return true;
}

ProgramResult run_report_with_threads(const fs::path& dir, const std::vector<std::string>& args,
                                      const std::string& threads) {
  // The lambda stands in for fix_page_date and therefore has to call it, or the page time would no
  // longer be fixed.
  return basinpost_test::run_program(BASINPOST_REPORT_BINARY, args, dir, "", [&] {
    fix_page_date();
    ::setenv("BASINPOST_THREADS", threads.c_str(), 1);
  });
}

std::string find_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return "";
  std::stringstream dirs(path);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    // An empty PATH entry conventionally means the current directory; it is passed over here.
    if (dir.empty()) continue;
    const fs::path candidate = fs::path(dir) / name;
    // Directories can pass the X_OK check too, hence the second test. The first match in PATH
    // order wins.
    if (::access(candidate.c_str(), X_OK) == 0 && fs::is_regular_file(candidate))
      return candidate.string();
  }
  return "";
}

}  // namespace report_test

namespace report_test {

// Columns 1 to 5 stay within 0.5 × column and 0.1 above it, so their ranges never overlap and a
// swapped column shows. Element 3 in column 1 gives 0.5 + 0.001 × (111 mod 101) = 0.51. Column 6
// runs from 0 to 12.
double join_value(int element, int column) {
  if (column == 6) return static_cast<double>((element * 7) % 13);
  return 0.5 * column + 0.001 * static_cast<double>((element * 37) % 101);
}

void write_grid_catchment(const TempDir& dir, int columns, int rows, int segments,
                          int river_steps) {
  const int elements = 2 * columns * rows;
  const int nodes = (columns + 1) * (rows + 1);
  // Nodes are numbered from 1, eastwards along each row and then northwards. With two columns the
  // southern row is 1, 2, 3 and the next starts at 4, so the first cell has a = 1, b = 2, c = 5, d
  // = 4.
  auto node = [&](int i, int j) { return j * (columns + 1) + i + 1; };
  std::string mesh = std::to_string(elements) + " " + std::to_string(nodes) + "\n";
  mesh.reserve(static_cast<std::size_t>(elements) * 24 + static_cast<std::size_t>(nodes) * 48);
  int k = 0;
  for (int j = 0; j < rows; ++j) {
    for (int i = 0; i < columns; ++i) {
      const int a = node(i, j), b = node(i + 1, j), c = node(i + 1, j + 1), d = node(i, j + 1);
      mesh += std::to_string(++k) + " " + std::to_string(a) + " " + std::to_string(b) + " " +
              std::to_string(c) + " 0 0 0\n";
      mesh += std::to_string(++k) + " " + std::to_string(a) + " " + std::to_string(d) + " " +
              std::to_string(c) + " 0 0 0\n";  // clockwise: a, d, c turn to the right
    }
  }
  for (int j = 0; j <= rows; ++j) {
    for (int i = 0; i <= columns; ++i) {
      mesh += std::to_string(node(i, j)) + " " + fixed(100.0 * i) + " " + fixed(100.0 * j) + " " +
              fixed(10.0 + i) + " " + fixed(12.0 + i) + "\n";
    }
  }
  dir.write("sh.mesh", mesh);

  // Segment s runs west from node (s, 0) to node (s - 1, 0); the file lists the easternmost
  // first, so that the outlet, at the western edge, comes last.
  std::string riv = std::to_string(segments) + "\n";
  for (int n = 1; n <= segments; ++n) {
    const int s = segments - n + 1;  // the segment's place from the west
    // With two segments, n = 1 has s = 2, runs from node 3 to node 2 and drains into 2; n = 2 has
    // s = 1, runs from node 2 to node 1 and gets -3, the outlet mark.
    const int down = s == 1 ? -3 : n + 1;
    // The remainder changes nothing while `segments` is at most `columns`; beyond that it wraps
    // round, so the ends remain nodes of the southern edge.
    riv += std::to_string(n) + " " + std::to_string(node(s % (columns + 1), 0)) + " " +
           std::to_string(node((s - 1) % (columns + 1), 0)) + " " + std::to_string(down) +
           " 1 1 1 1 1 0 0\n";
  }
  dir.write("sh.riv", riv);

  std::string table = "\"ID\",\"GW\",\"unsat\",\"is\",\"trans\",\"evapo\",\"maxGW\"\n";
  table.reserve(static_cast<std::size_t>(elements) * 64);
  for (int e = 1; e <= elements; ++e) {
    table += std::to_string(e);
    for (int column = 1; column <= 5; ++column)
      table.append(",").append(fixed(join_value(e, column)));
    // Column 6 is written without decimals, unlike the five before it.
    table.append(",").append(std::to_string(static_cast<int>(join_value(e, 6)))).append("\n");
  }
  dir.write("jointable.txt", table);

  // Each step is one line in the order of sh.riv: two segments at step 1 give 2.000000 and
  // 3.000000.
  if (river_steps > 0) {
    std::string flux;
    for (int step = 1; step <= river_steps; ++step) {
      for (int n = 1; n <= segments; ++n)
        flux.append(fixed(n + step)).append(n == segments ? "\n" : " ");
    }
    dir.write("sh.rivFlx1.txt", flux);
  }
}

std::string chromium_dom(const TempDir& dir, const std::string& page, const std::string& probe,
                         double* seconds) {
  const std::string chromium = find_on_path("chromium");
  if (chromium.empty()) {
    ADD_FAILURE() << "chromium is not on PATH: install Debian's chromium package "
                     "(apt-get install -y chromium) to check the report page";
    return "";
  }
  std::string probed = dir.read(page);
  // The last closing tag is taken, so the same text earlier in a script does not matter. The page
  // must contain one: inserting at npos throws std::out_of_range.
  probed.insert(probed.rfind("</body>"), probe);
  // The probed copy sits in the same directory, so relative links still resolve and the page
  // itself stays as written.
  dir.write("probe.html", probed);
  TempDir profile;
  std::vector<std::string> args = {"--headless",
                                   "--disable-gpu",
                                   "--no-first-run",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--disable-quic",
                                   "--window-size=800,600",
                                   "--user-data-dir=" + profile.path().string()};
  // Chromium refuses to start as root with its sandbox on, as happens in containers.
  if (::geteuid() == 0) args.push_back("--no-sandbox");
  args.push_back("--dump-dom");
  args.push_back("file://" + dir.file("probe.html"));
  const auto start = std::chrono::steady_clock::now();
  const ProgramResult browser = run_program(chromium, args, dir.path());
  // The time includes browser start-up and exit, and is set even when the check below fails.
  if (seconds != nullptr)
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (browser.status != 0 || browser.out.find("<body") == std::string::npos) {
    ADD_FAILURE() << "chromium did not lay out the page (exit status " << browser.status << "):\n"
                  << browser.err.substr(0, 2000);
    return "";
  }
  return browser.out;
}

std::vector<std::map<std::string, std::string>> tags_of_class(const std::string& markup,
                                                              const std::string& tag,
                                                              const std::string& cls) {
  std::vector<std::map<std::string, std::string>> found;
  // The trailing space keeps a search for "a" from matching "abbr"; it also means that a tag
  // without attributes is not found.
  const std::string open = "<" + tag + " ";
  for (std::size_t at = markup.find(open); at != std::string::npos;
       at = markup.find(open, at + 1)) {
    const std::string text = markup.substr(at, markup.find('>', at) - at);
    std::map<std::string, std::string> attributes;
    for (std::size_t eq = text.find("=\""); eq != std::string::npos;
         eq = text.find("=\"", eq + 2)) {
      std::size_t name = eq;
      // Walks back from the equals sign over letters, digits and hyphens, so data-run is kept
      // whole.
      while (name > 0 &&
             (std::isalnum(static_cast<unsigned char>(text[name - 1])) || text[name - 1] == '-'))
        --name;
      const std::size_t close = text.find('"', eq + 2);
      if (close == std::string::npos) break;
      attributes[text.substr(name, eq - name)] = text.substr(eq + 2, close - eq - 2);
      // The loop step adds 2, so the search resumes just after the closing quote and an equals
      // sign inside a value is not taken for another attribute.
      eq = close - 1;
    }
    // Indexing adds an empty "class" entry to a tag that has none, so every returned map has that
    // key.
    const std::string& classes = attributes["class"];
    // Padding both sides with spaces matches whole class names: "bar" is found in "line bar" but
    // not in "bar-low".
    if (cls.empty() || (" " + classes + " ").find(" " + cls + " ") != std::string::npos)
      found.push_back(std::move(attributes));
  }
  return found;
}

}  // namespace report_test
