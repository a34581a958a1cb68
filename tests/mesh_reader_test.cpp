// The mesh reader and the element geometry, from bytes in memory: every broken mesh is refused
// with the record and the reason, and a good one gives the signed areas, the b-a-c mean
// elevations and the total area. Each input is an exact-size buffer, so that a read past its end
// is seen by the sanitizers.

#include "geometry/mesh_reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace basinpost {
namespace {

std::vector<char> bytes(const std::string& text) {
  return std::vector<char>(text.begin(), text.end());
}

// Reads `text` as the mesh file "sh.mesh" into DS.
Status read_text(const std::string& text, Model_Data& DS) {
  const std::vector<char> input = bytes(text);
  TextReader in(input);
  return read_mesh(in, "sh.mesh", DS);
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  if (at == std::string::npos) {
    ADD_FAILURE() << "no \"" << from << "\" in the mesh";
    return text;
  }
  return text.replace(at, from.size(), to);
}

// Three elements over five nodes (node 4 unused), one of them clockwise: areas 4, -1 and 1.
const std::string kMesh =
    "3 5\n"
    "1 1 2 3 0 2 3\n"
    "2 1 3 5 1 0 3\n"
    "3 1 5 3 1 2 0\n"
    "1 0 0 3 6\n"
    "2 4 0 0 3\n"
    "3 0 2 0 3\n"
    "4 9 9 0 0\n"
    "5 1 0 0 0\n";

// A mesh of `elements` elements, each the triangle of nodes 1, 2, 3.
std::string mesh_of(int elements) {
  std::string text = std::to_string(elements) + " 3\n";
  for (int k = 1; k <= elements; ++k)
    text += std::to_string(k) + " 1 2 3 0 0 0\n";
  return text + "1 0 0 0 1\n2 1 0 0 1\n3 0 1 0 1\n";
}

TEST(MeshReader, BrokenMeshesAreRefusedWithTheReason) {
  struct BrokenCase {
    const char* what;
    std::string text;
    std::string message;
  };
  const std::string twenty = mesh_of(20);
  const std::vector<BrokenCase> cases = {
      {"an empty file", "", "sh.mesh: header: the file ends early"},
      {"only white space", " \n\t\r\n", "sh.mesh: header: the file ends early"},
      {"a header without its node count", "3", "sh.mesh: header: the file ends early"},
      {"a word for the element count", "five 5\n",
       "sh.mesh: header: found \"five\" where an integer belongs"},
      {"a word for the node count", "3 nodes\n",
       "sh.mesh: header: found \"nodes\" where an integer belongs"},
      {"a negative element count", replaced(kMesh, "3 5\n", "-3 5\n"),
       "sh.mesh: header: negative element count -3"},
      {"a negative node count", replaced(kMesh, "3 5\n", "3 -5\n"),
       "sh.mesh: header: negative node count -5"},
      {"an element count beyond 32 bits", replaced(kMesh, "3 5\n", "2147483648 5\n"),
       "sh.mesh: header: an integer outside 32 bits"},
      {"a node count beyond 32 bits", replaced(kMesh, "3 5\n", "3 4294967301\n"),
       "sh.mesh: header: an integer outside 32 bits"},
      {"a file ending inside element 17", twenty.substr(0, twenty.find("\n17 ") + 7),
       "sh.mesh: element 17: the file ends early"},
      {"a file ending right after element 16", twenty.substr(0, twenty.find("\n17 ") + 1),
       "sh.mesh: element 17: the file ends early"},
      {"a word in element 2", replaced(kMesh, "2 1 3 5", "2 1 3 five"),
       "sh.mesh: element 2: found \"five\" where an integer belongs"},
      {"a real in element 1", replaced(kMesh, "1 1 2 3 0 2 3", "1 1 2 3 0.5 2 3"),
       "sh.mesh: element 1: found \".5\" where an integer belongs"},
      {"a NUL byte in element 3", replaced(kMesh, "3 1 5 3 1 2 0", std::string("3 1 5 \0", 7)),
       "sh.mesh: element 3: found \"\\x00\" where an integer belongs"},
      {"a node reference beyond 32 bits", replaced(kMesh, "1 1 2 3", "1 4294967297 2 3"),
       "sh.mesh: element 1: an integer outside 32 bits"},
      {"a file ending inside node 5", kMesh.substr(0, kMesh.size() - 3),
       "sh.mesh: node 5: the file ends early"},
      {"a file ending before node 1", kMesh.substr(0, kMesh.find("1 0 0 3 6")),
       "sh.mesh: node 1: the file ends early"},
      {"a word for the y of node 4", replaced(kMesh, "4 9 9", "4 9 nine"),
       "sh.mesh: node 4: found \"nine\" where a number belongs"},
      {"a word for the index of node 4", replaced(kMesh, "4 9 9", "four 9 9"),
       "sh.mesh: node 4: found \"four\" where an integer belongs"},
      {"node reference 9 of 5 nodes", replaced(kMesh, "2 1 3 5", "2 1 3 9"),
       "sh.mesh: element 2: node reference 9 outside 1 to 5"},
      {"node reference 0", replaced(kMesh, "3 1 5 3", "3 0 5 3"),
       "sh.mesh: element 3: node reference 0 outside 1 to 5"},
      {"a negative node reference", replaced(kMesh, "1 1 2 3", "1 1 -2 3"),
       "sh.mesh: element 1: node reference -2 outside 1 to 5"},
      {"elements over no nodes", "1 0\n1 1 2 3 0 0 0\n",
       "sh.mesh: element 1: node reference 1 outside 1 to 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Model_Data DS;
    const Status status = read_text(c.text, DS);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.message(), c.message);
  }
}

TEST(MeshReader, ReadsRecordsAsWritten) {
  Model_Data DS;
  ASSERT_TRUE(read_text(kMesh, DS).ok());
  EXPECT_EQ(DS.NumEle, 3);
  EXPECT_EQ(DS.NumNode, 5);
  ASSERT_EQ(DS.Ele.size(), 3u);
  ASSERT_EQ(DS.Node.size(), 5u);
  const element_type& e = DS.Ele[1];
  EXPECT_EQ(e.index, 2);
  EXPECT_EQ(e.node[0], 1);
  EXPECT_EQ(e.node[1], 3);
  EXPECT_EQ(e.node[2], 5);
  EXPECT_EQ(e.nabr[0], 1);
  EXPECT_EQ(e.nabr[1], 0);
  EXPECT_EQ(e.nabr[2], 3);
  const nodes_type& n = DS.Node[3];
  EXPECT_EQ(n.index, 4);
  EXPECT_EQ(n.x, 9.0);
  EXPECT_EQ(n.y, 9.0);
  EXPECT_EQ(n.zmin, 0.0);
  EXPECT_EQ(n.zmax, 0.0);
  EXPECT_EQ(DS.Node[0].zmin, 3.0);
  EXPECT_EQ(DS.Node[0].zmax, 6.0);

  const double totalarea = compute_element_geometry(DS);
  EXPECT_EQ(totalarea, 4.0);
  const double areas[3] = {4.0, -1.0, 1.0};
  const double zmax[3] = {4.0, 3.0, 3.0};
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k + 1);
    EXPECT_EQ(DS.Ele[k].area, areas[k]);
    EXPECT_EQ(DS.Ele[k].zmax, zmax[k]);
    EXPECT_EQ(DS.Ele[k].zmin, 1.0);
  }
}

