#pragma once

// The source of complete output steps: one record of each of the twelve model output files per
// step, with the same values, the same messages and the same per-element sums however many
// threads read them.
//
// Each file is read in chunks that end at white space, by a pool of threads and the calling
// thread. A chunk's numbers are converted without knowing which record they belong to; one task
// per file at a time then takes the converted values in file order and assembles records
// (steps/record_assembly), forming each record's basin mean in element order, and hands complete
// records to the main loop in batches. A chunk holding anything but plain numbers (text glued to
// a number, a word, a number longer than the limit) hands the rest of that file to a sequential
// reader at the first such token, in the middle of a record if need be, so that it is read
// exactly as reading the whole file front to back would read it. Files that are not regular
// files are read that way from the start.
//
// A record's values are added into the per-element sums (spatial, and the wet counts for the
// groundwater file) only once the main loop has accepted its step, in step order: with one or
// two threads as soon as the main loop has accepted every record of a batch, else when the
// batch is reused, and the last ones at finish(). A step that the main loop does not accept is
// never added.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "geometry/model_records.hpp"
#include "model/model_files.hpp"
#include "steps/step_aggregation.hpp"
#include "textio/input_file.hpp"
#include "textio/status.hpp"
#include "textio/text_reader.hpp"

namespace basinpost {

struct ModelOutputFile {
  std::string name;
  FileHandle handle;
};

// Opens `file.name` for reading (failing as open_input_file does).
Status open_model_output_file(ModelOutputFile& file);

// One complete output step of every model output file. The pointers stay valid until release().
struct StepView {
  std::array<double, kElementFiles> mean{};            // basin mean of element file j
  std::array<const double*, kElementFiles> element{};  // NumEle values of element file j
  std::array<const double*, kRiverFiles> river{};      // NumRiv values of river flux file f = j + 1
};

enum class StepFetch : std::uint8_t {
  step,  // the view holds the step
  end,   // the groundwater file ends: no further step
  // the steps end before this one on something else: a file ends within the step, or holds text
  // that is not a number there, or a groundwater line does not begin with a number; `message`
  // is the warning
  incomplete,
  failed,  // a file could not be read, or holds a number longer than the limit
};

// The chunk in which the model output files are read and converted: small enough that a
// thread's text and values stay in its core's cache.
inline constexpr std::size_t kStepChunk = std::size_t{1} << 16;

// How the model output files are read.
struct ReadingPlan {
  // Threads, the calling one included: 1 reads everything in the calling thread; 0 takes the
  // cores the process may use, fewer for a small input.
  unsigned threads = 0;
  std::size_t chunk = kStepChunk;               // at least 16
  std::size_t number_limit = kMaxNumberLength;  // at least 32
};

// The threads' shared state, private to step_source.cpp.
struct StepSourceState;

class StepSource {
 public:
  // Takes the open model output files in reading order. Accepted steps are added into
  // `sums.spatial` and `sums.wet`, which nothing else may touch until finish().
  StepSource(std::array<ModelOutputFile, kModelOutputFiles> files, const Model_Data& DS,
             const ElementTables& tables, double totalarea, RunSums& sums, const ReadingPlan& plan);
  ~StepSource();
  StepSource(const StepSource&) = delete;
  StepSource& operator=(const StepSource&) = delete;

  // Fetches output step `step` (1-based: the steps fetched so far and accepted, plus one). On
  // incomplete, `message` is the warning naming the file and the step; on failed, the error.
  StepFetch fetch(std::int64_t step, StepView& view, std::string& message);
  // Accepts the fetched step and lets its buffers go for the following steps.
  void release();
  // Stops the threads and adds the last accepted steps into the per-element sums.
  void finish();

 private:
  std::unique_ptr<StepSourceState> state_;
};

}  // namespace basinpost
