// Inputs that a run must come through without a crash, a hang or a huge allocation: inputs that
// are directories, model output files cut off in the middle of a number, NUL bytes and very
// long lines, line ends of other systems, numbers beyond the double range, a mesh without
// elements, a river network without segments, and counts that claim far more records than the
// file holds.

#include <sys/resource.h>
#include <unistd.h>

#include <cfloat>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "model_fixtures.hpp"

namespace basinpost_test {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

std::string with_crlf(std::string text) {
  for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2))
    text.replace(at, 1, "\r\n");
  return text;
}

std::string replaced_all(std::string text, char from, char to) {
  for (char& c : text)
    if (c == from) c = to;
  return text;
}

const char* const kElementFiles[] = {"sh.GW.txt",  "sh.unsat.txt", "sh.et0.txt",
                                     "sh.et1.txt", "sh.et2.txt",   "sh.Rech.txt"};
const char* const kRiverFiles[] = {"sh.rivFlx1.txt", "sh.rivFlx2.txt", "sh.rivFlx3.txt",
                                   "sh.rivFlx4.txt", "sh.rivFlx5.txt", "sh.rivFlx6.txt"};

TEST(Robustness, InputThatIsADirectoryStopsTheRun) {
  std::vector<std::string> names = {"sh.mesh",   "sh.riv", "sh.calib", "sh.para",
                                    "start.txt", "obs",    "outletID"};
  names.insert(names.end(), std::begin(kElementFiles), std::end(kElementFiles));
  names.insert(names.end(), std::begin(kRiverFiles), std::end(kRiverFiles));
  for (const auto& name : names) {
    SCOPED_TRACE(name + " is a directory");
    Files model = base_model();
    model.erase(name);
    model["jointable.txt"] = "an earlier join table\n";
    const Outcome outcome = run_model(
        model, "sh\n", [&name](const ModelDir& dir) { fs::create_directory(dir.path() / name); });
    expect_stopped(outcome, model, name);
    EXPECT_NE(outcome.run.err.find("directory"), std::string::npos) << outcome.run.err;
    EXPECT_EQ(outcome.run.out.find("\n1\t"), std::string::npos) << "a step was processed";
  }
}

// Each case damages the base model's files; the run ends with status 0 and processes all,
// the first or none of its two steps. A warning names the file and the step that it could not
// complete, or the groundwater line that does not begin with a number; only the groundwater
// file's own end ends the steps without one.
TEST(Robustness, DamagedModelOutputFiles) {
  enum Steps { kBoth, kFirst, kNone };
  struct DamageCase {
    std::string what;
    std::function<void(Files&)> change;
    Steps steps;
    std::string warned_file = "";  // "" for no warning
  };
  auto set = [](std::string name, std::string text) {
    return [name, text](Files& m) { m[name] = text; };
  };
  const std::string mb10(10 << 20, 'x');
  const std::string blanks10(10 << 20, ' ');
  std::vector<DamageCase> cases = {
      // A cut that leaves a shorter number: "0.25" cut to "0." reads 0, "2e" reads 2, the
      // values the base model has there, so nothing shows the cut.
      {"unsaturated storage cut inside its last number",
       set("sh.unsat.txt", "0 0.5 2 -2\n1440 0 0 0."), kBoth},
      {"river flux file 6 cut inside an exponent", set("sh.rivFlx6.txt", "0 0 0 -1\n2 2 2 2e"),
       kBoth},
      {"groundwater file cut after the point of its last number",
       set("sh.GW.txt", "0 2 4 8\n1440 1 1 1."), kBoth},
      // A cut that leaves no number where one belongs.
      {"groundwater file cut inside step 2's time value", set("sh.GW.txt", "0 2 4 8\n14"), kFirst,
       "sh.GW.txt"},
      {"evaporation file cut after a sign", set("sh.et2.txt", "0 0 4 4\n1440 0 0 -"), kFirst,
       "sh.et2.txt"},
      {"river flux file 4 cut at a point", set("sh.rivFlx4.txt", "1 2 3 4\n2 2 2 ."), kFirst,
       "sh.rivFlx4.txt"},
      {"transpiration file cut inside an infinity", set("sh.et1.txt", "0 0.25 0 0\n1440 0 0 i"),
       kFirst, "sh.et1.txt"},
      // NUL bytes in the groundwater file.
      {"a NUL byte in a groundwater remark", set("sh.GW.txt", "0 2 4 8 re\0mark\n1440 1 1 1\n"s),
       kBoth},
      {"a NUL byte where step 2 begins", set("sh.GW.txt", "0 2 4 8\n\0"s + "1440 1 1 1\n"), kFirst,
       "sh.GW.txt"},
      {"a NUL byte between groundwater values", set("sh.GW.txt", "0 2\0 4 8\n1440 1 1 1\n"s), kNone,
       "sh.GW.txt"},
      // Lines of 10 MB in the groundwater file.
      {"a 10 MB remark after step 1's values",
       set("sh.GW.txt", "0 2 4 8 " + mb10 + "\n1440 1 1 1\n"), kBoth},
      {"a 10 MB line of blanks between the records",
       set("sh.GW.txt", "0 2 4 8\n" + blanks10 + "\n1440 1 1 1\n"), kBoth},
      {"a 10 MB line without a line end after the last record",
       set("sh.GW.txt", "0 2 4 8\n1440 1 1 1 " + mb10), kBoth},
      {"a 10 MB word where step 2 begins", set("sh.GW.txt", "0 2 4 8\n" + mb10 + " 1 1 1\n"),
       kFirst, "sh.GW.txt"},
      // Line ends of other systems: CR LF is white space like LF, and so is a lone CR, except
      // that only LF ends a groundwater line.
      {"CR LF files whose last line ends in CR alone",
       [](Files& m) {
         for (auto& [name, text] : m) {
           text = with_crlf(text);
           if (!text.empty() && text.back() == '\n') text.pop_back();
         }
       },
       kBoth},
      {"CR line ends in every file but the groundwater file",
       [](Files& m) {
         for (auto& [name, text] : m)
           if (name != "sh.GW.txt") text = replaced_all(text, '\n', '\r');
       },
       kBoth},
      {"CR line ends in the groundwater file make one line of one step",
       [](Files& m) { m["sh.GW.txt"] = replaced_all(m["sh.GW.txt"], '\n', '\r'); }, kFirst},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Files model = base_model();
    c.change(model);
    const Outcome outcome = run_model(model);
    EXPECT_EQ(outcome.run.status, 0) << outcome.run.err;
    const Files expected = c.steps == kBoth    ? base_outputs()
                           : c.steps == kFirst ? base_outputs_first_step()
                                               : no_step_outputs(3);
    EXPECT_EQ(outcome.outputs(), expected);
    const std::string console =
        through_river() + (c.steps == kBoth    ? "1\t0.000000\n2\t1440.000000\n"
                           : c.steps == kFirst ? "1\t0.000000\n"
                                               : "");
    EXPECT_EQ(outcome.run.out, console);
    if (c.warned_file.empty()) {
      EXPECT_EQ(outcome.run.err, "");
    } else {
      expect_one_warning(outcome.run.err, c.warned_file, c.steps == kFirst ? 2 : 1);
    }
    // The message shows what it found as printable text, never a raw control byte.
    for (char ch : outcome.run.err)
      EXPECT_TRUE(ch == '\n' || (ch >= 0x20 && ch < 0x7f)) << "byte " << int(ch) << " in message";
  }
}

