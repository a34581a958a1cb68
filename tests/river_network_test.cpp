// The river network reader and the outlet choice, from bytes in memory: the outlet list, every
// broken network refused with the segment and the reason, and every outlet choice. Each input is
// an exact-size buffer, so that a read past its end is seen by the sanitizers.

#include "geometry/river_network.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace basinpost {
namespace {

// The range constructor copies by length, so a NUL inside the text is kept as an ordinary byte and
// no terminator is added after the last one.
std::vector<char> bytes(const std::string& text) {
  return std::vector<char>(text.begin(), text.end());
}

// The byte buffer and the reader over it end with this call, while the tests look at DS, outlets
// and the status afterwards, so none of the three may still point into the input. "sh.riv" is the
// name that the expected error messages begin with.
Status read_text(const std::string& text, Model_Data& DS, OutletList& outlets) {
  const std::vector<char> input = bytes(text);
  TextReader in(input);
  return read_river_network(in, "sh.riv", DS, outlets);
}

// A river network file of one segment per `downs` entry, segment k's fields k, k + 1, ... after
// its down, so that every field can be told apart.
std::string river_file(const std::vector<int>& downs) {
  // The count comes first, then eleven integers per segment. For downs {2, -3} the text is "2",
  // then "1 10 11 2 100 101 ... 106", then "2 20 21 -3 200 ... 206". An empty list gives "0" and a
  // line end.
  std::string text = std::to_string(downs.size()) + "\n";
  for (std::size_t k = 0; k < downs.size(); ++k) {
    const int n = static_cast<int>(k) + 1;
    for (int field : {n, 10 * n, 10 * n + 1, downs[k]}) {
      text += std::to_string(field);
      text += ' ';
    }
    // The seven fields after the down continue from 100 * n, so segment 7 holds 700 to 706. A
    // reader that swaps two fields or slips by one record yields a number that belongs elsewhere,
    // and the comparison shows it.
    for (int f = 0; f < 7; ++f) {
      text += std::to_string(100 * n + f);
      text += f < 6 ? ' ' : '\n';
    }
  }
  return text;
}

// The first match alone is changed. Replacing "4\n" in kRiver therefore hits the segment count,
// which stands at the very start of the text.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  if (at == std::string::npos) {
    // A pattern that no longer matches would leave the network intact and the case would test
    // nothing. ADD_FAILURE is used because the fatal ASSERT macros cannot stand in a function that
    // returns a value.
    ADD_FAILURE() << "no \"" << from << "\" in the network";
    return text;
  }
  return text.replace(at, from.size(), to);
}

// Segments 2 and 4 of four are outlets.
const std::string kRiver = river_file({2, -3, 4, -3});

TEST(RiverNetwork, BrokenNetworksAreRefusedWithTheReason) {
  struct BrokenCase {
    const char* what;
    std::string text;
    std::string message;
  };
  // The oversized numbers are chosen to look valid if cut to 32 bits: 4294967300 is 2^32 + 4 and
  // would become the true count 4, and 4294967293 is 2^32 - 3 and would become the outlet mark -3.
  // Dropping the last 8 characters, "405 406\n", ends segment 4 after its ninth number. The NUL
  // case gives the length 6 explicitly, since a string built from the literal alone would stop
  // before the NUL. The count 2000000000 does fit, so the refusal has to come at segment 5, the
  // first record that is absent.
  const std::vector<BrokenCase> cases = {
      {"an empty file", "", "sh.riv: segment count: the file ends early"},
      {"a word for the segment count", "four\n",
       "sh.riv: segment count: found \"four\" where an integer belongs"},
      {"a negative segment count", replaced(kRiver, "4\n", "-4\n"),
       "sh.riv: negative segment count -4"},
      {"a segment count beyond 32 bits", replaced(kRiver, "4\n", "4294967300\n"),
       "sh.riv: segment count: an integer outside 32 bits"},
      {"a file ending inside segment 4", kRiver.substr(0, kRiver.size() - 8),
       "sh.riv: segment 4: the file ends early"},
      {"a file ending before segment 3", kRiver.substr(0, kRiver.find("\n3 ") + 1),
       "sh.riv: segment 3: the file ends early"},
      {"a word in segment 2", replaced(kRiver, "2 20 21 -3", "2 20 two -3"),
       "sh.riv: segment 2: found \"two\" where an integer belongs"},
      {"a down beyond 32 bits in segment 4", replaced(kRiver, "4 40 41 -3", "4 40 41 4294967293"),
       "sh.riv: segment 4: an integer outside 32 bits"},
      {"a NUL byte in segment 1", replaced(kRiver, "1 10 11", std::string("1 10 \0", 6)),
       "sh.riv: segment 1: found \"\\x00\" where an integer belongs"},
      {"a count far beyond the records", replaced(kRiver, "4\n", "2000000000\n"),
       "sh.riv: segment 5: the file ends early"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Fresh objects for each case keep what a refused read may have left behind out of the next
    // one.
    Model_Data DS;
    OutletList outlets;
    const Status status = read_text(c.text, DS, outlets);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.message(), c.message);
  }
}

