// The whole step source: twelve model output files walked step by step until the fetch ends,
// against a plain sequential reading of the same files, with the basin means, the river values,
// the per-element sums, the wet counts and the messages compared. The files are cut into chunks
// of 16 to 79 bytes (or read from pipes, sequentially), so that chunk boundaries fall
// everywhere: inside records, remarks and long tokens.
//
// Byte 0 gives NumEle (0 to 6), byte 1 NumRiv (0 to 5), byte 2 the chunk size (its low six bits)
// and whether the groundwater file (bit 6) or every file (bit 7) is a pipe, byte 3 the longest
// number (32 to 95 characters); the rest holds the twelve files in reading order, separated by
// '|'. BASINPOST_FUZZ_WORKERS is the number of reading threads.

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "steps/record_assembly.hpp"
#include "steps/step_aggregation.hpp"
#include "steps/step_source.hpp"

#ifndef BASINPOST_FUZZ_WORKERS
#define BASINPOST_FUZZ_WORKERS 1
#endif

using namespace basinpost;
using namespace basinpost_fuzz;

namespace {

// One record of file i (0 to 5 element output files, 6 to 11 river flux files) in the plain
// reading; `last` receives the read that ended it.
RecordEnd ref_record(RefCursor& in, int i, std::vector<double>& values, Scan& last) {
  auto end_of = [](Scan s) {
    return s == Scan::end_of_input ? RecordEnd::ends_early
           : s == Scan::too_long   ? RecordEnd::too_long
                                   : RecordEnd::not_a_number;
  };
  if (i < kElementFiles) {
    double time = 0.0;
    last = in.read_real(time);
    if (last != Scan::ok)
      return i == 0 && last != Scan::too_long ? RecordEnd::no_step : end_of(last);
  }
  for (double& v : values) {
    last = in.read_real(v);
    if (last != Scan::ok) return end_of(last);
  }
  if (i == 0) in.skip_line();
  return RecordEnd::complete;
}

// A pipe holding `bytes` (at most the pipe's buffer), its writing end closed; -1 on failure.
int pipe_file(const Bytes& bytes) {
  int ends[2];
  if (::pipe(ends) != 0) return -1;
  if (bytes.size() > 65536 || (!bytes.empty() && ::write(ends[1], bytes.data(), bytes.size()) !=
                                                     static_cast<ssize_t>(bytes.size()))) {
    ::close(ends[0]);
    ::close(ends[1]);
    return -1;
  }
  ::close(ends[1]);
  return ends[0];
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  Model_Data DS;
  DS.NumEle = data[0] % 7;
  DS.NumRiv = data[1] % 6;
  const std::size_t chunk = 16 + (data[2] & 63);
  const bool groundwater_pipe = (data[2] & 64) != 0;
  const bool all_pipes = (data[2] & 128) != 0;
  const std::size_t limit = 32 + data[3] % 64;
  const std::vector<Bytes> pieces = split(exact(data + 4, size - 4), '|', kModelOutputFiles);

  // Elements of mixed sign and depth: areas 1, 2, -1, 4, 5, 6; wet thresholds k / 2 - 0.3.
  double totalarea = 0.0;
  for (std::int32_t k = 0; k < DS.NumEle; ++k) {
    element_type e;
    e.area = k == 2 ? -1.0 : k + 1.0;
    e.zmin = 0.0;
    e.zmax = k * 0.5;
    DS.Ele.push_back(e);
    totalarea = totalarea + e.area;
  }
  const ElementTables tables = build_element_tables(DS);
  RunSums sums;
  alloc_step_buffers(DS, sums);
  alloc_spatial(DS, sums);
  reset_run_sums(sums);

  std::array<ModelOutputFile, kModelOutputFiles> files;
  std::vector<RefCursor> refs;
  for (int i = 0; i < kModelOutputFiles; ++i) {
    ModelOutputFile& f = files[static_cast<std::size_t>(i)];
    f.name = "file" + std::to_string(i) + ".txt";
    const Bytes& bytes = pieces[static_cast<std::size_t>(i)];
    const int fd =
        all_pipes || (i == 0 && groundwater_pipe) ? pipe_file(bytes) : memory_file(bytes);
    if (fd < 0) return 0;
    f.handle = FileHandle(fd);
    refs.emplace_back(bytes, limit);
  }

  std::array<std::vector<double>, 7> spatial;
  for (auto& s : spatial)
    s.assign(static_cast<std::size_t>(DS.NumEle), 0.0);
  std::vector<std::int64_t> wet(static_cast<std::size_t>(DS.NumEle), 0);

  ReadingPlan plan;
  plan.threads = BASINPOST_FUZZ_WORKERS;
  plan.chunk = chunk;
  plan.number_limit = limit;
  StepSource source(std::move(files), DS, tables, totalarea, sums, plan);
  const std::size_t bound = size + 2;
  for (std::int64_t step = 1; static_cast<std::size_t>(step) <= bound; ++step) {
    StepView view;
    std::string message;
    const StepFetch fetched = source.fetch(step, view, message);

    // The plain reading of the same step: the first file that does not complete decides.
    std::array<std::vector<double>, kModelOutputFiles> values;
    RecordEnd end = RecordEnd::complete;
    Scan last = Scan::ok;
    int broken = -1;
    for (int i = 0; i < kModelOutputFiles && end == RecordEnd::complete; ++i) {
      std::vector<double>& v = values[static_cast<std::size_t>(i)];
      v.assign(static_cast<std::size_t>(i < kElementFiles ? DS.NumEle : DS.NumRiv), 0.0);
      end = ref_record(refs[static_cast<std::size_t>(i)], i, v, last);
      if (end != RecordEnd::complete) broken = i;
    }
    const std::string name = "file" + std::to_string(broken) + ".txt";
    const std::string at_step = "step " + std::to_string(step);
    FUZZ_CHECK(message.find('\n') == std::string::npos);
    if (end == RecordEnd::no_step && last == Scan::end_of_input) {
      FUZZ_CHECK(fetched == StepFetch::end);
      break;
    }
    if (end == RecordEnd::no_step) {
      // A groundwater line that does not begin with a number: the warning names the line.
      FUZZ_CHECK(fetched == StepFetch::incomplete);
      const std::string line = ": line " + std::to_string(refs[0].line()) + ": ";
      FUZZ_CHECK(message.rfind("warning: " + name + line, 0) == 0);
      FUZZ_CHECK(contains(message, at_step + "'s time value"));
      break;
    }
    if (end == RecordEnd::too_long) {
      FUZZ_CHECK(fetched == StepFetch::failed);
      FUZZ_CHECK(message == name + ": " + at_step + ": a number longer than " +
                                std::to_string(limit) + " characters");
      break;
    }
    if (end != RecordEnd::complete) {
      FUZZ_CHECK(fetched == StepFetch::incomplete);
      FUZZ_CHECK(message.rfind("warning: " + name + ": " + at_step + " is incomplete", 0) == 0);
      break;
    }
    FUZZ_CHECK(fetched == StepFetch::step);
    for (int j = 0; j < kElementFiles; ++j) {
      const std::vector<double>& v = values[static_cast<std::size_t>(j)];
      double mean = 0.0;
      for (std::size_t k = 0; k < v.size(); ++k) {
        mean = (DS.Ele[k].area * v[k]) / totalarea + mean;
        spatial[static_cast<std::size_t>(j)][k] = spatial[static_cast<std::size_t>(j)][k] + v[k];
        if (j == 0 && !((DS.Ele[k].zmax - DS.Ele[k].zmin) - 0.3 >= v[k])) ++wet[k];
      }
      FUZZ_CHECK(same_double(view.mean[static_cast<std::size_t>(j)], mean));
    }
    for (int f = 0; f < kRiverFiles; ++f) {
      const std::vector<double>& v = values[static_cast<std::size_t>(kElementFiles + f)];
      for (std::size_t k = 0; k < v.size(); ++k)
        FUZZ_CHECK(same_double(view.river[static_cast<std::size_t>(f)][k], v[k]));
    }
    source.release();
    count_step(sums);
  }
  source.finish();

  for (int j = 0; j < kElementFiles; ++j) {
    for (std::size_t k = 0; k < static_cast<std::size_t>(DS.NumEle); ++k)
      FUZZ_CHECK(same_double(sums.spatial[static_cast<std::size_t>(j)][k],
                             spatial[static_cast<std::size_t>(j)][k]));
  }
  for (std::size_t k = 0; k < static_cast<std::size_t>(DS.NumEle); ++k)
    FUZZ_CHECK(sums.wet[k] == wet[k]);
  return 0;
}
