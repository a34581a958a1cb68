// The catchment of the map: the project found in the model directory, the join table checked
// against the mesh, the river network and the chosen outlet read with the post-processor's
// readers, and the segments' mean discharge.

#include "report/inputs/catchment.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "report_fixture.hpp"

namespace basinpost::report {
namespace {

using report_test::join_value;
using report_test::TempDir;
using report_test::write_grid_catchment;

const std::string kHeader = "\"ID\",\"GW\",\"unsat\",\"is\",\"trans\",\"evapo\",\"maxGW\"\n";

Status parse(const std::string& text, JoinTableValues& table) {
  // An exact-size buffer, so that a read past the end is seen by the sanitizers.
  const std::vector<char> bytes(text.begin(), text.end());
  // A vector of characters has no terminating zero, unlike a std::string, so a parser that relies
  // on one reads beyond the buffer. The file name is passed along to open the error messages.
  return parse_join_table(std::string_view(bytes.data(), bytes.size()), "jointable.txt", table);
}

TEST(JoinTable, ReadsEveryColumnOfEveryRow) {
  JoinTableValues table;
  // One text covers several forms at once: a CRLF line end, a last row without a newline, a nan, a
  // negative value and a wet count of 0.
  ASSERT_TRUE(parse(kHeader + "1,1.5,0.25,0.001,0.002,0.003,7\r\n2,nan,-0.5,0,0,0,0", table).ok());
  EXPECT_EQ(table.rows, 2u);
  EXPECT_EQ(table.columns[0], (std::vector<double>{1, 2}));
  EXPECT_EQ(table.columns[1][0], 1.5);
  EXPECT_TRUE(std::isnan(table.columns[1][1]));
  EXPECT_EQ(table.columns[2][1], -0.5);
  EXPECT_EQ(table.columns[6], (std::vector<double>{7, 0}));
  // The header alone is a valid table of no elements. The table filled above is passed in again,
  // so its two old rows must be gone afterwards.
  ASSERT_TRUE(parse(kHeader, table).ok());
  EXPECT_EQ(table.rows, 0u);
}

TEST(JoinTable, BrokenTablesNameTheLine) {
  const struct {
    std::string text;
    const char* message;
  } cases[] = {
      {"", "jointable.txt: line 1: expected the header line \"ID\",\"GW\""},
      {"\"ID\",\"GW\"\n1,2\n", "jointable.txt: line 1: expected the header line"},
      {kHeader + "1,1,1,1,1,1\n",
       "jointable.txt: line 2: expected 7 comma-separated fields, found 6"},
      {kHeader + "1,1,1,1,1,1,1,1\n", "line 2: expected 7 comma-separated fields, found 8"},
      {kHeader + "1,1,1,x,1,1,1\n", "jointable.txt: line 2: field 4: \"x\" is not a number"},
      {kHeader + "1,1,1,,1,1,1\n", "line 2: field 4: \"\" is not a number"},
      {kHeader + "1,1,1,1,1,1,1\n3,1,1,1,1,1,1\n", "line 3: element \"3\" where element 2 belongs"},
      {kHeader + "1,1,1,1,1,1,1\n\n", "line 3: field 1: \"\" is not a number"},
      // The wet count is a count of steps, as basinpost writes it.
      {kHeader + "1,1,1,1,1,1,2.5\n", "line 2: field 7: \"2.5\" is not a count of steps"},
      {kHeader + "1,1,1,1,1,1,-1\n", "line 2: field 7: \"-1\" is not a count of steps"},
      {kHeader + "1,1,1,1,1,1,nan\n", "line 2: field 7: \"nan\" is not a count of steps"},
      {kHeader + "1,1,1,1,1,1,inf\n", "line 2: field 7: \"inf\" is not a count of steps"},
      {kHeader + "1,1,1,1,1,1,2147483648\n",
       "line 2: field 7: \"2147483648\" is not a count of steps"},
  };
  // Each message is searched for as a part of the whole, so a case may leave out the file name or
  // the tail. The count 2147483648 is 2^31, one more than a signed 32-bit integer can hold.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    JoinTableValues table;
    const Status status = parse(c.text, table);
    ASSERT_FALSE(status.ok());
    EXPECT_NE(status.message().find(c.message), std::string::npos) << status.message();
  }
}

// Strahler's order from the down references alone: 1 at the sources, one more below the meeting
// of two of the highest order; references out of the network drain out of it, and a loop leaves
// its segments at 0.
TEST(Catchment, StreamOrdersFollowTheDownReferences) {
  // References are 1-based segment numbers. In the seven-segment case 1 and 2 meet in 3 and 4 and
  // 5 meet in 6, giving two rivers of order 2, whose meeting raises 7 to order 3. A source joining
  // a river of order 2 leaves it at 2, since the highest order arrives just once.
  const struct {
    const char* name;
    std::vector<std::int32_t> down;
    std::vector<std::int32_t> order;
  } cases[] = {
      {"a chain", {2, 3, -3}, {1, 1, 1}},
      {"two sources meet", {3, 3, -3}, {1, 1, 2}},
      {"two rivers of order 2 meet", {3, 3, 7, 6, 6, 7, -3}, {1, 1, 2, 1, 1, 2, 3}},
      {"a source joins a river of order 2", {3, 3, 5, 5, -3}, {1, 1, 2, 1, 2}},
      {"three sources meet", {4, 4, 4, -3}, {1, 1, 1, 2}},
      {"references to itself, to no segment, to 0", {1, 99, 0, -3}, {1, 1, 1, 1}},
      {"a loop, a source draining into it, and a river of its own",
       {2, 1, 1, 5, -3},
       {0, 0, 1, 1, 1}},
      {"no segments", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Model_Data DS;
    // Each segment gets nothing but its down reference, which is all that the orders may depend
    // on.
    for (std::int32_t down : c.down) {
      river_segment_type s;
      s.down = down;
      DS.Riv.push_back(s);
    }
    EXPECT_EQ(stream_orders(DS), c.order);
  }
}

TEST(Catchment, TheProjectIsTheOneMeshOrTheOneGiven) {
  TempDir dir;
  std::string project;
  Status s = find_project(dir.path().string(), "", project);
  EXPECT_EQ(s.message(), "the model directory holds no *.mesh file");
  // Neither a directory with the right ending nor a file called just ".mesh" counts as a project,
  // so the search still fails with both present.
  std::filesystem::create_directory(dir.path() / "folder.mesh");  // not a file
  dir.write(".mesh", "");                                         // no stem
  EXPECT_FALSE(find_project(dir.path().string(), "", project).ok());
  dir.write("sh.mesh", "");
  ASSERT_TRUE(find_project(dir.path().string(), "", project).ok());
  EXPECT_EQ(project, "sh");
  dir.write("b.mesh", "");
  // With two candidates the choice is left to the user. The message lists them sorted by name:
  // b.mesh comes first although sh.mesh was written earlier.
  s = find_project(dir.path().string(), "", project);
  EXPECT_EQ(s.message(),
            "the model directory holds 2 mesh files (b.mesh, sh.mesh); give --project NAME");
  // A given name settles the matter without a look at the mesh files: there is no other.mesh here,
  // and the call still succeeds. A missing file shows up later, when the catchment is read.
  ASSERT_TRUE(find_project(dir.path().string(), "other", project).ok());
  EXPECT_EQ(project, "other");
}

TEST(Catchment, ReadsMeshTableRiverAndOutlet) {
  TempDir dir;
  // A grid of 3 by 2 cells, each cut into two triangles, makes the 12 elements expected below.
  write_grid_catchment(dir, 3, 2, 3);
  Catchment c;
  ASSERT_TRUE(read_catchment(dir.path().string(), "sh", c).ok());
  ASSERT_EQ(c.DS.Ele.size(), 12u);
  EXPECT_EQ(c.table.rows, 12u);
  // The table is indexed from 0, by column and then by row, while join_value takes the element's
  // 1-based number: row 4 is element 5.
  EXPECT_EQ(c.table.columns[3][4], join_value(5, 3));
  // Every second element is listed clockwise, so the total area is 0.
  EXPECT_EQ(c.DS.Ele[0].area, 5000.0);
  // The area keeps the sign of the order in which the corners are listed. Six elements of 5000 and
  // six of -5000 cancel exactly, so the total can be compared with 0.0 without a tolerance.
  EXPECT_EQ(c.DS.Ele[1].area, -5000.0);
  EXPECT_EQ(c.totalarea, 0.0);
  EXPECT_TRUE(c.river.ok());
  ASSERT_EQ(c.DS.Riv.size(), 3u);
  ASSERT_TRUE(c.outlet.ok()) << c.outlet.message();
  // The chosen outlet is a 0-based index into DS.Riv, so 2 is the third and last segment.
  EXPECT_EQ(c.chosen, 2);  // the first outlet: the last segment of the file
  EXPECT_FALSE(c.chosen_by_file);

  // The file holds a 1-based segment number, so its 1 becomes index 0. The same Catchment is read
  // into again, and the choice of the first reading must be replaced.
  dir.write("outletID", "1\n");
  ASSERT_TRUE(read_catchment(dir.path().string(), "sh", c).ok());
  EXPECT_EQ(c.chosen, 0);
  EXPECT_TRUE(c.chosen_by_file);
}

TEST(Catchment, WhatKeepsTheMapOrItsRiverOff) {
  const struct {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing; kHeader is reachable
    // from them as a namespace-scope constant.
    void (*damage)(const TempDir&);
    const char* failure;  // of the whole catchment, or ""
    const char* river;    // why the river is not drawn, or ""
    const char* outlet;   // why no outlet is marked, or ""
  } cases[] = {
      {"no mesh", [](const TempDir& d) { d.remove("sh.mesh"); },
       "sh.mesh: cannot open: No such file or directory", "", ""},
      {"a broken mesh", [](const TempDir& d) { d.write("sh.mesh", "2 3\n1 1 2 3 0 0 0\n"); },
       "sh.mesh: element 2: the file ends early", "", ""},
      {"no join table", [](const TempDir& d) { d.remove("jointable.txt"); },
       "jointable.txt: cannot open", "", ""},
      {"a join table of another mesh",
       [](const TempDir& d) { d.write("jointable.txt", kHeader + "1,1,1,1,1,1,1\n"); },
       "jointable.txt: holds 1 element rows, but sh.mesh has 12 elements: they are not from one "
       "run",
       "", ""},
      {"no river network", [](const TempDir& d) { d.remove("sh.riv"); }, "",
       "sh.riv: cannot open: No such file or directory", "no river network"},
      {"a segment off the mesh",
       [](const TempDir& d) { d.write("sh.riv", "1\n1 99 1 -3 1 1 1 1 1 0 0\n"); }, "",
       "sh.riv: segment 1: FromNode 99 is not a node of sh.mesh (1 to 12)", "no river network"},
      {"an outlet choice of no segment", [](const TempDir& d) { d.write("outletID", "9\n"); }, "",
       "", "outletID: segment 9 does not exist"},
  };
  // Each case starts from a fresh, complete catchment and damages one thing, so the failure seen
  // can come from that alone. Mesh and join table are essential and fail the whole reading; a bad
  // river or outlet leaves the reading successful and is reported in its own status.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_grid_catchment(dir, 3, 2, 3);
    c.damage(dir);
    Catchment catchment;
    const Status status = read_catchment(dir.path().string(), "sh", catchment);
    if (*c.failure != '\0') {
      ASSERT_FALSE(status.ok());
      // rfind with position 0 can match at the very start alone, so this tests for a prefix and
      // leaves the rest of the message free.
      EXPECT_EQ(status.message().rfind(c.failure, 0), 0u) << status.message();
      // After a failed reading there is no river or outlet state to judge.
      continue;
    }
    ASSERT_TRUE(status.ok()) << status.message();
    EXPECT_EQ(catchment.river.message().rfind(c.river, 0), 0u) << catchment.river.message();
    EXPECT_EQ(catchment.outlet.message().rfind(c.outlet, 0), 0u) << catchment.outlet.message();
    if (!catchment.river.ok()) {
      // A network that fails its checks must not leave segments behind, or code that loops over
      // DS.Riv would meet references to nodes the mesh does not have.
      EXPECT_TRUE(catchment.DS.Riv.empty());
    }
  }
}

TEST(Catchment, DischargeMeansOverTheReportedSteps) {
  TempDir dir;
  // Three segments over four records; only the first three steps are reported.
  dir.write("flux", "1 10 100\n2 20 200\n3 30 300\n1000 1000 1000\n");
  std::vector<double> means;
  ASSERT_TRUE(read_discharge_means(dir.file("flux"), "sh.rivFlx1.txt", 3, 3, means).ok());
  // The first segment gives (1 + 2 + 3) / 3 = 2. Including the fourth record would make it 1006 /
  // 4 = 251.5, so the large values expose a reader that goes one step too far.
  EXPECT_EQ(means, (std::vector<double>{2, 20, 200}));
  ASSERT_TRUE(read_discharge_means(dir.file("flux"), "sh.rivFlx1.txt", 3, 0, means).ok());
  // No steps means no mean: the result is NaN, which cannot be mistaken for a dry river's 0.
  EXPECT_TRUE(std::isnan(means[0]));
  // Five steps are asked of a file with four, so the reading stops at the first value of step 5.
  // The message carries the name given as the second argument, not the path that was opened.
  const Status s = read_discharge_means(dir.file("flux"), "sh.rivFlx1.txt", 3, 5, means);
  EXPECT_EQ(s.message(), "sh.rivFlx1.txt: step 5, segment 1: the file ends early");
  dir.write("flux", "1 10 x\n");
  EXPECT_EQ(read_discharge_means(dir.file("flux"), "sh.rivFlx1.txt", 3, 1, means).message(),
            "sh.rivFlx1.txt: step 1, segment 3: found \"x\" where a number belongs");
}

}  // namespace
}  // namespace basinpost::report
