// Inputs that stop a run before any output exists, and outputs that cannot be written.

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "model_fixtures.hpp"

namespace basinpost_test {
namespace {

std::string without_last(std::string text, std::size_t count) {
  text.resize(text.size() - count);
  return text;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  if (at == std::string::npos) ADD_FAILURE() << "fixture holds no \"" << from << "\"";
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

struct FaultCase {
  std::string what;
  std::function<void(Files&)> change;
  std::string file;                   // the file the message must name ("" for standard input)
  std::string record;                 // the record it must name, where there is one
  std::string reason;                 // the phrase that says what was wrong
  std::vector<std::string> consoles;  // the dialogue up to the fault, each acceptable
  std::string input = "sh\n";
};

TEST(Faults, BrokenInputsStopTheRunBeforeAnyOutput) {
  const std::string mesh_read = kPrompt;
  const std::string meshed = kPrompt + "mesh done.\n\nTotalarea is 4.000000\n";
  const std::string river_read = through_river();
  // A bad node reference may be found while the records are read or when the geometry is
  // computed from them.
  const std::vector<std::string> node_ref = {kPrompt, kPrompt + "mesh done.\n"};
  auto mesh = [](std::string text) { return [text](Files& m) { m["sh.mesh"] = text; }; };
  auto river = [](std::string text) { return [text](Files& m) { m["sh.riv"] = text; }; };
  auto set = [](std::string name, std::string text) {
    return [name, text](Files& m) { m[name] = text; };
  };
  const std::string no_file = std::string("cannot open: ") + std::strerror(ENOENT);
  const std::string no_outlet =
      "no outlet segment (down -3), and no outletID names the segment whose discharge is reported";
  std::vector<FaultCase> cases = {
      {"start date with slashes",
       set("start.txt", "2004/03/15\n"),
       "start.txt",
       "",
       "no month in the start date",
       {""}},
      {"empty start date file",
       set("start.txt", ""),
       "start.txt",
       "",
       "no year in the start date",
       {""}},
      {"start date without its day",
       set("start.txt", "2004 3\n"),
       "start.txt",
       "",
       "no day in the start date",
       {""}},
      {"no project name before the end of input",
       [](Files&) {},
       "",
       "",
       "standard input: ends before a project name was typed",
       {kPrompt},
       ""},
      {"only white space on standard input",
       [](Files&) {},
       "",
       "",
       "standard input: ends before a project name was typed",
       {kPrompt},
       " \n\n\t"},
      {"no mesh file", [](Files& m) { m.erase("sh.mesh"); }, "sh.mesh", "", no_file, {mesh_read}},
      {"empty mesh file", mesh(""), "sh.mesh", "", "header: the file ends early", {mesh_read}},
      {"mesh ending inside element 3",
       mesh("3 5\n1 1 2 3 0 2 3\n2 1 3 5 1 0 3\n3 1 5"),
       "sh.mesh",
       "3",
       "element 3: the file ends early",
       {mesh_read}},
      {"mesh ending inside node 5",
       mesh(without_last(kBaseMesh, 3)),
       "sh.mesh",
       "5",
       "node 5: the file ends early",
       {mesh_read}},
      {"a word in element 2",
       mesh(replaced(kBaseMesh, "2 1 3 5", "2 1 3 five")),
       "sh.mesh",
       "2",
       "element 2: found \"five\" where an integer belongs",
       {mesh_read}},
      {"a word in node 4",
       mesh(replaced(kBaseMesh, "4 9 9", "4 9 nine")),
       "sh.mesh",
       "4",
       "node 4: found \"nine\" where a number belongs",
       {mesh_read}},
      {"negative element count",
       mesh(replaced(kBaseMesh, "3 5\n", "-3 5\n")),
       "sh.mesh",
       "",
       "negative element count -3",
       {mesh_read}},
      {"negative node count",
       mesh(replaced(kBaseMesh, "3 5\n", "3 -5\n")),
       "sh.mesh",
       "",
       "negative node count -5",
       {mesh_read}},
      {"node count beyond 32 bits",
       mesh(replaced(kBaseMesh, "3 5\n", "3 4294967301\n")),
       "sh.mesh",
       "",
       "header: an integer outside 32 bits",
       {mesh_read}},
      {"element count beyond 32 bits",
       mesh(replaced(kBaseMesh, "3 5\n", "2147483651 5\n")),
       "sh.mesh",
       "",
       "header: an integer outside 32 bits",
       {mesh_read}},
      {"node reference beyond 32 bits in element 1",
       mesh(replaced(kBaseMesh, "1 1 2 3", "1 4294967297 2 3")),
       "sh.mesh",
       "1",
       "element 1: an integer outside 32 bits",
       {mesh_read}},
      {"node reference 0 in element 2", mesh(replaced(kBaseMesh, "2 1 3 5", "2 1 3 0")), "sh.mesh",
       "2", "node reference 0 outside 1 to 5", node_ref},
      {"node reference past the last node in element 3",
       mesh(replaced(kBaseMesh, "3 1 5 3", "3 1 6 3")), "sh.mesh", "3",
       "node reference 6 outside 1 to 5", node_ref},
      {"empty river network",
       river(""),
       "sh.riv",
       "",
       "segment count: the file ends early",
       {meshed}},
      {"river network ending inside segment 4",
       river(without_last(kBaseRiver, 8)),
       "sh.riv",
       "4",
       "segment 4: the file ends early",
       {meshed}},
      {"a word in segment 2",
       river(replaced(kBaseRiver, "2 2 2 -3", "2 2 two -3")),
       "sh.riv",
       "2",
       "segment 2: found \"two\" where an integer belongs",
       {meshed}},
      {"negative segment count",
       river(replaced(kBaseRiver, "4\n", "-4\n")),
       "sh.riv",
       "",
       "negative segment count -4",
       {meshed}},
      {"segment count beyond 32 bits",
       river(replaced(kBaseRiver, "4\n", "4294967300\n")),
       "sh.riv",
       "",
       "segment count: an integer outside 32 bits",
       {meshed}},
      {"downstream reference beyond 32 bits in segment 4",
       river(replaced(kBaseRiver, "4 4 4 -3", "4 4 4 4294967293")),
       "sh.riv",
       "4",
       "segment 4: an integer outside 32 bits",
       {meshed}},
      {"no calibration file",
       [](Files& m) { m.erase("sh.calib"); },
       "sh.calib",
       "",
       no_file,
       {river_read}},
      {"no parameter file",
       [](Files& m) { m.erase("sh.para"); },
       "sh.para",
       "",
       no_file,
       {river_read}},
      {"parameter file of 23 numbers",
       set("sh.para", numbers(23)),
       "sh.para",
       "",
       "holds only 23 numbers; the output interval is its 24th",
       {river_read}},
      {"parameter file with a word before its 24th number",
       set("sh.para", numbers(9) + "ten " + numbers(14)),
       "sh.para",
       "",
       "number 10: found \"ten\" where a number belongs",
       {river_read}},
      {"an output interval of 0 minutes",
       set("sh.para", para_file("0")),
       "sh.para",
       "",
       "the output interval (its 24th number) is 0 minutes; it must be a finite number of "
       "minutes other than 0",
       {river_read}},
      {"an output interval of -0 minutes",
       set("sh.para", para_file("-0.0")),
       "sh.para",
       "",
       "is -0 minutes",
       {river_read}},
      {"an output interval that is not a number",
       set("sh.para", para_file("nan")),
       "sh.para",
       "",
       "is nan minutes",
       {river_read}},
      {"an infinite output interval",
       set("sh.para", para_file("inf")),
       "sh.para",
       "",
       "is inf minutes",
       {river_read}},
      {"an output interval beyond the double range",
       set("sh.para", para_file("-1e999")),
       "sh.para",
       "",
       "is -inf minutes",
       {river_read}},
      {"empty outletID", set("outletID", ""), "outletID", "", "the file ends early", {river_read}},
      {"outletID holding a word",
       set("outletID", "outlet\n"),
       "outletID",
       "",
       "found \"outlet\" where a segment number belongs",
       {river_read}},
      {"outletID 0",
       set("outletID", "0\n"),
       "outletID",
       "",
       "segment 0 does not exist; the river network has segments 1 to 4",
       {river_read}},
      {"outletID past the last segment",
       set("outletID", "5\n"),
       "outletID",
       "",
       "segment 5 does not exist; the river network has segments 1 to 4",
       {river_read}},
      {"outletID -2",
       set("outletID", "-2\n"),
       "outletID",
       "",
       "segment -2 does not exist; the river network has segments 1 to 4",
       {river_read}},
      {"outletID beyond 32 bits",
       set("outletID", "4294967298\n"),
       "outletID",
       "",
       "an integer outside 32 bits",
       {river_read}},
      {"bad outletID found after the missing observations are announced",
       [](Files& m) {
         m.erase("obs");
         m["outletID"] = "x";
       },
       "outletID",
       "",
       "found \"x\" where a segment number belongs",
       {river_read + "no observation\n"}},
      {"no outlet segment and no outletID",
       river(river_file({2, 3, 4, 1})),
       "sh.riv",
       "",
       no_outlet,
       {river_read}},
      {"no outlet segment and outletID -1",
       [](Files& m) {
         m["sh.riv"] = river_file({2, 3, 4, 1});
         m["outletID"] = "-1\n";
       },
       "sh.riv",
       "",
       no_outlet,
       {river_read}},
  };
  for (const char* f : {"GW", "unsat", "et0", "et1", "et2", "Rech", "rivFlx1", "rivFlx2", "rivFlx3",
                        "rivFlx4", "rivFlx5", "rivFlx6"}) {
    const std::string name = std::string("sh.") + f + ".txt";
    cases.push_back(
        {"no " + name, [name](Files& m) { m.erase(name); }, name, "", no_file, {river_read}});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Files model = base_model();
    c.change(model);
    // An output of an earlier run must survive untouched.
    model["jointable.txt"] = "an earlier join table\n";
    const Outcome outcome = run_model(model, c.input);
    expect_stopped(outcome, model, c.file, c.record);
    EXPECT_NE(outcome.run.err.find(c.reason), std::string::npos)
        << "no \"" << c.reason << "\": " << outcome.run.err;
    bool known = false;
    for (const auto& console : c.consoles)
      known = known || outcome.run.out == console;
    EXPECT_TRUE(known) << "console: " << outcome.run.out;
  }
}

// Every output file replaced by a directory, which the output cannot replace: the run must stop
// with status 1 and say which file failed and why, and leave the directory as it was. (Full disks
// and a full console are in run_replacement_test.cpp.)
TEST(Faults, WriteFailuresStopTheRun) {
  for (const auto& name : output_names()) {
    SCOPED_TRACE(name + " as a directory");
    const Outcome outcome = run_model(base_model(), "sh\n", [&name](const ModelDir& dir) {
      std::filesystem::create_directory(dir.path() / name);
    });
    EXPECT_EQ(outcome.run.status, 1);
    const std::string& err = outcome.run.err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << "not one line: " << err;
    EXPECT_NE(err.find(name), std::string::npos) << err;
    const char* reason = std::strerror(EISDIR);
    EXPECT_NE(err.find(reason), std::string::npos) << "no \"" << reason << "\": " << err;
    EXPECT_EQ(outcome.outputs(), Files()) << "an output was created";
  }
}

}  // namespace
}  // namespace basinpost_test
