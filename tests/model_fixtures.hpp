#pragma once

// Small model directories for whole-program tests, and the expectations that go with them.
//
// The base model is a three-element mesh with one clockwise element and a four-segment river
// network with two outlet segments, over two daily output steps starting on 2004/02/28 (so the
// second step falls on the leap day). Every value is chosen so that the basin means, sums and
// time means are exact in binary floating point; the expected files below were worked out by
// hand from the values in the comments.

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "run_helpers.hpp"

namespace basinpost_test {

using Files = std::map<std::string, std::string>;

// Every file a run writes, in the order they are created.
inline const std::vector<std::string>& output_names() {
  static const std::vector<std::string> names = {
      "budget.txt",    "storage.txt",   "et.txt",     "recharge.txt",
      "discharge.txt", "GWunsat.txt",   "tpluse.txt", "flowseparation.txt",
      "simuobs.txt",   "jointable.txt", "calib.txt"};
  return names;
}

// A real as the reports write it: six decimals, a zero without its sign, every NaN as "nan".
inline std::string f6(double value) {
  if (std::isnan(value)) return "nan";
  if (value == 0.0) return "0.000000";
  std::vector<char> text(400);
  std::snprintf(text.data(), text.size(), "%f", value);
  return text.data();
}

// The progress line of 1-based step n with the given output interval.
inline std::string progress(int n, double interval) {
  return std::to_string(n) + "\t" + f6((n - 1) * interval) + "\n";
}

inline const std::string kPrompt = "Please Enter Input File ID\nfor e.g. for sh.forc input sh\n";
inline const std::string kNoStart = "no start.txt file, default time is 2004/1/1\n";

// The console up to and including "riv done.", for a mesh whose total area prints as `total`.
inline std::string through_river(const std::string& total = "4.000000") {
  return kPrompt + "mesh done.\n\nTotalarea is " + total + "\nriv done.\n";
}

inline std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// Numbers 1 to n separated by `sep`, then a line end.
inline std::string numbers(int n, const std::string& sep = " ") {
  std::string text;
  for (int i = 1; i <= n; ++i) {
    if (i > 1) text += sep;
    text += std::to_string(i);
  }
  return text + "\n";
}

// A parameter file whose 24th number is the output interval.
inline std::string para_file(const std::string& interval) {
  return numbers(23) + interval + "\n";
}

// --- the base model ------------------------------------------------------------------------

// Nodes (x, y, zmin, zmax): 1 (0,0,3,6), 2 (4,0,0,3), 3 (0,2,0,3), 4 unused, 5 (1,0,0,0).
// Element 1 = nodes 1,2,3: area 4, zmax 4, zmin 1, wet threshold 2.7.
// Element 2 = nodes 1,3,5: clockwise, area -1, zmax 3, zmin 1, threshold 1.7.
// Element 3 = nodes 1,5,3: area 1, zmax 3, zmin 1, threshold 1.7. Total area 4, so the
// weights are 1, -0.25 and 0.25.
inline const std::string kBaseMesh =
    "3 5\n"
    "1 1 2 3 0 2 3\n"
    "2 1 3 5 1 0 3\n"
    "3 1 5 3 1 2 0\n"
    "1 0 0 3 6\n"
    "2 4 0 0 3\n"
    "3 0 2 0 3\n"
    "4 9 9 0 0\n"
    "5 1 0 0 0\n";

// Segments 2 and 4 are outlets (down -3); 1 drains to 2 and 3 to 4.
inline std::string river_file(const std::vector<int>& downs) {
  std::string text = std::to_string(downs.size()) + "\n";
  for (std::size_t k = 0; k < downs.size(); ++k) {
    const std::string n = std::to_string(k + 1);
    text += n + " " + n + " " + n + " " + std::to_string(downs[k]) + " 1 1 1 1 1 1 0\n";
  }
  return text;
}

inline const std::string kBaseRiver = river_file({2, -3, 4, -3});

inline Files base_model() {
  return {
      {"start.txt", "20040228\n"},
      {"sh.mesh", kBaseMesh},
      {"sh.riv", kBaseRiver + "Shape 1\n1 2 3\n"},
      // step 1: 3 = 2 - 1 + 2; step 2: every element 1, mean 1
      {"sh.GW.txt", "0 2 4 8\n1440 1 1 1\n"},
      // -0.5 = 0.5 - 0.5 - 0.5; 0
      {"sh.unsat.txt", "0 0.5 2 -2\n1440 0 0 0\n"},
      // 1; 2
      {"sh.et0.txt", "0 1 1 1\n1440 2 0 0\n"},
      // 0.25; 0
      {"sh.et1.txt", "0 0.25 0 0\n1440 0 0 0\n"},
      // 0 = 0 - 1 + 1; -1
      {"sh.et2.txt", "0 0 4 4\n1440 0 0 -4\n"},
      // 0.125; 1.25 = 1 - 0.5 + 0.75
      {"sh.Rech.txt", "0 0.125 0 0\n1440 1 2 3\n"},
      // outlets 2 and 4: 20 and 40, then 2 and 4
      {"sh.rivFlx1.txt", "10 20 30 40\n1 2 3 4\n"},
      // baseflow sum 4.5, then 0
      {"sh.rivFlx2.txt", "1 1 1 1\n0 0 0 0\n"},
      {"sh.rivFlx3.txt", "0.5 0 0 0\n0 0 0 0\n"},
      // quickflow sum 10 + 0 - 1 = 9, then 24
      {"sh.rivFlx4.txt", "1 2 3 4\n2 2 2 2\n"},
      {"sh.rivFlx5.txt", "0 0 0 0\n2 2 2 2\n"},
      {"sh.rivFlx6.txt", "0 0 0 -1\n2 2 2 2\n"},
      {"sh.calib", numbers(27)},
      {"sh.para", para_file("1440")},
      {"obs", "100\n200\n"},
  };
}

inline const std::string kBaseConsole = through_river() + "1\t0.000000\n2\t1440.000000\n";

inline const std::string kStorageHeader = "Date,Groundwater(m),Unsaturated(m)\n";
inline const std::string kEtHeader =
    "Date,InterceptionLoss(m/day),Transpiration(m/day),Evaporation(m/day)\n";
inline const std::string kRechargeHeader = "Date,Recharge(m/day),Discharge(m/day)\n";
inline const std::string kDischargeHeader =
    "Date,Simulated_Discharge(cmd),Observed_Discharge(cmd)\n";
inline const std::string kGWunsatHeader = "Data,Groundwater(m)VS.Unsaturated(m)\n";
inline const std::string kTpluseHeader = "Date,T+E(m/day)\n";
inline const std::string kFlowHeader = "Date,Baseflow(cmd),Quickflow(cmd)\n";
inline const std::string kSimuobsHeader =
    "Data,Simulated_Discharge(cmd)VS.Observed_Discharge(cmd)\n";
inline const std::string kJoinHeader =
    "\"ID\",\"GW\",\"unsat\",\"is\",\"trans\",\"evapo\",\"maxGW\"\n";

inline const std::string kBaseCalib =
    "[geolKsatH:1.000000]\t[geolKsatV:2.000000]\t[soilKsatV:3.000000]\t[macKsatH:4.000000]\t"
    "[macKsatV:5.000000]\t[MacroporeDepth:8.000000]\t[Porosity:9.000000]\t[Alpha:10.000000]\t"
    "[Beta:11.000000]\t[Transpiration:20.000000]\t[Evaporation:21.000000]\t"
    "[rivRough:22.000000]\t[rivKsatH:23.000000]\t[rivKsatV:24.000000]\t[rivDepth:26.000000]\t"
    "[rivWidCoeff:27.000000]\t";

// Every output file of the base model's run, worked out by hand.
inline Files base_outputs() {
  return {
      {"storage.txt", kStorageHeader + "2004/02/28 00:00,3.000000,-0.500000\n"
                                       "2004/02/29 00:00,1.000000,0.000000\n"},
      {"et.txt", kEtHeader + "2004/02/28 00:00,1.000000,0.250000,0.000000\n"
                             "2004/02/29 00:00,2.000000,0.000000,-1.000000\n"},
      // the outlet sum per unit area: 60 / 4, then 6 / 4
      {"recharge.txt", kRechargeHeader + "2004/02/28 00:00,0.125000,15.000000\n"
                                         "2004/02/29 00:00,1.250000,1.500000\n"},
      {"discharge.txt", kDischargeHeader + "2004/02/28 00:00,20.000000,100.000000\n"
                                           "2004/02/29 00:00,2.000000,200.000000\n"},
      {"GWunsat.txt", kGWunsatHeader + "3.000000,-0.500000\n1.000000,0.000000\n"},
      {"tpluse.txt", kTpluseHeader + "2004/02/28 00:00,0.250000\n2004/02/29 00:00,-1.000000\n"},
      // a zero baseflow sum is negated and still written without a sign
      {"flowseparation.txt", kFlowHeader + "2004/02/28 00:00,-4.500000,-9.000000\n"
                                           "2004/02/29 00:00,0.000000,-24.000000\n"},
      {"simuobs.txt", kSimuobsHeader + "20.000000,100.000000\n2.000000,200.000000\n"},
      // summary: 4 / 2, -0.5 / 2, 1.25 + 1, 66 / 4
      {"budget.txt",
       "3.000000\t-0.500000\t1.000000\t0.250000\t0.000000\t0.125000\t20.000000\t40.000000\t\n"
       "1.000000\t0.000000\t2.000000\t0.000000\t-1.000000\t1.250000\t2.000000\t4.000000\t\n"
       "2.000000\t-0.250000\t2.250000\t16.500000\t"},
      {"jointable.txt", kJoinHeader + "1,1.500000,0.250000,1.500000,0.125000,0.000000,0\n"
                                      "2,2.500000,1.000000,0.500000,0.000000,2.000000,1\n"
                                      "3,4.500000,-1.000000,0.500000,0.000000,0.000000,1\n"},
      {"calib.txt", kBaseCalib},
  };
}

// The base model's outputs when only its first step is processed.
inline Files base_outputs_first_step() {
  Files files = base_outputs();
  for (const auto& name : output_names()) {
    if (name == "budget.txt" || name == "jointable.txt" || name == "calib.txt") continue;
    const auto lines = split_lines(files[name]);
    files[name] = lines[0] + "\n" + lines[1] + "\n";
  }
  files["budget.txt"] =
      "3.000000\t-0.500000\t1.000000\t0.250000\t0.000000\t0.125000\t20.000000\t40.000000\t\n"
      "3.000000\t-0.500000\t1.250000\t15.000000\t";
  files["jointable.txt"] = kJoinHeader +
                           "1,2.000000,0.500000,1.000000,0.250000,0.000000,0\n"
                           "2,4.000000,2.000000,1.000000,0.000000,4.000000,1\n"
                           "3,8.000000,-2.000000,1.000000,0.000000,4.000000,1\n";
  return files;
}

// The outputs of a run with no output step over a mesh of `elements` elements.
inline Files no_step_outputs(int elements, const std::string& calib = kBaseCalib) {
  Files files = {
      {"storage.txt", kStorageHeader},
      {"et.txt", kEtHeader},
      {"recharge.txt", kRechargeHeader},
      {"discharge.txt", kDischargeHeader},
      {"GWunsat.txt", kGWunsatHeader},
      {"tpluse.txt", kTpluseHeader},
      {"flowseparation.txt", kFlowHeader},
      {"simuobs.txt", kSimuobsHeader},
      {"budget.txt", "nan\tnan\t0.000000\t0.000000\t"},
      {"calib.txt", calib},
  };
  std::string join = kJoinHeader;
  for (int k = 1; k <= elements; ++k)
    join += std::to_string(k) + ",nan,nan,nan,nan,nan,0\n";
  files["jointable.txt"] = join;
  return files;
}

// --- running -------------------------------------------------------------------------------

struct Outcome {
  RunResult run;
  Files after;  // every regular file in the directory after the run, inputs included
  // The output files present after the run.
  Files outputs() const {
    Files found;
    for (const auto& name : output_names()) {
      auto it = after.find(name);
      if (it != after.end()) found[name] = it->second;
    }
    return found;
  }
};

using DirSetup = std::function<void(const ModelDir&)>;

// Writes `model` into a fresh directory (then applies `setup`, if any) and runs the program
// there, once with one reading thread and once with four, each in a directory of its own. The
// two runs must agree in everything: exit status, console, warnings and every file. Returns
// the single-threaded run.
inline Outcome run_model(const Files& model, const std::string& input = "sh\n",
                         const DirSetup& setup = nullptr) {
  Outcome first;
  for (const char* threads : {"1", "4"}) {
    ModelDir dir;
    for (const auto& [name, content] : model)
      dir.write(name, content);
    if (setup) setup(dir);
    Outcome outcome{dir.run(input, threads), dir.files()};
    if (std::string(threads) == "1") {
      first = outcome;
    } else {
      EXPECT_EQ(outcome.run.status, first.run.status) << "exit status differs with 4 threads";
      EXPECT_EQ(outcome.run.out, first.run.out) << "console differs with 4 threads";
      EXPECT_EQ(outcome.run.err, first.run.err) << "standard error differs with 4 threads";
      EXPECT_EQ(outcome.after, first.after) << "files differ with 4 threads";
    }
  }
  return first;
}

// Whether `text` holds `token` as a whole number or word (not as part of a longer one).
inline bool has_token(const std::string& text, const std::string& token) {
  auto is_word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
  for (std::size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + 1)) {
    const std::size_t after = at + token.size();
    if ((at == 0 || !is_word(text[at - 1])) && (after == text.size() || !is_word(text[after]))) {
      return true;
    }
  }
  return false;
}