// a (0, 0), b (1, 0), c (0, 1) runs counterclockwise: area 0.5; listed a, c, b it runs
// clockwise: -0.5. The pair has a total area of 0.
TEST(MeshReader, SignedAreasAndAZeroTotal) {
  Model_Data DS;
  ASSERT_TRUE(read_text("2 3\n1 1 2 3 0 0 0\n2 1 3 2 0 0 0\n"
                        "1 0 0 0 0\n2 1 0 0 0\n3 0 1 0 0\n",
                        DS)
                  .ok());
  EXPECT_EQ(compute_element_geometry(DS), 0.0);
  EXPECT_EQ(DS.Ele[0].area, 0.5);
  EXPECT_EQ(DS.Ele[1].area, -0.5);
}

// Corners on one line make an element of area 0.
TEST(MeshReader, CollinearCornersGiveAreaZero) {
  Model_Data DS;
  ASSERT_TRUE(read_text("1 3\n1 1 2 3 0 0 0\n1 0 0 0 0\n2 1 1 0 0\n3 2 2 0 0\n", DS).ok());
  EXPECT_EQ(compute_element_geometry(DS), 0.0);
  EXPECT_EQ(DS.Ele[0].area, 0.0);
}

// The corner elevations are summed b, then a, then c: with a = 1e16, b = 1 and c = -1e16 the
// sum is (1 + 1e16) - 1e16 = 0, where a + c first would give 1.
TEST(MeshReader, MeanElevationsSumTheCornersBThenAThenC) {
  Model_Data DS;
  ASSERT_TRUE(read_text("1 3\n1 1 2 3 0 0 0\n"
                        "1 0 0 1e16 3e16\n2 1 0 1 3\n3 0 1 -1e16 -3e16\n",
                        DS)
                  .ok());
  compute_element_geometry(DS);
  const double a = 1e16, b = 1.0, c = -1e16;
  ASSERT_NE((a + c) + b, (b + a) + c) << "the corners do not tell the orders apart";
  EXPECT_EQ(DS.Ele[0].zmin, ((b + a) + c) / 3.0);
  EXPECT_EQ(DS.Ele[0].zmin, 0.0);
  EXPECT_EQ(DS.Ele[0].zmax, ((3.0 + 3e16) + -3e16) / 3.0);
}

