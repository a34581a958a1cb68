// The step source over small model output files, in memory and in files, with one reading thread
// and with several: every step's basin means and river values, and after finish() the
// per-element sums and wet counts, equal a plain computation over the same values; a step that a
// file cannot complete is reported, naming the file and the step, and is never added; the end of
// the groundwater file ends the steps.

#include "steps/step_source.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "run_helpers.hpp"

namespace basinpost {
namespace {

namespace fs = std::filesystem;

constexpr int kElements = 5;
constexpr int kSegments = 3;
constexpr int kSteps = 30;  // more than the ring of steps a worker reads ahead

// Five elements of signed areas summing to 4, with depths 1, 2, 0.5, 2 and 1.3 (wet thresholds
// 0.7, 1.7, 0.2, 1.7 and 1.0).
const double kArea[kElements] = {1.5, -0.5, 2.0, 0.25, 0.75};
const double kDepth[kElements] = {1.0, 2.0, 0.5, 2.0, 1.3};
constexpr double kTotal = 4.0;

// Element k's value of element output file j in step s (0-based), some above and some below the
// wet thresholds.
double element_value(int j, int k, int s) {
  return ((k * 7 + j * 3 + s * 11) % 17) / 4.0 - 1.5 + 0.001 * s;
}
double river_value(int f, int k, int s) {
  return f * 100 + k * 10 + s * 0.5;
}

std::string exact(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

std::string file_name(int i) {
  return model_file_name("sh", kModelOutputOrder[static_cast<std::size_t>(i)]);
}

// The twelve model output files of `steps` steps; the groundwater lines end in a remark.
std::array<std::string, kModelOutputFiles> model_files(int steps = kSteps) {
  std::array<std::string, kModelOutputFiles> text;
  for (int s = 0; s < steps; ++s) {
    for (int j = 0; j < kElementFiles; ++j) {
      std::string& t = text[static_cast<std::size_t>(j)];
      t += std::to_string(s * 1440);
      for (int k = 0; k < kElements; ++k) {
        t += j == 1 && k == 2 ? '\n' : ' ';
        t += exact(element_value(j, k, s));
      }
      t += j == 0 ? " remark 1 2 3\n" : "\n";
    }
    for (int f = 0; f < kRiverFiles; ++f) {
      std::string& t = text[static_cast<std::size_t>(kElementFiles + f)];
      for (int k = 0; k < kSegments; ++k) {
        t += exact(river_value(f, k, s));
        t += k + 1 < kSegments ? ' ' : '\n';
      }
    }
  }
  return text;
}

// What the step source must give, computed value by value in element order.
struct Expected {
  std::vector<std::array<double, kElementFiles>> means;    // per step
  std::array<std::vector<double>, kElementFiles> spatial;  // over the first `steps` steps
  std::vector<std::int64_t> wet = std::vector<std::int64_t>(kElements, 0);
};

Expected expected_over(int steps) {
  Expected e;
  for (auto& s : e.spatial)
    s.assign(kElements, 0.0);
  for (int s = 0; s < steps; ++s) {
    std::array<double, kElementFiles> mean{};
    for (int j = 0; j < kElementFiles; ++j) {
      for (int k = 0; k < kElements; ++k) {
        const double v = element_value(j, k, s);
        mean[static_cast<std::size_t>(j)] =
            (kArea[k] * v) / kTotal + mean[static_cast<std::size_t>(j)];
        e.spatial[static_cast<std::size_t>(j)][static_cast<std::size_t>(k)] += v;
        if (j == 0 && v > kDepth[k] - 0.3) ++e.wet[static_cast<std::size_t>(k)];
      }
    }
    e.means.push_back(mean);
  }
  return e;
}

Model_Data model_data() {
  Model_Data DS;
  DS.NumEle = kElements;
  DS.NumRiv = kSegments;
  for (int k = 0; k < kElements; ++k) {
    element_type e;
    e.index = k + 1;
    e.area = kArea[k];
    e.zmin = 10.0;
    e.zmax = 10.0 + kDepth[k];
    DS.Ele.push_back(e);
  }
  DS.Riv.resize(kSegments);
  return DS;
}

using TempDir = basinpost_test::ModelDir;  // a fresh directory, removed at the end

// The model output files, written into `dir` and opened, to be read in chunks of `chunk` bytes.
struct Inputs {
  std::array<ModelOutputFile, kModelOutputFiles> files;
  std::size_t chunk = kStepChunk;
};

void open_inputs(const std::array<std::string, kModelOutputFiles>& text, std::size_t chunk,
                 const TempDir& dir, Inputs& in) {
  in.chunk = chunk;
  for (int i = 0; i < kModelOutputFiles; ++i) {
    const auto n = static_cast<std::size_t>(i);
    ModelOutputFile& file = in.files[n];
    file.name = file_name(i);
    const std::string path = dir.file(file.name);
    std::ofstream(path, std::ios::binary) << text[n];
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << path << ": " << std::strerror(errno);
    file.handle = FileHandle(fd);
  }
}

struct Outcome {
  int steps = 0;  // steps fetched and accepted
  StepFetch last = StepFetch::step;
  std::string message;
  RunSums sums;
};

// Fetches and accepts every step that the source gives, checking each against `expected`.
void run_source(Inputs& in, unsigned workers, const Expected& expected, Outcome& outcome) {
  const Model_Data DS = model_data();
  alloc_step_buffers(DS, outcome.sums);
  alloc_spatial(DS, outcome.sums);
  const ElementTables tables = build_element_tables(DS);
  StepSource source(std::move(in.files), DS, tables, kTotal, outcome.sums,
                    ReadingPlan{workers, in.chunk});
  StepView view;
  while (true) {
    const std::int64_t step = outcome.steps + 1;
    outcome.last = source.fetch(step, view, outcome.message);
    if (outcome.last != StepFetch::step) break;
    const int s = outcome.steps;
    ASSERT_LT(static_cast<std::size_t>(s), expected.means.size()) << "a step too many";
    for (int j = 0; j < kElementFiles; ++j) {
      EXPECT_EQ(view.mean[static_cast<std::size_t>(j)],
                expected.means[static_cast<std::size_t>(s)][static_cast<std::size_t>(j)])
          << "file " << j << ", step " << step;
    }
    for (int f = 0; f < kRiverFiles; ++f) {
      for (int k = 0; k < kSegments; ++k) {
        EXPECT_EQ(view.river[static_cast<std::size_t>(f)][k], river_value(f, k, s))
            << "river flux file " << f + 1 << ", segment " << k + 1 << ", step " << step;
      }
    }
    source.release();
    ++outcome.steps;
  }
  source.finish();
}

void expect_sums(const RunSums& sums, const Expected& expected) {
  for (int j = 0; j < kElementFiles; ++j) {
    for (int k = 0; k < kElements; ++k) {
      EXPECT_EQ(sums.spatial[static_cast<std::size_t>(j)][static_cast<std::size_t>(k)],
                expected.spatial[static_cast<std::size_t>(j)][static_cast<std::size_t>(k)])
          << "file " << j << ", element " << k + 1;
    }
  }
  for (int k = 0; k < kElements; ++k) {
    EXPECT_EQ(sums.wet[static_cast<std::size_t>(k)], expected.wet[static_cast<std::size_t>(k)])
        << "element " << k + 1;
  }
}

const unsigned kWorkers[] = {1, 2, 3, 12, 16};
const std::size_t kChunks[] = {16, 64, kReaderChunk};

TEST(StepSource, CompleteStepsEqualAPlainComputation) {
  const Expected expected = expected_over(kSteps);
  // The fixture must have wet and dry steps for every element.
  for (std::int64_t w : expected.wet) {
    ASSERT_GT(w, 0);
    ASSERT_LT(w, kSteps);
  }
  const auto text = model_files();
  for (unsigned workers : kWorkers) {
    for (std::size_t chunk : kChunks) {
      SCOPED_TRACE(std::to_string(workers) + " workers, chunk " + std::to_string(chunk));
      TempDir dir;
      Inputs in;
      open_inputs(text, chunk, dir, in);
      Outcome outcome;
      run_source(in, workers, expected, outcome);
      EXPECT_EQ(outcome.last, StepFetch::end) << outcome.message;
      EXPECT_EQ(outcome.steps, kSteps);
      expect_sums(outcome.sums, expected);
    }
  }
}

// Files that one step cannot complete: the step is reported, naming the first such file in
// reading order and the step, and the sums cover the steps before it only, although the other
// files were read further.
TEST(StepSource, AnIncompleteStepIsReportedAndNeverAdded) {
  using Change = std::function<void(std::array<std::string, kModelOutputFiles>&)>;
  struct IncompleteCase {
    const char* what;
    Change change;
    int complete;  // steps before the incomplete one
    std::string message;
  };
  // Cuts file i after `records` complete records and `extra` more characters.
  auto cut = [](int i, int records, std::size_t extra) {
    return [=](std::array<std::string, kModelOutputFiles>& text) {
      std::string& t = text[static_cast<std::size_t>(i)];
      std::size_t at = 0;
      for (int r = 0; r < records; ++r)
        at = t.find('\n', at) + 1;
      if (i == 1) {  // the unsaturated storage records take two lines
        for (int r = 0; r < records; ++r)
          at = t.find('\n', at) + 1;
      }
      t.resize(at + extra);
    };
  };
  auto word = [](int i, int step, const std::string& w) {
    return [=](std::array<std::string, kModelOutputFiles>& text) {
      std::string& t = text[static_cast<std::size_t>(i)];
      std::size_t at = 0;
      for (int r = 1; r < step; ++r)
        at = t.find('\n', at) + 1;
      const std::size_t blank = t.find(' ', at);
      t.insert(blank + 1, w + " ");
    };
  };
  const std::vector<IncompleteCase> cases = {
      {"the unsaturated storage file ends after two steps", cut(1, 2, 0), 2,
       "warning: sh.unsat.txt: step 3 is incomplete (the file ends); the output covers the 2 "
       "complete steps before it"},
      {"the unsaturated storage file ends inside step 3", cut(1, 2, 8), 2,
       "warning: sh.unsat.txt: step 3 is incomplete (the file ends); the output covers the 2 "
       "complete steps before it"},
      {"a word in river flux file 4 in step 2", word(9, 2, "abc"), 1,
       "warning: sh.rivFlx4.txt: step 2 is incomplete (found \"abc\" where a number belongs); the "
       "output covers the 1 complete steps before it"},
      {"a word in the recharge file in step 17", word(5, 17, "n/a"), 16,
       "warning: sh.Rech.txt: step 17 is incomplete (found \"n/a\" where a number belongs); the "
       "output covers the 16 complete steps before it"},
      {"the groundwater file ends inside step 1", cut(0, 0, 6), 0,
       "warning: sh.GW.txt: step 1 is incomplete (the file ends); the output covers the 0 "
       "complete steps before it"},
      {"an empty river flux file 6", [](auto& text) { text[11].clear(); }, 0,
       "warning: sh.rivFlx6.txt: step 1 is incomplete (the file ends); the output covers the 0 "
       "complete steps before it"},
      {"two files end at step 12: the first in reading order is named",
       [&](auto& text) {
         cut(8, 11, 0)(text);
         cut(3, 11, 0)(text);
       },
       11,
       "warning: sh.et1.txt: step 12 is incomplete (the file ends); the output covers the 11 "
       "complete steps before it"},
  };
  for (const auto& c : cases) {
    auto text = model_files();
    c.change(text);
    const Expected expected = expected_over(c.complete);
    for (unsigned workers : kWorkers) {
      for (std::size_t chunk : {std::size_t{0}, std::size_t{7}}) {
        SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(workers) + " workers, chunk " +
                     std::to_string(chunk));
        TempDir dir;
        Inputs in;
        open_inputs(text, chunk, dir, in);
        Outcome outcome;
        run_source(in, workers, expected, outcome);
        EXPECT_EQ(outcome.last, StepFetch::incomplete);
        EXPECT_EQ(outcome.message, c.message);
        EXPECT_EQ(outcome.steps, c.complete);
        expect_sums(outcome.sums, expected);
      }
    }
  }
}

// The groundwater file decides the steps: its end, or a line that does not begin with a number,
// is the end, whatever the other files still hold.
TEST(StepSource, TheEndOfTheGroundwaterFileEndsTheSteps) {
  struct EndCase {
    const char* what;
    std::string groundwater;
    int steps;
    StepFetch last = StepFetch::end;
    std::string message = "";  // the warning when the steps end on anything but the file's end
  };
  const auto full = model_files();
  const std::string& gw = full[0];
  auto first_lines = [&](int n) {
    std::size_t at = 0;
    for (int r = 0; r < n; ++r)
      at = gw.find('\n', at) + 1;
    return gw.substr(0, at);
  };
  const std::vector<EndCase> cases = {
      {"an empty groundwater file", "", 0},
      {"only white space", " \n\n\t", 0},
      {"four records", first_lines(4), 4},
      {"four records and blank lines", first_lines(4) + "\n \n", 4},
      {"a line that is no record after step 9", first_lines(9) + "end of run 1 2 3 4 5\n", 9,
       StepFetch::incomplete,
       "warning: sh.GW.txt: line 10: found \"end\" where step 10's time value belongs; the steps "
       "end there"},
      {"every record", gw, kSteps},
  };
  for (const auto& c : cases) {
    auto text = full;
    text[0] = c.groundwater;
    const Expected expected = expected_over(c.steps);
    for (unsigned workers : kWorkers) {
      SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(workers) + " workers");
      TempDir dir;
      Inputs in;
      open_inputs(text, kStepChunk, dir, in);
      Outcome outcome;
      run_source(in, workers, expected, outcome);
      EXPECT_EQ(outcome.last, c.last) << outcome.message;
      if (c.last == StepFetch::incomplete) {
        EXPECT_EQ(outcome.message, c.message);
      }
      EXPECT_EQ(outcome.steps, c.steps);
      expect_sums(outcome.sums, expected);
    }
  }
}

// A file that the system cannot read (here a directory behind the descriptor) fails the step with
// the file's name and the system's reason.
TEST(StepSource, AReadErrorFailsTheStep) {
  const auto text = model_files();
  for (unsigned workers : kWorkers) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    TempDir dir;
    Inputs in;
    open_inputs(text, kStepChunk, dir, in);
    const int fd = ::open(fs::temp_directory_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    in.files[3].handle = FileHandle(fd);
    Outcome outcome;
    run_source(in, workers, expected_over(0), outcome);
    EXPECT_EQ(outcome.last, StepFetch::failed);
    EXPECT_EQ(outcome.message, "sh.et1.txt: read error: " + std::string(std::strerror(EISDIR)));
    EXPECT_EQ(outcome.steps, 0);
  }
}

}  // namespace
}  // namespace basinpost