// Expects a run stopped by an error: exit status 1, exactly one line on standard error that
// names `file` (and `record`, when given), nothing created, emptied or changed.
inline void expect_stopped(const Outcome& outcome, const Files& model, const std::string& file,
                           const std::string& record = "") {
  EXPECT_EQ(outcome.run.status, 1);
  const std::string& err = outcome.run.err;
  EXPECT_TRUE(!err.empty() && err.back() == '\n' && err.find('\n') == err.size() - 1)
      << "not one line on standard error: " << err;
  if (!file.empty()) {
    EXPECT_NE(err.find(file), std::string::npos) << "message does not name " << file << ": " << err;
  }
  if (!record.empty()) {
    EXPECT_TRUE(has_token(err, record)) << "no record " << record << ": " << err;
  }
  EXPECT_EQ(outcome.after, model) << "the directory changed";
}

// Expects one warning line on standard error, naming `file` and step `step`.
inline void expect_one_warning(const std::string& err, const std::string& file, int step) {
  EXPECT_EQ(err.rfind("warning: ", 0), 0u) << err;
  EXPECT_EQ(err.find('\n'), err.size() - 1) << "not one line: " << err;
  EXPECT_NE(err.find(file), std::string::npos) << err;
  EXPECT_TRUE(has_token(err, std::to_string(step))) << "no step " << step << ": " << err;
}