// Segments 3 and 7 of ten are outlets: the list holds their positions 2 and 6.
TEST(RiverNetwork, ListsTheOutletsInFileOrder) {
  Model_Data DS;
  OutletList outlets;
  ASSERT_TRUE(read_text(river_file({2, 3, -3, 5, 6, 7, -3, 9, 10, -1}), DS, outlets).ok());
  EXPECT_EQ(DS.NumRiv, 10);
  // Fatal on a mismatch, because Riv[6] below would otherwise index past the end.
  ASSERT_EQ(DS.Riv.size(), 10u);
  EXPECT_EQ(outlets.nriv, (std::vector<std::int32_t>{2, 6}));
  // Position 6 is segment 7, an outlet in the middle of the file, so its values show both that the
  // earlier records were consumed at the right length and that the down is stored as read.
  const river_segment_type& s = DS.Riv[6];
  EXPECT_EQ(s.index, 7);
  EXPECT_EQ(s.FromNode, 70);
  EXPECT_EQ(s.ToNode, 71);
  EXPECT_EQ(s.down, -3);
  EXPECT_EQ(s.LeftEle, 700);
  EXPECT_EQ(s.RightEle, 701);
  EXPECT_EQ(s.shape, 702);
  EXPECT_EQ(s.material, 703);
  EXPECT_EQ(s.IC, 704);
  EXPECT_EQ(s.BC, 705);
  EXPECT_EQ(s.reservoir, 706);
}

