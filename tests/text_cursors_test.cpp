// The cursors that the readers of comma- and tab-separated files walk their text with: where each
// line and each field begins and ends.

#include "textio/text_cursors.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace basinpost {
namespace {

// Every line or every field of `text`, read from an exact-size copy of it so that a read past
// its end is seen by the sanitizers.
std::vector<std::string> lines_of(const std::string& text) {
  const std::vector<char> bytes(text.begin(), text.end());
  LineCursor lines{std::string_view(bytes.data(), bytes.size())};
  std::vector<std::string> out;
  for (std::string_view line; lines.next(line);)
    out.emplace_back(line);
  EXPECT_EQ(lines.number, out.size());
  return out;
}

std::vector<std::string> fields_of(const std::string& line, char separator) {
  const std::vector<char> bytes(line.begin(), line.end());
  FieldCursor fields{std::string_view(bytes.data(), bytes.size()), separator};
  std::vector<std::string> out;
  for (std::string_view field; fields.next(field);)
    out.emplace_back(field);
  EXPECT_TRUE(fields.ended);
  EXPECT_EQ(fields.number, out.size());
  return out;
}

using Parts = std::vector<std::string>;

TEST(TextCursors, LinesAndFields) {
  EXPECT_EQ(lines_of("a\nb\r\n\nc"), (Parts{"a", "b", "", "c"}));
  EXPECT_EQ(lines_of("a\n"), (Parts{"a"}));
  EXPECT_EQ(lines_of(""), Parts{});

  const struct {
    const char* line;
    char separator;
    Parts fields;
  } cases[] = {
      {"2004/01/01 00:00,1.5,2", ',', {"2004/01/01 00:00", "1.5", "2"}},
      {"a,,b", ',', {"a", "", "b"}},
      {"a,", ',', {"a", ""}},
      {",", ',', {"", ""}},
      {"", ',', {""}},
      {"1.0\t2.0\t", '\t', {"1.0", "2.0", ""}},
      {"1,0\t2", '\t', {"1,0", "2"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(fields_of(c.line, c.separator), c.fields) << c.line;
}

TEST(TextCursors, OnlySpaceLeftAfterTheLastLine) {
  const std::string text = "a\n \t\r\n";
  LineCursor lines{text};
  std::string_view line;
  ASSERT_TRUE(lines.next(line));
  EXPECT_TRUE(lines.only_space_left());
  LineCursor more{std::string_view("a\n \nb")};
  ASSERT_TRUE(more.next(line));
  EXPECT_FALSE(more.only_space_left());
}

TEST(TextCursors, AWholeFieldAsANumber) {
  double value = 0.0;
  EXPECT_TRUE(field_real("-1.25e2", value));
  EXPECT_EQ(value, -125.0);
  for (const char* text : {"", " 1", "1 ", "1.0x", "x"})
    EXPECT_FALSE(field_real(text, value)) << '"' << text << '"';
}

}  // namespace
}  // namespace basinpost