// A model of one element (area 0.5, total 0.5) and `downs.size()` segments whose river flux
// file 1 values are 10, 20, 30, ... in every one of `steps` steps; all other values, the
// observed ones included, are 0.
inline Files one_element_model(const std::vector<int>& downs, int steps = 1) {
  std::string element, river1, river0, observed;
  for (int s = 0; s < steps; ++s) {
    element += std::to_string(s) + " 0\n";
    observed += "0\n";
    for (std::size_t k = 0; k < downs.size(); ++k) {
      river1 += std::to_string(10 * (k + 1)) + " ";
      river0 += "0 ";
    }
    river1 += "\n";
    river0 += "\n";
  }
  Files model = {
      {"start.txt", "20040101\n"},
      {"sh.mesh", "1 3\n1 1 2 3 0 0 0\n1 0 0 0 1\n2 1 0 0 1\n3 0 1 0 1\n"},
      {"sh.riv", river_file(downs)},
      {"sh.calib", numbers(27)},
      {"sh.para", para_file("1440")},
      {"sh.rivFlx1.txt", river1},
      {"obs", observed},
  };
  for (const char* name : {"GW", "unsat", "et0", "et1", "et2", "Rech"})
    model[std::string("sh.") + name + ".txt"] = element;
  for (int f = 2; f <= 6; ++f)
    model["sh.rivFlx" + std::to_string(f) + ".txt"] = river0;
  return model;
}

}  // namespace basinpost_test
