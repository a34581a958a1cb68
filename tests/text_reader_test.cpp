// The buffered reader: the same numbers whatever the chunk size, so that a number split across
// two reads is read whole; the line discard; text that is not a number stays put.

#include "textio/text_reader.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace basinpost {
namespace {

// A temporary file holding `content`, removed at the end of the test.
class TempFile {
 public:
  explicit TempFile(const std::string& content) {
    path_ = (std::filesystem::temp_directory_path() /
             ("basinpost-reader-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++)))
                .string();
    std::ofstream(path_, std::ios::binary) << content;
  }
  ~TempFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  static inline int counter_ = 0;
  std::string path_;
};

// Reads every real of the reader until it stops; returns the values and the final result.
std::vector<double> read_all(TextReader& in, Scan& last) {
  std::vector<double> values;
  double v = 0.0;
  while ((last = in.read_real(v)) == Scan::ok)
    values.push_back(v);
  return values;
}

TEST(TextReader, GivesTheSameNumbersForEveryChunkSize) {
  std::string text;
  for (int i = 0; i < 300; ++i) {
    text += std::to_string(i) + ".125e-3\t-" + std::to_string(i * 7) + ".5 \r\n";
    if (i % 17 == 0) text += "   \v\f  1234567890123456789012345.5 nan INF ";
  }
  std::vector<char> bytes(text.begin(), text.end());
  TextReader memory(bytes);
  Scan last_memory = Scan::ok;
  const std::vector<double> expected = read_all(memory, last_memory);
  ASSERT_EQ(last_memory, Scan::end_of_input);
  ASSERT_GT(expected.size(), 600u);

  TempFile file(text);
  for (std::size_t chunk : {1, 2, 3, 5, 7, 8, 13, 64, 4096}) {
    SCOPED_TRACE(chunk);
    TextReader in;
    ASSERT_TRUE(TextReader::open(file.path(), in, chunk).ok());
    Scan last = Scan::ok;
    const std::vector<double> got = read_all(in, last);
    EXPECT_EQ(last, Scan::end_of_input);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      if (std::isnan(expected[i])) {
        EXPECT_TRUE(std::isnan(got[i]));
      } else {
        EXPECT_EQ(got[i], expected[i]) << i;
      }
    }
  }
}

TEST(TextReader, LeavesTextThatIsNotANumberWhereItIs) {
  const std::string text = "1 2 remark 3";
  std::vector<char> bytes(text.begin(), text.end());
  TextReader in(bytes);
  double v = 0.0;
  ASSERT_EQ(in.read_real(v), Scan::ok);
  ASSERT_EQ(in.read_real(v), Scan::ok);
  EXPECT_EQ(v, 2.0);
  EXPECT_EQ(in.read_real(v), Scan::not_a_number);
  EXPECT_EQ(in.read_real(v), Scan::not_a_number);
  EXPECT_EQ(v, 2.0);
  EXPECT_EQ(in.excerpt(), "remark");
  std::int32_t n = 0;
  EXPECT_EQ(in.read_int(n), Scan::not_a_number);
}

TEST(TextReader, SkipLineDiscardsTheWholeRestOfALongLine) {
  // A remark of a million characters after the last value, then the next record.
  const std::string text = "1 2" + std::string(1000000, 'x') + "\r\n3 4\n5";
  TempFile file(text);
  for (std::size_t chunk : {3, 1000, 1 << 20}) {
    SCOPED_TRACE(chunk);
    TextReader in;
    ASSERT_TRUE(TextReader::open(file.path(), in, chunk).ok());
    double v = 0.0;
    ASSERT_EQ(in.read_real(v), Scan::ok);
    ASSERT_EQ(in.read_real(v), Scan::ok);
    ASSERT_TRUE(in.skip_line());
    ASSERT_EQ(in.read_real(v), Scan::ok);
    EXPECT_EQ(v, 3.0);
    ASSERT_TRUE(in.skip_line());
    ASSERT_EQ(in.read_real(v), Scan::ok);
    EXPECT_EQ(v, 5.0);
    EXPECT_TRUE(in.skip_line());  // the end of the file ends the line
    EXPECT_EQ(in.read_real(v), Scan::end_of_input);
  }
}

TEST(TextReader, NeverHoldsMoreThanAChunkAndTheLongestNumber) {
  // A remark written straight after the last value of a line is skipped with the line, not
  // gathered; a number longer than the chunk is read whole, and one longer than the limit is
  // reported, not gathered either. The buffer keeps the size it was made with.
  const std::string limit_digits(kMaxNumberLength - 3, '7');
  const std::string text = "1.5" + std::string(1000000, 'x') + "\n2.5e" + std::string(300, '7') +
                           " 1e-" + limit_digits + "  2" + std::string(1000000, '0') + " 3";
  TempFile file(text);
  for (std::size_t chunk : {std::size_t{64}, kReaderChunk}) {
    SCOPED_TRACE(chunk);
    TextReader in;
    ASSERT_TRUE(TextReader::open(file.path(), in, chunk).ok());
    const std::size_t size = in.buffer_size();
    EXPECT_LE(size, chunk + kMaxNumberLength + 1024);
    double v = 0.0;
    ASSERT_EQ(in.read_real(v), Scan::ok);
    EXPECT_EQ(v, 1.5);
    ASSERT_TRUE(in.skip_line());
    ASSERT_EQ(in.read_real(v), Scan::ok);
    EXPECT_TRUE(std::isinf(v));
    ASSERT_EQ(in.read_real(v), Scan::ok) << "a number of exactly the limit";
    EXPECT_EQ(v, 0.0);
    v = 4.0;
    EXPECT_EQ(in.read_real(v), Scan::too_long);
    EXPECT_EQ(v, 4.0);
    EXPECT_EQ(describe_scan(Scan::too_long, in), "a number longer than 4096 characters");
    EXPECT_EQ(in.buffer_size(), size);
  }
}

TEST(TextReader, ReportsWhatCannotBeRead) {
  TextReader in;
  bool unopenable = false;
  Status s = TextReader::open("/nonexistent/basinpost/file", in, 64, &unopenable);
  EXPECT_FALSE(s.ok());
  EXPECT_TRUE(unopenable);
  EXPECT_NE(s.message().find("/nonexistent/basinpost/file: cannot open"), std::string::npos);

  s = TextReader::open(std::filesystem::temp_directory_path().string(), in, 64, &unopenable);
  EXPECT_FALSE(s.ok());
  EXPECT_FALSE(unopenable) << "a directory opens, but is not a file";

  // A descriptor whose reads fail.
  const int fd = ::open(std::filesystem::temp_directory_path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  TextReader broken(fd, 64);
  double v = 0.0;
  EXPECT_EQ(broken.read_real(v), Scan::read_error);
  EXPECT_EQ(describe_scan(Scan::read_error, broken).rfind("read error: ", 0), 0u);
}

TEST(TextReader, CountsTheLinesOfTheReadPosition) {
  // Lines counted from a given start, across refills of a small chunk; CR LF is one line end.
  const std::string text = "1 2\n\n3\r\n" + std::string(100, ' ') + "\n4 x";
  TempFile file(text);
  TextReader in;
  ASSERT_TRUE(TextReader::open(file.path(), in, 16).ok());
  in.count_lines(10);
  EXPECT_EQ(in.line_number(), 11);
  double v = 0.0;
  ASSERT_EQ(in.read_real(v), Scan::ok);
  ASSERT_TRUE(in.skip_line());
  EXPECT_EQ(in.line_number(), 12);
  ASSERT_EQ(in.read_real(v), Scan::ok);
  EXPECT_EQ(v, 3.0);
  ASSERT_EQ(in.read_real(v), Scan::ok);
  EXPECT_EQ(v, 4.0);
  EXPECT_EQ(in.read_real(v), Scan::not_a_number);
  EXPECT_EQ(in.line_number(), 15);
}

TEST(TextReader, ReadsIntegersWithinThirtyTwoBits) {
  const std::string text = "12 -7 2147483648 5";
  std::vector<char> bytes(text.begin(), text.end());
  TextReader in(bytes);
  std::int32_t n = 0;
  ASSERT_EQ(in.read_int(n), Scan::ok);
  EXPECT_EQ(n, 12);
  ASSERT_EQ(in.read_int(n), Scan::ok);
  EXPECT_EQ(n, -7);
  EXPECT_EQ(in.read_int(n), Scan::out_of_range);
  EXPECT_EQ(n, -7);
}

}  // namespace
}  // namespace basinpost
