// How the model output files are read, as whole runs show it: the thread setting, layouts that
// must read the same wherever the files are cut into chunks, the warning when the groundwater
// steps end on text, and numbers longer than the limit.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "model_fixtures.hpp"

namespace basinpost_test {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitizer = true;
#else
constexpr bool kSanitizer = false;
#endif
#else
constexpr bool kSanitizer = false;
#endif

const char* const kElementFiles[] = {"sh.GW.txt",  "sh.unsat.txt", "sh.et0.txt",
                                     "sh.et1.txt", "sh.et2.txt",   "sh.Rech.txt"};

// BASINPOST_THREADS must be a whole number from 1 to 256; anything else stops the run before
// the dialogue, naming the variable and the value.
TEST(Reading, ThreadSettingIsChecked) {
  const std::vector<std::string> bad = {
      "abc", "-1", "0", "", "1.5", " 4", "4 ", "+2", "257", "99999999999999999999", "2\x01"};
  for (const std::string& value : bad) {
    SCOPED_TRACE("BASINPOST_THREADS=\"" + value + "\"");
    const Files model = base_model();
    ModelDir dir;
    for (const auto& [name, content] : model)
      dir.write(name, content);
    const RunResult run = run_program(BASINPOST_BINARY, {}, dir.path(), "sh\n", [&value] {
      ::setenv("BASINPOST_THREADS", value.c_str(), 1);
    });
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "") << "the dialogue began";
    std::string shown = value;
    for (char& c : shown)
      if (static_cast<unsigned char>(c) < 0x20) c = '?';
    EXPECT_EQ(run.err, "BASINPOST_THREADS: \"" + shown +
                           "\" is not a number of threads (a whole number from 1 to 256)\n");
    EXPECT_EQ(dir.files(), model) << "the directory changed";
  }
  for (const char* good : {"1", "2", "256"}) {
    SCOPED_TRACE(good);
    ModelDir dir;
    for (const auto& [name, content] : base_model())
      dir.write(name, content);
    const RunResult run = dir.run("sh\n", good);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, kBaseConsole);
  }
}

// A model of `elements` elements (every one the same triangle, area 0.5) and one outlet
// segment over `steps` daily steps, with values of the model's own form and some of others.
Files chunky_model(int elements, int steps) {
  std::string mesh = std::to_string(elements) + " 3\n";
  for (int k = 1; k <= elements; ++k)
    mesh += std::to_string(k) + " 1 2 3 0 0 0\n";
  mesh += "1 0 0 0 1\n2 1 0 0 1\n3 0 1 0 1\n";
  Files model = {
      {"start.txt", "20040101\n"},     {"sh.mesh", mesh},
      {"sh.riv", river_file({2, -3})}, {"sh.calib", numbers(27)},
      {"sh.para", para_file("1440")},
  };
  char text[64];
  for (int j = 0; j < 6; ++j) {
    std::string& file = model[kElementFiles[j]];
    for (int s = 0; s < steps; ++s) {
      file += std::to_string(s * 1440) + ".000000";
      for (int k = 0; k < elements; ++k) {
        const int v = (k * (7 + j) + s * 13) % 2001 - 1000;
        if (k % 97 == 5) {
          std::snprintf(text, sizeof text, "\t%.3e", v / 64.0);  // an exponent
        } else if (k % 89 == 3) {
          std::snprintf(text, sizeof text, "\t%.9f", v / 64.0);  // nine decimals
        } else {
          std::snprintf(text, sizeof text, "\t%.6f", v / 1000.0);
        }
        file += text;
      }
      file += "\n";
    }
  }
  for (int s = 0; s < steps; ++s) {
    for (int f = 1; f <= 6; ++f) {
      std::snprintf(text, sizeof text, "%.6f\t%.6f\n", f * 1.5 + s, -0.25 * f * s);
      model["sh.rivFlx" + std::to_string(f) + ".txt"] += text;
    }
    model["obs"] += std::to_string(s) + "\n";
  }
  return model;
}

// `text` with every `from` replaced by `to`, in one pass (the files are large).
std::string replaced(const std::string& text, const std::string& from, const std::string& to) {
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, start)) {
    out.append(text, start, at - start).append(to);
    start = at + from.size();
  }
  out.append(text, start, std::string::npos);
  return out;
}