TEST(RiverNetwork, OutletsAtTheStartAndOnlyDownMinusThree) {
  struct OutletCase {
    const char* what;
    std::vector<int> downs;
    std::vector<std::int32_t> nriv;
  };
  // The third network surrounds the mark with -2, -4 and the positive 3, so a test for any
  // negative down, or for the absolute value, would list segments that are no outlets.
  const std::vector<OutletCase> cases = {
      {"an outlet at position 0", {-3, 1, 2}, {0}},
      {"every segment an outlet", {-3, -3, -3}, {0, 1, 2}},
      {"downs near -3 are no outlets", {-2, -4, 0, 3, -1}, {}},
      {"one segment", {-3}, {0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Model_Data DS;
    OutletList outlets;
    ASSERT_TRUE(read_text(river_file(c.downs), DS, outlets).ok());
    EXPECT_EQ(outlets.nriv, c.nriv);
  }
}

TEST(RiverNetwork, LayoutAndTrailingTextChangeNothing) {
  // With its line ends turned into blanks the same network must still read alike, so a record is
  // eleven numbers and not a line.
  std::string one_line = kRiver;
  for (char& c : one_line) {
    if (c == '\n') c = ' ';
  }
  // Reading has to stop after the last announced segment: the text behind it would be refused as a
  // number if it were looked at. The last variant drops the final line end, so the number 406 is
  // ended by the end of the buffer.
  for (const std::string& text : {one_line, kRiver + "Shape 2\n1 2 3 x y\n", kRiver + "Shape",
                                  kRiver.substr(0, kRiver.size() - 1)}) {
    SCOPED_TRACE(text);
    Model_Data DS;
    OutletList outlets;
    ASSERT_TRUE(read_text(text, DS, outlets).ok());
    EXPECT_EQ(DS.NumRiv, 4);
    ASSERT_EQ(DS.Riv.size(), 4u);
    // This is the last number of the file, the one that would be cut or missed if the end of input
    // were handled wrongly.
    EXPECT_EQ(DS.Riv[3].reservoir, 406);
    EXPECT_EQ(outlets.nriv, (std::vector<std::int32_t>{1, 3}));
  }
}

TEST(RiverNetwork, ANetworkWithoutSegments) {
  Model_Data DS;
  OutletList outlets;
  outlets.nriv = {5};  // replaced, not added to
  ASSERT_TRUE(read_text("0\n", DS, outlets).ok());
  EXPECT_EQ(DS.NumRiv, 0);
  EXPECT_TRUE(DS.Riv.empty());
  EXPECT_TRUE(outlets.nriv.empty());
}

// --- the outlet choice ---------------------------------------------------------------------

struct Choice {
  Status status;
  // The number as outletID gives it, counted from 1, or -1 when the file is absent or holds -1.
  std::int32_t nooutlet = 0;
  // A position in DS.Riv, counted from 0: the number 7 in outletID gives 6 here.
  std::int32_t chosen = 0;
};

// The choice over the network `downs`, with an outletID holding `text` (no outletID when empty).
Choice choose(const std::vector<int>& downs, const std::optional<std::string>& text) {
  Model_Data DS;
  OutletList outlets;
  Choice choice;
  choice.status = read_text(river_file(downs), DS, outlets);
  // A network that fails to read ends the helper here, with its own message in the status and the
  // choice untried.
  if (!choice.status.ok()) return choice;
  // No position can be -99, so a successful call that forgets to set the result fails the
  // comparison instead of passing as segment 1.
  choice.chosen = -99;
  // Declared before the reader so that it is destroyed after it. For an absent outletID it stays
  // empty and unused.
  const std::vector<char> input = text ? bytes(*text) : std::vector<char>();
  std::unique_ptr<TextReader> in;
  // An absent file is passed as a null reader, an empty one as a reader over no bytes. The two
  // differ: the first falls back to the first outlet, the second is refused as ending early.
  if (text) in = std::make_unique<TextReader>(input);
  // Both file names go in because the message names the file at fault: outletID for a bad number,
  // sh.riv when there is no outlet to fall back on.
  choice.status = read_outlet_choice(in.get(), "outletID", "sh.riv", DS, outlets, choice.nooutlet,
                                     choice.chosen);
  return choice;
}

TEST(OutletChoice, ChoosesTheSegment) {
  struct ChoiceCase {
    const char* what;
    std::vector<int> downs;
    std::optional<std::string> outlet_id;
    std::int32_t nooutlet;
    std::int32_t chosen;  // 0-based position
  };
  const std::vector<int> ten = {2, 3, -3, 5, 6, 7, -3, 9, 10, -1};
  // A number given in outletID wins over the outlet list, and the segment need not be an outlet:
  // "1" chooses position 0 although its down is 2. Without a number the first -3 decides, which is
  // position 2 in the network of ten.
  const std::vector<ChoiceCase> cases = {
      {"no outletID: the first outlet", ten, std::nullopt, -1, 2},
      {"-1 like no outletID", ten, "-1\n", -1, 2},
      {"1 chooses segment 1, which drains to segment 2", ten, "1", 1, 0},
      {"the second outlet", ten, "7\n", 7, 6},
      {"the last segment", ten, "10", 10, 9},
      {"a number followed by text", ten, "4 is the one\n", 4, 3},
      {"white space around the number", ten, "\r\n\t 5 \r\n", 5, 4},
      {"a segment of a network without outlets", {2, 3, 1}, "3", 3, 2},
      {"an outlet at position 0", {-3, 1}, std::nullopt, -1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Choice choice = choose(c.downs, c.outlet_id);
    ASSERT_TRUE(choice.status.ok()) << choice.status.message();
    EXPECT_EQ(choice.nooutlet, c.nooutlet);
    EXPECT_EQ(choice.chosen, c.chosen);
  }
}

TEST(OutletChoice, RefusesWithTheReason) {
  struct RefusedCase {
    const char* what;
    std::vector<int> downs;
    std::optional<std::string> outlet_id;
    std::string message;
  };
  const std::vector<int> ten = {2, 3, -3, 5, 6, 7, -3, 9, 10, -1};
  // The range is checked at both ends, 0 and 11 for ten segments, and a network without segments
  // gets its own wording rather than "1 to 0". 4294967298 is 2^32 + 2 and would pass as segment 2
  // if it wrapped. In the last three cases -1 or an absent file leaves the choice to an outlet
  // list that is empty.
  const std::vector<RefusedCase> cases = {
      {"segment 0", ten, "0\n",
       "outletID: segment 0 does not exist; the river network has segments 1 to 10"},
      {"one past the last segment", ten, "11",
       "outletID: segment 11 does not exist; the river network has segments 1 to 10"},
      {"-2", ten, "-2",
       "outletID: segment -2 does not exist; the river network has segments 1 to 10"},
      {"a network without segments",
       {},
       "1",
       "outletID: segment 1 does not exist; the river network has no segments"},
      {"an empty outletID", ten, "", "outletID: the file ends early"},
      {"only white space", ten, " \n", "outletID: the file ends early"},
      {"a word", ten, "outlet\n", "outletID: found \"outlet\" where a segment number belongs"},
      {"a number beyond 32 bits", ten, "4294967298\n", "outletID: an integer outside 32 bits"},
      {"no outlet and no outletID",
       {2, 3, 1},
       std::nullopt,
       "sh.riv: no outlet segment (down -3), and no outletID names the segment whose discharge is "
       "reported"},
      {"no outlet and -1",
       {2, 3, 1},
       "-1",
       "sh.riv: no outlet segment (down -3), and no outletID names the segment whose discharge is "
       "reported"},
      {"no segments and no outletID",
       {},
       std::nullopt,
       "sh.riv: no outlet segment (down -3), and no outletID names the segment whose discharge is "
       "reported"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Choice choice = choose(c.downs, c.outlet_id);
    ASSERT_FALSE(choice.status.ok());
    EXPECT_EQ(choice.status.message(), c.message);
  }
}

}  // namespace
}  // namespace basinpost