// Values beyond the double range become the infinity or the zero of their sign, as strtod
// gives them; a zero is written 0.000000 whatever its sign, a tiny value that is not zero keeps
// the sign that "%f" gives it. One element of area 0.5 and one outlet segment, one step.
TEST(Robustness, NumbersBeyondTheDoubleRange) {
  Files model = one_element_model({-3});
  model["sh.GW.txt"] = "0 1e400\n";
  model["sh.unsat.txt"] = "0 -1E+400\n";
  model["sh.et0.txt"] = "0 " + std::string(400, '9') + "\n";
  model["sh.et1.txt"] = "0 -1e-99999999999999999999\n";
  model["sh.et2.txt"] = "0 0e999999999999\n";
  model["sh.Rech.txt"] = "0 1.7976931348623159e308\n";   // just past the largest double
  model["sh.rivFlx1.txt"] = "1.7976931348623158e308\n";  // rounds to the largest double
  model["sh.rivFlx2.txt"] = "-1e309\n";
  model["sh.rivFlx4.txt"] = "4e-324\n";  // the smallest subnormal, negated into the report
  model["sh.rivFlx5.txt"] = "1e-400\n";
  const Outcome outcome = run_model(model);
  ASSERT_EQ(outcome.run.status, 0) << outcome.run.err;
  EXPECT_EQ(outcome.run.err, "");
  const std::string stamp = "2004/01/01 00:00,";
  const std::string max = f6(DBL_MAX);
  const Files expected = {
      {"storage.txt", kStorageHeader + stamp + "inf,-inf\n"},
      {"et.txt", kEtHeader + stamp + "inf,0.000000,0.000000\n"},
      // the outlet discharge per unit area: DBL_MAX / 0.5
      {"recharge.txt", kRechargeHeader + stamp + "inf,inf\n"},
      {"discharge.txt", kDischargeHeader + stamp + max + ",0.000000\n"},
      {"GWunsat.txt", kGWunsatHeader + "inf,-inf\n"},
      {"tpluse.txt", kTpluseHeader + stamp + "0.000000\n"},
      {"flowseparation.txt", kFlowHeader + stamp + "inf,-0.000000\n"},
      {"simuobs.txt", kSimuobsHeader + max + ",0.000000\n"},
      {"budget.txt",
       "inf\t-inf\tinf\t0.000000\t0.000000\tinf\t" + max + "\t\n" + "inf\t-inf\tinf\tinf\t"},
      {"jointable.txt", kJoinHeader + "1,inf,-inf,inf,0.000000,0.000000,1\n"},
      {"calib.txt", kBaseCalib},
  };
  EXPECT_EQ(outcome.outputs(), expected);
}