// Files of several chunks each, laid out in ways that read the same as one record per line:
// wherever the chunks end (in a record, in a remark, between CR and LF), every output must be
// the plain layout's, with one thread and with four.
TEST(Reading, LayoutsAcrossChunksReadTheSame) {
  const Files plain = chunky_model(3000, 24);
  ASSERT_GT(plain.at("sh.GW.txt").size(), 4u << 16) << "the files must span several chunks";
  const Outcome expected = run_model(plain);
  ASSERT_EQ(expected.run.status, 0) << expected.run.err;
  ASSERT_EQ(expected.run.err, "");

  struct Layout {
    const char* what;
    std::function<void(Files&)> change;
  };
  const std::vector<Layout> layouts = {
      {"one value per line in the files after the groundwater file",
       [](Files& m) {
         for (int j = 1; j < 6; ++j)
           m[kElementFiles[j]] = replaced(m[kElementFiles[j]], "\t", "\n");
       }},
      {"groundwater records over several lines, then a remark of words and numbers",
       [](Files& m) {
         std::string& gw = m["sh.GW.txt"];
         gw = replaced(gw, "\n", " 9.5 remark 7.000000 x\n");
         std::size_t tabs = 0;
         for (char& c : gw)
           if (c == '\t' && ++tabs % 700 == 0) c = '\n';
       }},
      {"a remark glued to the last groundwater value",
       [](Files& m) { m["sh.GW.txt"] = replaced(m["sh.GW.txt"], "\n", "remark\n"); }},
      {"CR LF line ends and runs of blanks",
       [](Files& m) {
         for (auto& [name, text] : m)
           if (name.rfind("sh.", 0) == 0 && name.find(".txt") != std::string::npos)
             text = replaced(text, "\n", "  \r\n");
       }},
      {"signs and leading zeros",
       [](Files& m) {
         for (int j = 1; j < 6; ++j)
           m[kElementFiles[j]] = replaced(m[kElementFiles[j]], "\t0.", "\t+00.");
       }},
  };
  for (const auto& layout : layouts) {
    SCOPED_TRACE(layout.what);
    Files model = plain;
    layout.change(model);
    const Outcome outcome = run_model(model);
    EXPECT_EQ(outcome.run.status, 0);
    EXPECT_EQ(outcome.run.err, "");
    EXPECT_EQ(outcome.run.out, expected.run.out);
    EXPECT_EQ(outcome.outputs(), expected.outputs());
  }
}

