// The checked writer: buffered text, reals and integers as "%f" and "%0Nd" write them, whatever
// the buffer size; a failed write (a full device) reported with the file's name and the system's
// reason, and nothing written after it. The output files created all or none.

#include "textio/checked_writer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "run_helpers.hpp"

namespace basinpost {
namespace {

namespace fs = std::filesystem;

using TempDir = basinpost_test::ModelDir;  // a fresh directory, removed at the end

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

int open_new(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

// The same sequence of writes for every buffer size: text longer and shorter than the buffer,
// single characters, reals of every kind and integers with and without a width.
void write_sample(CheckedWriter& out) {
  out.put("Date,Groundwater(m)\n");
  out.put('x');
  out.put("");
  out.put(std::string(300, 'a'));
  out.put(',');
  for (double v :
       {0.0, -0.0, 1.5, -2.25, 1e-7, 0.0000005, 123456789.125, 1e300,
        -std::numeric_limits<double>::max(), std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
    out.put_real(v);
    out.put('\t');
  }
  out.put('\n');
}

std::string expected_sample() {
  std::string text = "Date,Groundwater(m)\nx" + std::string(300, 'a') + ",";
  for (double v : {0.0, 0.0, 1.5, -2.25, 1e-7, 0.0000005, 123456789.125, 1e300,
                   -std::numeric_limits<double>::max(), std::numeric_limits<double>::infinity(),
                   -std::numeric_limits<double>::infinity()}) {
    std::vector<char> buffer(400);
    std::snprintf(buffer.data(), buffer.size(), "%f", v);
    text += buffer.data();
    text += '\t';
  }
  return text + "nan\t\n";
}

TEST(CheckedWriter, BuffersTextUntilFlushOrClose) {
  TempDir dir;
  const std::string path = dir.file("storage.txt");
  CheckedWriter out(open_new(path), "storage.txt", true);
  EXPECT_EQ(out.name(), "storage.txt");
  out.put("Date,Groundwater(m),Unsaturated(m)\n");
  EXPECT_EQ(read_file(path), "") << "written before the buffer was handed over";
  out.flush();
  EXPECT_EQ(read_file(path), "Date,Groundwater(m),Unsaturated(m)\n");
  out.put("2004/01/01 00:00,");
  out.put_real(0.25);
  out.put('\n');
  EXPECT_TRUE(out.status().ok());
  EXPECT_FALSE(out.failed());
  EXPECT_TRUE(out.close().ok());
  EXPECT_EQ(read_file(path), "Date,Groundwater(m),Unsaturated(m)\n2004/01/01 00:00,0.250000\n");
}

TEST(CheckedWriter, RealsAsPercentFWritesThem) {
  TempDir dir;
  const std::string path = dir.file("reals.txt");
  CheckedWriter out(open_new(path), "reals.txt", true);
  write_sample(out);
  ASSERT_TRUE(out.close().ok());
  EXPECT_EQ(read_file(path), expected_sample());
}

TEST(CheckedWriter, IntegersWithAndWithoutAWidth) {
  struct IntCase {
    std::int64_t value;
    int width;
    const char* text;  // as "%0*lld" writes it
  };
  const std::vector<IntCase> cases = {
      {0, 0, "0"},
      {7, 0, "7"},
      {2004, 4, "2004"},
      {3, 2, "03"},
      {0, 2, "00"},
      {15, 2, "15"},
      {123, 2, "123"},
      {-5, 3, "-05"},
      {-5, 0, "-5"},
      {42, 10, "0000000042"},
      {-9223372036854775807 - 1, 0, "-9223372036854775808"},
      {9223372036854775807, 0, "9223372036854775807"},
  };
  TempDir dir;
  const std::string path = dir.file("ints.txt");
  CheckedWriter out(open_new(path), "ints.txt", true);
  std::string expected;
  for (const auto& c : cases) {
    out.put_int(c.value, c.width);
    out.put('|');
    expected += std::string(c.text) + "|";
  }
  ASSERT_TRUE(out.close().ok());
  EXPECT_EQ(read_file(path), expected);
}

// Buffers smaller than a line, a real or one character more: the text comes out the same.
TEST(CheckedWriter, ATinyBufferWritesTheSameText) {
  for (std::size_t size : {1, 2, 3, 7, 64, 329, 330, 331, 1000}) {
    SCOPED_TRACE(size);
    TempDir dir;
    const std::string path = dir.file("tiny.txt");
    CheckedWriter out(open_new(path), "tiny.txt", true, size);
    write_sample(out);
    ASSERT_TRUE(out.close().ok());
    EXPECT_EQ(read_file(path), expected_sample());
  }
}

// put_int needs 64 + width bytes of buffer: a writer whose buffer is smaller drops the number
// (CheckedWriter::put_int has no fallback, unlike put_real). Every writer of the program has a
// buffer of 64 KiB, so no output is affected; enable this test with the fix.
TEST(CheckedWriter, IntegersThroughABufferSmallerThanAnInteger) {
  for (std::size_t size : {1, 2, 7, 63}) {
    SCOPED_TRACE(size);
    TempDir dir;
    const std::string path = dir.file("tiny.txt");
    CheckedWriter out(open_new(path), "tiny.txt", true, size);
    out.put_int(2004, 4);
    out.put('/');
    out.put_int(3, 2);
    ASSERT_TRUE(out.close().ok());
    EXPECT_EQ(read_file(path), "2004/03");
  }
}

TEST(CheckedWriter, AnEmptyTextWritesNothing) {
  TempDir dir;
  const std::string path = dir.file("empty.txt");
  write_file(path, "old content");
  CheckedWriter out(open_new(path), "empty.txt", true);
  out.put("");
  out.put(std::string_view());
  out.flush();
  EXPECT_TRUE(out.close().ok());
  EXPECT_EQ(read_file(path), "");
  EXPECT_TRUE(fs::exists(path));
}

TEST(CheckedWriter, AFullDeviceIsReportedByStatusAndClose) {
  const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  CheckedWriter out(fd, "budget.txt", true);
  out.put("3.000000\t");
  EXPECT_TRUE(out.status().ok()) << "nothing was handed to the system yet";
  out.flush();
  const std::string message = "budget.txt: write error: " + std::string(std::strerror(ENOSPC));
  EXPECT_EQ(message, "budget.txt: write error: No space left on device");
  EXPECT_TRUE(out.failed());
  EXPECT_EQ(out.status().message(), message);
  out.put("more");
  out.put_real(1.0);
  out.put_int(5, 2);
  EXPECT_EQ(out.status().message(), message) << "the first failure is the one reported";
  EXPECT_EQ(out.close().message(), message);
}

// A buffer too small for the text meets the full device inside a long put.
TEST(CheckedWriter, AFullDeviceDuringALongText) {
  const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  CheckedWriter out(fd, "jointable.txt", true, 16);
  out.put(std::string(1000, 'j'));
  EXPECT_EQ(out.close().message(), "jointable.txt: write error: No space left on device");
}

// After a failed write nothing more reaches the file, even where the system would now accept it:
// the descriptor that failed on the full device is replaced by a regular file behind the writer's
// back.
TEST(CheckedWriter, NothingIsWrittenAfterAFailure) {
  TempDir dir;
  const std::string path = dir.file("after.txt");
  const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  CheckedWriter out(fd, "after.txt", true, 8);
  out.put("first");
  out.flush();
  ASSERT_TRUE(out.failed());

  const int file = open_new(path);
  ASSERT_GE(file, 0);
  ASSERT_EQ(::dup2(file, fd), fd);
  ::close(file);
  out.put("second line, longer than the buffer\n");
  out.put('c');
  out.put_real(2.5);
  out.put_int(17, 4);
  out.flush();
  EXPECT_EQ(out.close().message(), "after.txt: write error: No space left on device");
  EXPECT_EQ(read_file(path), "");
}

TEST(CheckedWriter, ADescriptorNotOwnedStaysOpen) {
  TempDir dir;
  const std::string path = dir.file("shared.txt");
  const int fd = open_new(path);
  ASSERT_GE(fd, 0);
  {
    CheckedWriter out(fd, "shared.txt", false);
    out.put("one\n");
    EXPECT_TRUE(out.close().ok());
  }
  EXPECT_EQ(::write(fd, "two\n", 4), 4) << "the descriptor was closed";
  ::close(fd);
  EXPECT_EQ(read_file(path), "one\ntwo\n");
}

}  // namespace
}  // namespace basinpost
