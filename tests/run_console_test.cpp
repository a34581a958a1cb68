// The console redirected to a file: buffered, yet what it has said reaches the file while the run
// goes on, and the file holds in the end exactly what was said. Into a pipe it is handed on a full
// buffer at a time, whatever the clock says.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "run/console.hpp"

namespace basinpost_test {
namespace {

using namespace std::chrono_literals;

// The time the console under test is told; only the test's own thread sets it.
std::chrono::steady_clock::time_point fake_now;
std::chrono::steady_clock::time_point fake_clock() {
  return fake_now;
}

// What the file holds past `offset` now; `offset` moves past it.
std::string take(int fd, off_t& offset) {
  std::string text;
  char block[4096];
  ssize_t n;
  while ((n = ::pread(fd, block, sizeof block, offset)) > 0) {
    text.append(block, static_cast<std::size_t>(n));
    offset += n;
  }
  return text;
}

// A temporary file, removed at the end of the test.
struct TempFile {
  TempFile() {
    char name[] = "/tmp/basinpost-console-XXXXXX";
    fd = ::mkstemp(name);
    path = name;
  }
  ~TempFile() {
    ::close(fd);
    ::unlink(path.c_str());
  }
  int fd = -1;
  std::string path;
};

TEST(Console, RedirectedLinesAreShownEverySecondAndASlowLineAtOnce) {
  TempFile file;
  ASSERT_GE(file.fd, 0);
  off_t offset = 0;
  fake_now = std::chrono::steady_clock::time_point{} + 1h;
  std::string all;
  {
    basinpost::Console console(file.fd, STDERR_FILENO, fake_clock);
    console.say("riv done.\n");
    // Fast steps: a line every 50 ms stays in the buffer until a second has passed.
    for (int step = 1; step <= 19; ++step) {
      fake_now += 50ms;
      console.progress(step, 1440.0 * (step - 1));
    }
    EXPECT_EQ(take(file.fd, offset), "");
    fake_now += 50ms;
    console.progress(20, 1440.0 * 19);
    all = take(file.fd, offset);
    EXPECT_EQ(all.rfind("riv done.\n1\t0.000000\n", 0), 0u) << all;
    EXPECT_NE(all.find("\n20\t27360.000000\n"), std::string::npos) << all;
    // The next fast line waits again; a line after a slow step is shown at once, with it.
    fake_now += 50ms;
    console.progress(21, 1440.0 * 20);
    EXPECT_EQ(take(file.fd, offset), "");
    fake_now += 150ms;
    console.progress(22, 1440.0 * 21);
    EXPECT_EQ(take(file.fd, offset), "21\t28800.000000\n22\t30240.000000\n");
    console.progress(23, 1440.0 * 22);
    ASSERT_TRUE(console.close().ok());
  }
  EXPECT_EQ(take(file.fd, offset), "23\t31680.000000\n");
}

TEST(Console, IntoAPipeLinesWaitForAFullBufferWhateverTheClock) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
  fake_now = std::chrono::steady_clock::time_point{} + 1h;
  {
    basinpost::Console console(fds[1], STDERR_FILENO, fake_clock);
    for (int step = 1; step <= 3; ++step) {
      fake_now += 5s;
      console.progress(step, 1440.0 * (step - 1));
    }
    char byte;
    EXPECT_EQ(::read(fds[0], &byte, 1), -1) << "a slow line was handed into the pipe";
    ASSERT_TRUE(console.close().ok());
  }
  char block[256];
  const ssize_t n = ::read(fds[0], block, sizeof block);
  EXPECT_EQ(std::string(block, n > 0 ? static_cast<std::size_t>(n) : 0),
            "1\t0.000000\n2\t1440.000000\n3\t2880.000000\n");
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
}  // namespace basinpost_test
