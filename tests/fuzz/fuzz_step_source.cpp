// The whole step source: twelve model output files walked step by step until the fetch ends,
// against a plain reading of the same files, with the basin means, the river values, the
// per-element sums and the wet counts compared bit for bit. Byte 0 gives NumEle (0 to 6),
// byte 1 NumRiv (0 to 5), byte 2 how the files are read (0: from memory, else in chunks of 1
// to 16 bytes); the rest holds the twelve files in reading order, separated by '|'.
// BASINPOST_FUZZ_WORKERS is the number of reading threads.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "steps/step_aggregation.hpp"
#include "steps/step_reader.hpp"
#include "steps/step_source.hpp"

#ifndef BASINPOST_FUZZ_WORKERS
#define BASINPOST_FUZZ_WORKERS 1
#endif

using namespace basinpost;
using namespace basinpost_fuzz;

namespace {

// One record of file i (0 to 5 element output files, 6 to 11 river flux files) in the plain
// reading.
RecordEnd ref_record(RefCursor& in, int i, std::vector<double>& values) {
  if (i < kElementFiles) {
    double time = 0.0;
    const Scan s = in.read_real(time);
    if (s != Scan::ok) {
      if (i == 0) return RecordEnd::no_step;
      return s == Scan::end_of_input ? RecordEnd::ends_early : RecordEnd::not_a_number;
    }
  }
  for (double& v : values) {
    const Scan s = in.read_real(v);
    if (s != Scan::ok)
      return s == Scan::end_of_input ? RecordEnd::ends_early : RecordEnd::not_a_number;
  }
  if (i == 0) in.skip_line();
  return RecordEnd::complete;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  Model_Data DS;
  DS.NumEle = data[0] % 7;
  DS.NumRiv = data[1] % 6;
  const std::size_t chunk = data[2] % 17;  // 0: memory
  const std::vector<Bytes> pieces = split(exact(data + 3, size - 3), '|', kModelOutputFiles);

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
    if (chunk == 0) {
      f.in = TextReader(bytes);
    } else {
      const int fd = memory_file(bytes);
      if (fd < 0) return 0;
      f.in = TextReader(fd, chunk);
    }
    refs.emplace_back(bytes);
  }

  std::array<std::vector<double>, 7> spatial;
  for (auto& s : spatial)
    s.assign(static_cast<std::size_t>(DS.NumEle), 0.0);
  std::vector<std::int64_t> wet(static_cast<std::size_t>(DS.NumEle), 0);

  StepSource source(std::move(files), DS, tables, totalarea, sums, BASINPOST_FUZZ_WORKERS);
  const std::size_t bound = size + 2;
  for (std::int64_t step = 1; static_cast<std::size_t>(step) <= bound; ++step) {
    StepView view;
    std::string message;
    const StepFetch fetched = source.fetch(step, view, message);

    // The plain reading of the same step: the first file that does not complete decides.
    std::array<std::vector<double>, kModelOutputFiles> values;
    RecordEnd end = RecordEnd::complete;
    int broken = -1;
    for (int i = 0; i < kModelOutputFiles && end == RecordEnd::complete; ++i) {
      std::vector<double>& v = values[static_cast<std::size_t>(i)];
      v.assign(static_cast<std::size_t>(i < kElementFiles ? DS.NumEle : DS.NumRiv), 0.0);
      end = ref_record(refs[static_cast<std::size_t>(i)], i, v);
      if (end != RecordEnd::complete) broken = i;
    }
    if (end == RecordEnd::no_step) {
      FUZZ_CHECK(fetched == StepFetch::end);
      break;
    }
    if (end != RecordEnd::complete) {
      FUZZ_CHECK(fetched == StepFetch::incomplete);
      FUZZ_CHECK(message.find("file" + std::to_string(broken) + ".txt") != std::string::npos);
      FUZZ_CHECK(message.find("step " + std::to_string(step)) != std::string::npos);
      FUZZ_CHECK(message.find('\n') == std::string::npos);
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
