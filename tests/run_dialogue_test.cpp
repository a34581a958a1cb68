// The console dialogue, the start date file, the mesh geometry as the total area line shows
// it, the outlet list and choice, and the one fatal error of a missing river network.

#include <string>
#include <vector>

#include "model_fixtures.hpp"

namespace basinpost_test {
namespace {

// The date stamps at the head of storage.txt's rows.
std::vector<std::string> stamps(const Outcome& outcome) {
  std::vector<std::string> found;
  const auto lines = split_lines(outcome.after.at("storage.txt"));
  // Row 0 is the header. A stamp such as "2004/02/28 00:00" is 16 characters long, so the comma
  // after it is left out.
  for (std::size_t i = 1; i < lines.size(); ++i)
    found.push_back(lines[i].substr(0, 16));
  return found;
}

// One run of the base model: `change` edits its files beforehand, `input` is what is typed at the
// prompt, and `console` and `stamps` are the exact output and the dates expected.
struct DialogueCase {
  const char* what;
  std::function<void(Files&)> change;
  std::string input;
  std::string console;
  std::vector<std::string> stamps;
};

TEST(Dialogue, ConsoleShowsExactlyTheDialogue) {
  // Each progress line is the step number, a tab and the minutes since the start, (n - 1) * 1440
  // for daily steps. It is spelled out for the case without observations, whose extra line falls
  // between the river network and the steps, where kBaseConsole cannot be used.
  const std::string steps = "1\t0.000000\n2\t1440.000000\n";
  // The base model starts on 28 February 2004, so its second step is the leap day. Without
  // start.txt the dates fall back to 1 January 2004. The prompt cases vary just the typed text and
  // expect the same console, so the project name is the first word, whatever blanks, line ends or
  // further words surround it.
  const std::vector<DialogueCase> cases = {
      {"start file present",
       [](Files&) {},
       "sh\n",
       kBaseConsole,
       {"2004/02/28 00:00", "2004/02/29 00:00"}},
      {"no start file: default date announced before the prompt",
       [](Files& m) { m.erase("start.txt"); },
       "sh\n",
       kNoStart + kBaseConsole,
       {"2004/01/01 00:00", "2004/01/02 00:00"}},
      {"two words on the prompt line: the first is the project",
       [](Files&) {},
       "sh other.words\n",
       kBaseConsole,
       {"2004/02/28 00:00", "2004/02/29 00:00"}},
      {"blank lines and blanks before the word",
       [](Files&) {},
       "\n\n \t sh\nmore\n",
       kBaseConsole,
       {"2004/02/28 00:00", "2004/02/29 00:00"}},
      {"word ended by the end of input",
       [](Files&) {},
       "sh",
       kBaseConsole,
       {"2004/02/28 00:00", "2004/02/29 00:00"}},
      {"line typed with CR LF",
       [](Files&) {},
       "sh\r\n",
       kBaseConsole,
       {"2004/02/28 00:00", "2004/02/29 00:00"}},
      {"no observation file: announced after the river network",
       [](Files& m) { m.erase("obs"); },
       "sh\n",
       through_river() + "no observation\n" + steps,
       {"2004/02/28 00:00", "2004/02/29 00:00"}},
      {"outletID present: nothing printed",
       [](Files& m) { m["outletID"] = "2\n"; },
       "sh\n",
       kBaseConsole,
       {"2004/02/28 00:00", "2004/02/29 00:00"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new copy per case, so a file erased or added by one case is back to normal for the next.
    Files model = base_model();
    c.change(model);
    const Outcome outcome = run_model(model, c.input);
    EXPECT_EQ(outcome.run.status, 0);
    EXPECT_EQ(outcome.run.out, c.console);
    EXPECT_EQ(outcome.run.err, "");
    EXPECT_EQ(stamps(outcome), c.stamps);
  }
}

// The project name is the stem of the composed names only; start.txt, obs, outletID and every
// output stay in the working directory, also when the name holds a directory part.
TEST(Dialogue, ProjectNameOfAnyLengthOrWithADirectory) {
  for (const std::string name :
       {"a_project_name_well_beyond_fourteen_characters", "model/run_2004/sh"}) {
    SCOPED_TRACE(name);
    // `fixed` collects the files whose names do not depend on the project, `composed` those that
    // begin with it.
    Files fixed, composed;
    for (const auto& [file, content] : base_model()) {
      if (file.rfind("sh.", 0) == 0) {
        // Cutting the two letters "sh" keeps the dot and the ending: "sh.riv" becomes
        // "model/run_2004/sh.riv" for the second name.
        composed[name + file.substr(2)] = content;
      } else {
        fixed[file] = content;
      }
    }
    // The composed files are written through the callback because one of the names lies in a
    // directory that has to be created first.
    const Outcome outcome = run_model(fixed, name + "\n", [&composed](const ModelDir& dir) {
      for (const auto& [file, content] : composed) {
        // For a name without a directory part the parent is the model directory itself, and
        // create_directories accepts one that already exists.
        std::filesystem::create_directories((dir.path() / file).parent_path());
        dir.write(file, content);
      }
    });
    EXPECT_EQ(outcome.run.status, 0) << outcome.run.err;
    EXPECT_EQ(outcome.run.out, kBaseConsole);
    // The same outputs as for the short name "sh": neither the length of the project name nor its
    // directory may show in them.
    EXPECT_EQ(outcome.outputs(), base_outputs());
  }
}

TEST(Dialogue, StartDateFileForms) {
  // Year, month and day are read with widths of at most 4, 2 and 2 characters, with white space
  // skipped before each, so "20040315" and "2004 3 15" agree and the digits after the eighth in
  // "200403151999" are ignored. Out of range months carry: month 31 is two years and seven months,
  // hence July 2006, and month -1 lies one before month 0, December 2003, hence November.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"20040315\n", "2004/03/15 00:00"},
      {"2004 3 15\n", "2004/03/15 00:00"},
      {"2004 03 15\n", "2004/03/15 00:00"},
      {"20040315", "2004/03/15 00:00"},
      {"\n  2004\n\t3\r\n15\r\n", "2004/03/15 00:00"},
      {"20040315 anything after the day\n", "2004/03/15 00:00"},
      {"200403151999\n", "2004/03/15 00:00"},
      // widths 4, 2, 2: month 31 and day 5, which carry into July 2006
      {"2004315\n", "2006/07/05 00:00"},
      // a sign counts toward the width: month -1, day 5
      {"2004-1+5\n", "2003/11/05 00:00"},
  };
  for (const auto& [content, first] : cases) {
    SCOPED_TRACE("start.txt holding \"" + content + "\"");
    Files model = base_model();
    model["start.txt"] = content;
    const Outcome outcome = run_model(model);
    EXPECT_EQ(outcome.run.status, 0);
    // However the date is written, the console stays the same; the start date shows in the stamps
    // alone.
    EXPECT_EQ(outcome.run.out, kBaseConsole);
    // Fatal on a mismatch, since the first stamp is indexed next. Two are expected, one per step
    // of the base model.
    ASSERT_EQ(stamps(outcome).size(), 2u);
    EXPECT_EQ(stamps(outcome)[0], first);
  }
}

// Meshes read with a groundwater file of no step: only the geometry shows, in the total area
// line, and the number of elements, in the join table's rows.
TEST(Dialogue, TotalAreaFromSignedElementAreas) {
  struct MeshCase {
    const char* what;
    std::string mesh;
    std::string total;
    int elements;
  };
  // Three nodes at (0,0), (1,0) and (0,1). Taken in the order 1 2 3 they run counterclockwise and
  // give an area of 0.5, in the order 1 3 2 they give -0.5.
  const std::string pair_nodes = "1 0 0 0 1\n2 1 0 0 1\n3 0 1 0 1\n";
  std::string one_line = kBaseMesh;
  for (char& ch : one_line)
    if (ch == '\n') ch = ' ';
  std::string crlf;
  // Puts a carriage return before each line end and copies the other characters unchanged.
  for (char ch : kBaseMesh)
    crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  // Areas are summed with their signs. In the mesh addressed by position, the corners of element 1
  // are (0,0), (4,0) and (0,2), giving 4; elements 2 and 3 share the corners (0,0), (0,2) and
  // (1,0) in opposite order, giving -1 and 1, so the total is 4. The large triangle has legs of
  // 2e6 and 1e6, hence 1e12, a value that needs 28 significant bits and would be rounded in single
  // precision.
  const std::vector<MeshCase> cases = {
      {"base mesh with a clockwise element", kBaseMesh, "4.000000", 3},
      {"the same corners both ways round cancel",
       "2 3\n1 1 2 3 0 0 0\n2 1 3 2 0 0 0\n" + pair_nodes, "0.000000", 2},
      {"a clockwise element alone counts negative", "1 3\n1 1 3 2 0 0 0\n" + pair_nodes,
       "-0.500000", 1},
      // addressed by their own numbers these nodes would give element 1 an area of -1
      {"nodes addressed by position, not by their numbers",
       "3 5\n1 1 2 3 0 2 3\n2 1 3 5 1 0 3\n3 1 5 3 1 2 0\n"
       "3 0 0 3 6\n5 4 0 0 3\n1 0 2 0 3\n4 9 9 0 0\n2 1 0 0 0\n",
       "4.000000", 3},
      {"all numbers on one line", one_line, "4.000000", 3},
      {"element and node numbers at the ends of 32 bits are only stored",
       "3 5\n2147483647 1 2 3 -2147483648 2 3\n-2147483648 +1 3 5 1 0 2147483647\n"
       "3 1 5 3 1 2 0\n1 0 0 3 6\n2 4 0 0 3\n2147483647 0 2 0 3\n4 9 9 0 0\n-1 1 0 0 0\n",
       "4.000000", 3},
      {"line ends CR LF", crlf, "4.000000", 3},
      {"lines after the last node record", kBaseMesh + "Remarks follow\n1 2 3\n\nend\n", "4.000000",
       3},
      {"no element", "0 0\n", "0.000000", 0},
      {"a large area keeps every digit",
       "1 3\n1 1 2 3 0 0 0\n1 0 0 0 1\n2 2e6 0 0 1\n3 0 1000000 0 1\n", "1000000000000.000000", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Files model = base_model();
    model["sh.mesh"] = c.mesh;
    // An empty groundwater file means no time step, so no progress line follows the river network
    // on the console.
    model["sh.GW.txt"] = "";
    const Outcome outcome = run_model(model);
    EXPECT_EQ(outcome.run.status, 0);
    EXPECT_EQ(outcome.run.out, through_river(c.total));
    // The join table has a row per element, so it tells apart meshes whose total area is the same,
    // down to the mesh with no element.
    EXPECT_EQ(outcome.after.at("jointable.txt"), no_step_outputs(c.elements)["jointable.txt"]);
  }
}

// One step over a single element of area 0.5 whose segments carry 10, 20, 30, ... in river
// flux file 1: the budget row lists the outlet segments' values, discharge.txt the chosen one's,
// recharge.txt the outlet sum per unit area.
TEST(Dialogue, OutletListAndChoice) {
  // `outlets` holds the flows of the segments with down -3 in file order, and `simulated` the flow
  // of the one chosen segment. Segment n carries 10 * n, so a value names its segment.
  struct OutletCase {
    const char* what;
    std::vector<int> downs;
    const char* outlet_id;  // nullptr: no outletID file
    std::vector<double> outlets;
    double simulated;
  };
  // Segments 3 and 7 are the outlets; the other downs include 0, -1, -2 and -4, which must not
  // count as outlets.
  const std::vector<int> ten = {2, 3, -3, 5, -1, -2, -3, 0, 10, -4};
  const std::vector<OutletCase> cases = {
      {"segments 3 and 7 of ten; the first outlet is chosen", ten, nullptr, {30, 70}, 30},
      {"outletID -1 is the same as none", ten, "-1\n", {30, 70}, 30},
      {"outletID 1 chooses a segment that is no outlet", ten, "1\nanything after\n", {30, 70}, 10},
      {"outletID naming the last segment", ten, "10", {30, 70}, 100},
      {"outlets at the very start and the very end", {-3, 1, 2, -3}, nullptr, {10, 40}, 10},
      {"no outlet segment, a chosen one", {2, 3, 0}, "2\n", {}, 20},
      {"a single outlet gives the outlet sum as discharge", {-3}, nullptr, {10}, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Files model = one_element_model(c.downs);
    if (c.outlet_id != nullptr) model["outletID"] = c.outlet_id;
    const Outcome outcome = run_model(model);
    EXPECT_EQ(outcome.run.status, 0);
    EXPECT_EQ(outcome.run.err, "");
    // The six leading values of the budget row are zero in this model. The outlet flows follow
    // them, one column per outlet, so the width of the row depends on the network.
    std::string row = "0.000000\t0.000000\t0.000000\t0.000000\t0.000000\t0.000000\t";
    double sum = 0;
    for (double q : c.outlets) {
      row += f6(q) + "\t";
      sum += q;
    }
    // With outlets 30 and 70 the sum is 100 and the area 0.5, so the last value is 200. The text
    // ends with a tab and no line end, which the comparison includes. Without an outlet the first
    // row keeps its six values and the sum is 0.
    EXPECT_EQ(outcome.after.at("budget.txt"),
              row + "\n0.000000\t0.000000\t0.000000\t" + f6(sum / 0.5) + "\t");
    // This value follows the choice and not the list: with outletID 1 it is 10, while the budget
    // still lists 30 and 70.
    EXPECT_EQ(outcome.after.at("discharge.txt"),
              kDischargeHeader + "2004/01/01 00:00," + f6(c.simulated) + ",0.000000\n");
    EXPECT_EQ(outcome.after.at("simuobs.txt"), kSimuobsHeader + f6(c.simulated) + ",0.000000\n");
    // The outlet sum again, so changing outletID must leave this report as it is.
    EXPECT_EQ(outcome.after.at("recharge.txt"),
              kRechargeHeader + "2004/01/01 00:00,0.000000," + f6(sum / 0.5) + "\n");
  }
}

TEST(Dialogue, MissingRiverNetworkIsFatal) {
  Files model = base_model();
  model.erase("sh.riv");
  const Outcome outcome = run_model(model);
  // The failure shows in the exit status and in a message on standard output, after the mesh
  // lines, so the mesh has been read and summed before the river network is looked for.
  EXPECT_EQ(outcome.run.status, 1);
  EXPECT_EQ(outcome.run.out, kPrompt +
                                 "mesh done.\n\nTotalarea is 4.000000\n"
                                 "\n  Fatal Error: sh.riv is in use or does not exist!\n");
  // The directory must equal the input model, so no output file may be opened before the river
  // network has been found.
  EXPECT_EQ(outcome.after, model) << "a file was created or changed";
}

}  // namespace
}  // namespace basinpost_test