// A mesh without elements: every basin mean is a sum of no terms, 0; the total area is 0, so
// the outlet discharge per unit area is infinite; the join table holds its header only.
TEST(Robustness, MeshWithoutElements) {
  Files model = base_model();
  model["sh.mesh"] = "0 0\n";
  const Outcome outcome = run_model(model);
  ASSERT_EQ(outcome.run.status, 0) << outcome.run.err;
  EXPECT_EQ(outcome.run.err, "");
  EXPECT_EQ(outcome.run.out, through_river("0.000000") + "1\t0.000000\n2\t1440.000000\n");
  Files expected = base_outputs();
  const std::string day1 = "2004/02/28 00:00,", day2 = "2004/02/29 00:00,";
  expected["storage.txt"] =
      kStorageHeader + day1 + "0.000000,0.000000\n" + day2 + "0.000000,0.000000\n";
  expected["et.txt"] =
      kEtHeader + day1 + "0.000000,0.000000,0.000000\n" + day2 + "0.000000,0.000000,0.000000\n";
  expected["recharge.txt"] = kRechargeHeader + day1 + "0.000000,inf\n" + day2 + "0.000000,inf\n";
  expected["GWunsat.txt"] = kGWunsatHeader + "0.000000,0.000000\n0.000000,0.000000\n";
  expected["tpluse.txt"] = kTpluseHeader + day1 + "0.000000\n" + day2 + "0.000000\n";
  const std::string zeros = "0.000000\t0.000000\t0.000000\t0.000000\t0.000000\t0.000000\t";
  expected["budget.txt"] = zeros + "20.000000\t40.000000\t\n" + zeros + "2.000000\t4.000000\t\n" +
                           "0.000000\t0.000000\t0.000000\tinf\t";
  expected["jointable.txt"] = kJoinHeader;
  EXPECT_EQ(outcome.outputs(), expected);
}

// A river network without segments has no outlet, and no segment 1 for outletID to name.
TEST(Robustness, RiverNetworkWithoutSegments) {
  struct Case {
    const char* what;
    const char* outlet;  // outletID, or null for none
    std::string file;    // the file the message names
  };
  const std::vector<Case> cases = {
      {"outletID naming segment 1", "1\n", "outletID"},
      {"no outletID", nullptr, "sh.riv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Files model = base_model();
    model["sh.riv"] = "0\n";
    for (const char* f : kRiverFiles)
      model[f] = "";
    if (c.outlet != nullptr) model["outletID"] = c.outlet;
    const Outcome outcome = run_model(model);
    expect_stopped(outcome, model, c.file, c.outlet != nullptr ? "1" : "");
  }
}

// Runs basinpost in `dir` with "sh" typed, where no allocation of more than 1 GiB succeeds: under
// an address-space limit, or, with a sanitizer (which reserves far more address space than that
// for itself), under its allocator's size limit.
RunResult run_with_memory_limit(const ModelDir& dir) {
  return run_program(BASINPOST_BINARY, {}, dir.path(), "sh\n", [] {
    if (*kSanitizerOptions != '\0') {
      std::string options = "max_allocation_size_mb=1024";
      if (const char* given = std::getenv(kSanitizerOptions)) {
        options = std::string(given) + ":" + options;
      }
      ::setenv(kSanitizerOptions, options.c_str(), 1);
    } else {
      const rlimit limit{rlim_t{1} << 30, rlim_t{1} << 30};
      ::setrlimit(RLIMIT_AS, &limit);
    }
    ::setenv("BASINPOST_THREADS", "1", 1);
  });
}

// A file of a few bytes whose count claims two billion records ends early; the tables grow with
// the records that are there, so the run needs no allocation near the size the count claims (one
// that the limit refuses ends the run otherwise than with the file's message).
TEST(Robustness, CountsBeyondTheRecordsCostNoMemory) {
  struct ClaimCase {
    const char* what;
    std::string file;
    std::string content;
    std::string record;
  };
  const std::vector<ClaimCase> cases = {
      {"a 30-byte mesh claiming 2,000,000,000 elements", "sh.mesh",
       "2000000000 3\n1 1 2 3 0 0 0\n   ", "2"},
      {"a mesh claiming 2,000,000,000 nodes", "sh.mesh", "1 2000000000\n1 1 2 3 0 0 0\n1 0 0 0 1\n",
       "2"},
      {"a river network claiming 2,000,000,000 segments", "sh.riv",
       "2000000000\n1 1 1 -3 1 1 1 1 1 1 0\n", "2"},
  };
  ASSERT_EQ(cases[0].content.size(), 30u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Files model = base_model();
    model[c.file] = c.content;
    ModelDir dir;
    for (const auto& [name, content] : model)
      dir.write(name, content);
    const Outcome outcome{run_with_memory_limit(dir), dir.files()};
    expect_stopped(outcome, model, c.file, c.record);
    EXPECT_NE(outcome.run.err.find("ends early"), std::string::npos) << outcome.run.err;
  }
}

}  // namespace
}  // namespace basinpost_test