// When the groundwater steps end on a line that does not begin with a number, one warning
// names the file, the line and the step; the steps before it are reported as ever.
TEST(Reading, GroundwaterStepsEndingOnTextAreNamed) {
  struct EndCase {
    const char* what;
    std::string groundwater;
    std::string found;
    int line;
  };
  const std::vector<EndCase> cases = {
      {"a damaged time value", "0 2 4 8\nx1.5 1 1 1\n", "x1.5", 2},
      {"a word after blank lines", "0 2 4 8\n\n\t\n  \nend of run\n", "end", 5},
      {"a record over two lines and a remark", "0 2\n4 8 remark\n#\n", "#", 3},
      {"CR LF line ends", "0 2 4 8\r\n\r\nstop\r\n", "stop", 3},
      {"NUL bytes", std::string("0 2 4 8\n\0\0\0", 11), "\\x00\\x00\\x00", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Files model = base_model();
    model["sh.GW.txt"] = c.groundwater;
    const Outcome outcome = run_model(model);
    EXPECT_EQ(outcome.run.status, 0);
    EXPECT_EQ(outcome.run.out, through_river() + "1\t0.000000\n");
    EXPECT_EQ(outcome.run.err, "warning: sh.GW.txt: line " + std::to_string(c.line) + ": found \"" +
                                   c.found +
                                   "\" where step 2's time value belongs; the steps end "
                                   "there\n");
    EXPECT_EQ(outcome.outputs(), base_outputs_first_step());
  }

  // Far into a file of many chunks, with blank lines between some records.
  constexpr int kSteps = 30000, kStop = 25001;
  Files model = one_element_model({-3}, kSteps);
  std::string gw;
  int line = 0;
  for (int s = 1; s <= kSteps; ++s) {
    if (s % 1000 == 0) {
      gw += "\n";
      ++line;
    }
    ++line;
    if (s == kStop) {
      gw += "stop here\n";
      break;
    }
    gw += std::to_string(s - 1) + ".000000 0.500000\n";
  }
  model["sh.GW.txt"] = gw;
  const Outcome outcome = run_model(model);
  EXPECT_EQ(outcome.run.status, 0);
  EXPECT_EQ(outcome.run.err, "warning: sh.GW.txt: line " + std::to_string(line) +
                                 ": found \"stop\" where step " + std::to_string(kStop) +
                                 "'s time value belongs; the steps end there\n");
  EXPECT_EQ(split_lines(outcome.after.at("storage.txt")).size(), kStop);
}

// A number of more than 4096 characters in a model output file is an error naming the file and
// the step; one of exactly 4096 is read.
TEST(Reading, NumbersLongerThanTheLimit) {
  const std::string one_at_limit = "1." + std::string(4094, '0');
  ASSERT_EQ(one_at_limit.size(), 4096u);
  struct LongCase {
    const char* what;
    std::string file;
    std::string content;
    std::string err;  // empty: the base model's outputs
  };
  const std::vector<LongCase> cases = {
      {"a groundwater value of exactly 4096 characters", "sh.GW.txt",
       "0 2 4 8\n1440 1 1 " + one_at_limit + "\n", ""},
      {"and as the file's last characters", "sh.GW.txt", "0 2 4 8\n1440 1 1 " + one_at_limit, ""},
      {"a groundwater value of 4097", "sh.GW.txt", "0 2 4 8\n1440 1 1 " + one_at_limit + "0\n",
       "sh.GW.txt: step 2: a number longer than 4096 characters\n"},
      {"a time value of a million digits", "sh.unsat.txt",
       std::string(1000000, '7') + " 0.5 2 -2\n1440 0 0 0\n",
       "sh.unsat.txt: step 1: a number longer than 4096 characters\n"},
      {"an exponent of 5000 digits", "sh.rivFlx3.txt",
       "0.5 0 0 0\n0 0 0 1e" + std::string(5000, '1') + "\n",
       "sh.rivFlx3.txt: step 2: a number longer than 4096 characters\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Files model = base_model();
    model[c.file] = c.content;
    const Outcome outcome = run_model(model);
    if (c.err.empty()) {
      EXPECT_EQ(outcome.run.status, 0) << outcome.run.err;
      EXPECT_EQ(outcome.run.err, "");
      EXPECT_EQ(outcome.outputs(), base_outputs());
    } else {
      EXPECT_EQ(outcome.run.status, 1);
      EXPECT_EQ(outcome.run.err, c.err);
    }
  }

  // In the mesh the error names the record, and nothing is written.
  Files model = base_model();
  model["sh.mesh"] = replaced(kBaseMesh, "2 4 0 0 3", "2 4" + std::string(5000, '0') + " 0 0 3");
  expect_stopped(run_model(model), model, "sh.mesh", "2");
}

// A number without end, from a pipe, under a memory limit: the reader stops at the limit
// instead of gathering it.
TEST(Reading, ANumberWithoutEndCostsNoMemory) {
  ModelDir dir;
  Files model = base_model();
  model.erase("sh.GW.txt");
  for (const auto& [name, content] : model)
    dir.write(name, content);
  ASSERT_EQ(::mkfifo(dir.file("sh.GW.txt").c_str(), 0600), 0);
  std::thread writer([&dir] {
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    // Waits for the reader up to ten seconds, so that a run that never opens the file does not
    // hang the test.
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < 1000; ++tries) {
      fd = ::open(dir.file("sh.GW.txt").c_str(), O_WRONLY | O_NONBLOCK);
      if (fd < 0) ::usleep(10000);
    }
    if (fd < 0) return;
    ::fcntl(fd, F_SETFL, 0);
    const std::string digits(1 << 16, '7');
    // Up to 2 GiB, far beyond the memory limit, unless the reader stops first.
    bool open = ::write(fd, "0 2 4 8\n1440 ", 13) == 13;
    for (int i = 0; open && i < (1 << 15); ++i)
      open = ::write(fd, digits.data(), digits.size()) > 0;
    ::close(fd);
  });
  const RunResult run = run_program(BASINPOST_BINARY, {}, dir.path(), "sh\n", [] {
    // The sanitizers reserve more address space than the limit for themselves.
    if (!kSanitizer) {
      const rlimit limit{rlim_t{1} << 30, rlim_t{1} << 30};
      ::setrlimit(RLIMIT_AS, &limit);
    }
    ::setenv("BASINPOST_THREADS", "4", 1);
  });
  writer.join();
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "sh.GW.txt: step 2: a number longer than 4096 characters\n");
}

}  // namespace
}  // namespace basinpost_test
