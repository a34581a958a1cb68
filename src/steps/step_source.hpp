#pragma once

// The source of complete output steps: one record of each of the twelve model output files per
// step. With one worker the files are read in turn by the calling thread; with more, each file is
// read and parsed by one worker thread, a few steps ahead, and handed over through a small ring of
// step buffers per file. Either way the caller sees the same steps with the same values, and the
// per-element sums come out the same.
//
// The element values stay with the thread that parsed them: it forms the record's basin mean at
// once and adds the record into the per-element sums (spatial, and the wet counts for the
// groundwater file) only once the main loop has accepted the step, when the ring slot comes round
// again or at finish(). A step that the main loop does not accept is never added.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "geometry/model_records.hpp"
#include "steps/model_run.hpp"
#include "steps/step_aggregation.hpp"
#include "textio/text_reader.hpp"

namespace basinpost {

struct ModelOutputFile {
  TextReader in;
  std::string name;
};

// One complete output step of every model output file. The pointers stay valid until release().
struct StepView {
  std::array<double, kElementFiles> mean{};        // basin mean of element file j
  std::array<const double*, kRiverFiles> river{};  // NumRiv values of river flux file f = j + 1
};

enum class StepFetch : std::uint8_t {
  step,        // the view holds the step
  end,         // the groundwater file holds no further record
  incomplete,  // a file ends within the step or holds text that is not a number there
  failed,      // a file could not be read
};

class StepSource {
 public:
  // Takes the open model output files in reading order. `workers` is the number of reading
  // threads: 1 (or 0) reads in the calling thread. Accepted steps are added into `sums.spatial`
  // and `sums.wet`, which nothing else may touch until finish().
  StepSource(std::array<ModelOutputFile, kModelOutputFiles> files, const Model_Data& DS,
             const ElementTables& tables, double totalarea, RunSums& sums, unsigned workers);
  ~StepSource();
  StepSource(const StepSource&) = delete;
  StepSource& operator=(const StepSource&) = delete;

  // Fetches output step `step` (1-based, for messages). On incomplete, `message` is the warning
  // naming the file and the step; on failed, the error.
  StepFetch fetch(std::int64_t step, StepView& view, std::string& message);
  // Accepts the fetched step and hands its buffers back for the following steps.
  void release();
  // Stops the workers and adds the last accepted steps into the per-element sums.
  void finish();

  // The number of reading threads that BASINPOST_THREADS asks for (a whole number of at least
  // 1), or else the machine's core count.
  static unsigned workers_from_environment();

 private:
  struct Channel;
  void work(std::vector<Channel*> mine);
  void stop_workers();

  const ElementTables& tables_;
  double totalarea_;
  RunSums& sums_;
  std::vector<std::unique_ptr<Channel>> channels_;
  std::vector<std::thread> threads_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> gate_open_{false};
};

}  // namespace basinpost