// Reference r addresses the r-th node record, whatever index that record carries.
TEST(MeshReader, NodesAreAddressedByPositionNotByIndex) {
  Model_Data DS;
  ASSERT_TRUE(read_text("1 3\n1 1 2 3 0 0 0\n"
                        "3 0 0 0 3\n1 2 0 0 6\n2 0 2 0 9\n",
                        DS)
                  .ok());
  EXPECT_EQ(compute_element_geometry(DS), 2.0);
  EXPECT_EQ(DS.Ele[0].zmax, 6.0);
  EXPECT_EQ(DS.Node[0].index, 3);
}

TEST(MeshReader, LayoutAndTrailingTextChangeNothing) {
  auto one_line = kMesh;
  for (char& c : one_line) {
    if (c == '\n') c = ' ';
  }
  const std::vector<std::string> layouts = {
      one_line,
      kMesh + "remarks after the last node: 1 2 3\nmore\n",
      kMesh + "7 7 7",
      "\r\n  3\t5\r\n" + kMesh.substr(4),
      kMesh.substr(0, kMesh.size() - 1),  // no line end after the last node
  };
  Model_Data expected;
  ASSERT_TRUE(read_text(kMesh, expected).ok());
  const double expected_total = compute_element_geometry(expected);
  for (const auto& text : layouts) {
    SCOPED_TRACE(text);
    Model_Data DS;
    ASSERT_TRUE(read_text(text, DS).ok());
    EXPECT_EQ(compute_element_geometry(DS), expected_total);
    ASSERT_EQ(DS.Ele.size(), expected.Ele.size());
    ASSERT_EQ(DS.Node.size(), expected.Node.size());
    for (std::size_t k = 0; k < DS.Ele.size(); ++k) {
      EXPECT_EQ(DS.Ele[k].area, expected.Ele[k].area);
      EXPECT_EQ(DS.Ele[k].zmin, expected.Ele[k].zmin);
      EXPECT_EQ(DS.Ele[k].zmax, expected.Ele[k].zmax);
    }
    for (std::size_t k = 0; k < DS.Node.size(); ++k) {
      EXPECT_EQ(DS.Node[k].x, expected.Node[k].x);
      EXPECT_EQ(DS.Node[k].zmax, expected.Node[k].zmax);
    }
  }
}

TEST(MeshReader, AMeshWithoutElements) {
  for (const std::string text : {"0 3\n1 0 0 0 1\n2 1 0 0 1\n3 0 1 0 1\n", "0 0\n", "0 0"}) {
    SCOPED_TRACE(text);
    Model_Data DS;
    ASSERT_TRUE(read_text(text, DS).ok());
    EXPECT_EQ(DS.NumEle, 0);
    EXPECT_TRUE(DS.Ele.empty());
    EXPECT_EQ(compute_element_geometry(DS), 0.0);
  }
}

// A count far beyond the records: the file ends early, and the tables hold what was read.
TEST(MeshReader, ACountBeyondTheRecordsEndsEarly) {
  Model_Data DS;
  const Status status = read_text("2000000000 3\n1 1 2 3 0 0 0\n", DS);
  EXPECT_EQ(status.message(), "sh.mesh: element 2: the file ends early");
  EXPECT_EQ(DS.Ele.size(), 1u);
}

}  // namespace
}  // namespace basinpost
