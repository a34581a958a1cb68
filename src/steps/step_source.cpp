#include "steps/step_source.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <optional>
#include <system_error>

#include "platform/threads.hpp"
#include "steps/step_reader.hpp"
#include "textio/chunk_tokens.hpp"

namespace basinpost {
namespace {

// A chunk's text may run on past its nominal end to the next white space: by at most the
// longest number and a little more. A token that runs on further is handed to the sequential
// reader.
constexpr std::size_t kRunOnMargin = 64;
// Batches of complete records between a file's assembly and the main loop, and their size: a
// batch holds as many records as fit kBatchBytes (at least one), so that small records go to
// the main loop many at a time.
constexpr std::size_t kBatchBytes = std::size_t{128} << 10;
constexpr std::size_t kMaxBatchRecords = 4096;
constexpr std::size_t kBatchesInFlight = 4;
constexpr std::size_t kBytesInFlight = std::size_t{8} << 20;  // fewer batches for huge records
// Without a set number of threads, one helper thread per this many bytes of model output.
constexpr std::int64_t kBytesPerHelper = std::int64_t{1} << 20;

enum class Expect : std::uint8_t {
  time,          // the record's leading time value (element output files)
  value,         // value k of the record
  rest_of_line,  // the groundwater record is complete; the rest of its line is discarded
};

// Reads `size` bytes at `offset` of the open file into `out`; returns the bytes read (fewer at
// the end of the file), or -1 with errno set.
std::int64_t read_at(int fd, char* out, std::size_t size, std::int64_t offset) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got =
        ::pread(fd, out + done, size - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (got > 0) {
      done += static_cast<std::size_t>(got);
    } else if (got == 0) {
      break;
    } else if (errno != EINTR) {
      return -1;
    }
  }
  return static_cast<std::int64_t>(done);
}

// Complete records of one file, handed to the main loop together.
struct Batch {
  std::int64_t first = 0;  // the 0-based record number of its first record
  std::size_t count = 0;   // complete records
  // `width` values per record, and the basin mean of each record (element output files):
  // allocated once, written before they are read, never cleared.
  std::unique_ptr<double[]> values;
  std::unique_ptr<double[]> means;
};

}  // namespace

// One chunk's converted tokens.
struct StepSource::Block {
  std::int64_t chunk = -1;  // the chunk it holds, or is being converted for; -1: free (guarded)
  bool ready = false;       // converted (guarded)
  ChunkTokens tokens;
};

struct StepSource::ModelFile {
  // ---- Fixed from the start.
  std::string name;
  FileHandle handle;
  int number = 0;  // 0 to 5: element output file j; 6 to 11: river flux file number + 5
  bool element = false;
  bool groundwater = false;
  std::size_t width = 0;     // values per record
  bool never_read = false;   // a river flux file without segments: every record is empty
  bool chunked = false;      // a regular file, read in chunks; else sequentially
  std::size_t capacity = 1;  // records per batch
  std::size_t batches_in_flight = kBatchesInFlight;

  // ---- Chunk conversion (guarded by the mutex).
  std::vector<Block> blocks;    // a ring: chunk c in blocks[c % window]
  std::int64_t next_claim = 0;  // the next chunk to convert
  bool parsing_over = false;    // no further chunk is needed

  // ---- Assembly: `assembling` (guarded) gives one task at a time the rest of this part.
  bool assembling = false;
  bool handed_over = false;       // read sequentially from here on (guarded)
  std::int64_t published = 0;     // records handed to the main loop (guarded)
  std::int64_t next_chunk = 0;    // the chunk being assembled (guarded: read by claims)
  std::size_t token = 0;          // the next token of that chunk
  std::size_t odd = 0;            // the next of its odd tokens
  std::int64_t chunk_offset = 0;  // where that chunk must begin: the end of the chunk before
  Expect expect = Expect::time;
  std::size_t k = 0;                     // the record's next value
  double mean = 0.0;                     // the record's basin mean so far
  bool line_seen = false;                // groundwater: a line feed since the last token
  std::int64_t lines = 0;                // groundwater: line feeds before the chunk being assembled
  std::optional<TextReader> sequential;  // the reader that took over, if one did
  std::int64_t records = 0;              // complete records so far
  std::int64_t committed = 0;            // records added into the per-element sums
  std::int64_t committed_batches = 0;
  bool open_ready = false;  // the open batch is cleared for this file's next records

  // ---- Batches: the open one is batches[filled % size] (counters guarded).
  std::vector<Batch> batches;
  std::int64_t filled = 0;    // batches handed to the main loop
  std::int64_t returned = 0;  // batches the main loop is done with
  // The file's end: once `ended` (guarded), no record follows the handed ones.
  bool ended = false;
  RecordEnd end = RecordEnd::complete;
  std::string detail;         // what ended it, for the message
  std::int64_t end_line = 0;  // groundwater: the line of a time value that is not a number
  bool out_of_memory = false;

  // ---- The main loop's cursor (calling thread only).
  std::int64_t cursor = 0;  // the batch it reads, or waits for
  bool holding = false;     // it holds batch `cursor`
  std::size_t at = 0;       // the record within it

  Block& block_of(std::int64_t chunk, std::size_t window) {
    return blocks[static_cast<std::size_t>(chunk) % window];
  }
  Batch& open_batch() { return batches[static_cast<std::size_t>(filled) % batches.size()]; }
  bool batch_free() const { return filled - returned < static_cast<std::int64_t>(batches.size()); }
};

struct StepSource::Task {
  enum Kind : std::uint8_t { none, parse, assemble } kind = none;
  ModelFile* file = nullptr;
  std::int64_t chunk = 0;
};

Status open_model_output_file(ModelOutputFile& file) {
  int fd = -1;
  Status status = open_input_file(file.name, fd);
  if (status.ok()) file.handle = FileHandle(fd);
  return status;
}

StepSource::StepSource(std::array<ModelOutputFile, kModelOutputFiles> files, const Model_Data& DS,
                       const ElementTables& tables, double totalarea, RunSums& sums,
                       const ReadingPlan& plan)
    : tables_(tables),
      totalarea_(totalarea),
      sums_(sums),
      chunk_(std::max<std::size_t>(plan.chunk, 16)),
      number_limit_(std::max<std::size_t>(plan.number_limit, 32)) {
  std::int64_t input_bytes = 0;
  for (int i = 0; i < kModelOutputFiles; ++i) {
    auto f = std::make_unique<ModelFile>();
    ModelOutputFile& given = files[static_cast<std::size_t>(i)];
    f->name = std::move(given.name);
    f->handle = std::move(given.handle);
    f->number = i;
    f->element = i < kElementFiles;
    f->groundwater = i == 0;
    f->width = static_cast<std::size_t>(f->element ? DS.NumEle : DS.NumRiv);
    f->never_read = !f->element && f->width == 0;
    f->expect = f->element ? Expect::time : Expect::value;
    struct stat info {};
    f->chunked = ::fstat(f->handle.get(), &info) == 0 && S_ISREG(info.st_mode);
    if (f->chunked) input_bytes += static_cast<std::int64_t>(info.st_size);
    const std::size_t record_bytes = (f->width + 1) * sizeof(double);
    f->capacity = std::clamp<std::size_t>(kBatchBytes / record_bytes, 1, kMaxBatchRecords);
    const std::size_t batch_bytes = f->capacity * record_bytes;
    f->batches_in_flight =
        std::clamp<std::size_t>(kBytesInFlight / batch_bytes, 2, kBatchesInFlight);
    files_.push_back(std::move(f));
  }

  unsigned threads = plan.threads;
  if (threads == 0) {
    const std::int64_t by_size = input_bytes / kBytesPerHelper + 1;
    threads = static_cast<unsigned>(std::min<std::int64_t>(available_cores(), by_size));
  }
  threads = std::clamp(threads, 1u, kMaxThreads);
  // One thread converts a chunk and assembles it at once, and the main loop takes each batch as
  // it is filled: little need be held ahead, and what is, stays in the cache.
  window_ = threads == 1 ? 2 : 8;

  for (auto& f : files_) {
    if (f->never_read) continue;
    if (threads == 1) f->batches_in_flight = 2;
    f->batches.resize(f->batches_in_flight);
    for (Batch& b : f->batches) {
      b.values = std::make_unique_for_overwrite<double[]>(f->capacity * f->width);
      if (f->element) b.means = std::make_unique_for_overwrite<double[]>(f->capacity);
    }
    if (f->chunked) {
      f->blocks.resize(window_);
    } else {
      // Sequentially from the start: a pipe or a device cannot be read at an offset.
      f->parsing_over = true;
      f->handed_over = true;
      f->sequential.emplace(::dup(f->handle.get()), kReaderChunk, number_limit_);
      if (f->groundwater) f->sequential->count_lines(0);
    }
  }
  main_text_.resize(chunk_ + 1 + number_limit_ + kRunOnMargin);

  commit_on_release_ = threads <= 2;
  // Helper threads; when one cannot be started, the ones that could do the work with this one.
  try {
    for (unsigned t = 1; t < threads; ++t)
      threads_.emplace_back(&StepSource::work, this);
  } catch (const std::system_error&) {
  }
}

StepSource::~StepSource() {
  stop_threads();
}

void StepSource::stop_threads() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  work_.notify_all();
  for (std::thread& thread : threads_)
    thread.join();
  threads_.clear();
}

// ---- Scheduling -------------------------------------------------------------------------

enum class StepSource::Progress : std::uint8_t {
  block_done,   // the block's tokens are all taken
  batch_full,   // the open batch is full
  ended,        // the file's records end
  handed_over,  // the sequential reader goes on
};

bool StepSource::take_task(int preferred, Task& task) {
  // The preferred file's assembly, then its conversion; then any assembly, since it frees
  // blocks and feeds the main loop; then any conversion; among files, the one furthest behind.
  ModelFile* assembly = nullptr;
  ModelFile* parse = nullptr;
  auto better = [preferred](const ModelFile* current, const ModelFile& f) {
    if (current == nullptr) return true;
    if (current->number == preferred) return false;
    if (f.number == preferred) return true;
    return f.published < current->published;
  };
  for (auto& owned : files_) {
    ModelFile& f = *owned;
    if (f.never_read || f.ended) continue;
    if (!f.assembling && f.batch_free() && better(assembly, f)) {
      if (f.handed_over) {
        assembly = &f;
      } else {
        const Block& b = f.block_of(f.next_chunk, window_);
        if (b.chunk == f.next_chunk && b.ready) assembly = &f;
      }
    }
    if (!f.parsing_over && f.next_claim < f.next_chunk + static_cast<std::int64_t>(window_) &&
        f.block_of(f.next_claim, window_).chunk == -1 && better(parse, f)) {
      parse = &f;
    }
  }
  if (parse != nullptr && parse->number == preferred &&
      (assembly == nullptr || assembly->number != preferred)) {
    assembly = nullptr;
  }
  if (assembly != nullptr) {
    assembly->assembling = true;
    task = Task{Task::assemble, assembly, 0};
    return true;
  }
  if (parse != nullptr) {
    Block& b = parse->block_of(parse->next_claim, window_);
    b.chunk = parse->next_claim;
    b.ready = false;
    task = Task{Task::parse, parse, parse->next_claim};
    ++parse->next_claim;
    return true;
  }
  return false;
}

void StepSource::run_task(const Task& task, std::unique_lock<std::mutex>& lock,
                          std::vector<char>& text) {
  ModelFile& f = *task.file;
  if (task.kind == Task::assemble) {
    assemble(f, lock);
    return;
  }
  lock.unlock();
  Block& b = f.block_of(task.chunk, window_);
  try {
    if (text.size() < chunk_ + 1 + number_limit_ + kRunOnMargin) {
      text.resize(chunk_ + 1 + number_limit_ + kRunOnMargin);
    }
    parse_chunk(f, task.chunk, text);
  } catch (const std::bad_alloc&) {
    b.tokens.ends = ChunkEnd::read_error;
    b.tokens.error = ENOMEM;
  }
  lock.lock();
  b.ready = true;
  if (b.tokens.ends != ChunkEnd::more || (!f.groundwater && !b.tokens.odd.empty())) {
    f.parsing_over = true;  // nothing after this chunk is needed
  }
}

void StepSource::work() {
  std::vector<char> text;
  std::unique_lock<std::mutex> lock(mutex_);
  int preferred = -1;
  while (!stop_) {
    Task task;
    if (!take_task(preferred, task)) {
      ++idle_threads_;
      work_.wait(lock);
      --idle_threads_;
      preferred = -1;
      continue;
    }
    run_task(task, lock, text);
    preferred = task.file->number;
  }
}

// ---- Converting a chunk -----------------------------------------------------------------

void StepSource::parse_chunk(ModelFile& f, std::int64_t chunk, std::vector<char>& text) {
  ChunkTokens& t = f.block_of(chunk, window_).tokens;
  t.count = 0;
  t.odd.clear();
  t.lines = 0;
  t.line_at_end = false;
  t.ends = ChunkEnd::more;
  t.error = 0;
  t.offset = -1;

  // Chunk c is the text from the first white space at or after c × size - 1 (the start of the
  // file for c = 0) to the first white space at or after (c + 1) × size - 1, which ends it. Both
  // neighbours find the same boundary in the same bytes.
  const auto size = static_cast<std::int64_t>(chunk_);
  const std::int64_t from = chunk == 0 ? 0 : chunk * size - 1;
  const std::int64_t nominal = (chunk + 1) * size - 1 - from;  // the end search starts here
  const auto reach = static_cast<std::int64_t>(number_limit_ + kRunOnMargin);
  const auto room = static_cast<std::int64_t>(text.size());
  char* const buffer = text.data();
  std::int64_t have = 0;
  bool at_end = false;
  auto read_to = [&](std::int64_t wanted) {
    wanted = std::min(wanted, room);
    if (at_end || have >= wanted) return true;
    const std::int64_t got = read_at(f.handle.get(), buffer + have,
                                     static_cast<std::size_t>(wanted - have), from + have);
    if (got < 0) {
      t.ends = ChunkEnd::read_error;
      t.error = errno;
      return false;
    }
    have += got;
    if (have < wanted) at_end = true;
    return true;
  };
  if (!read_to(nominal + 1 + 64)) return;

  std::int64_t start = 0;
  if (chunk > 0) {
    std::int64_t i = 0;
    while (true) {
      while (i < have && !is_space(buffer[i]))
        ++i;
      if (i < have) break;
      if (at_end) {
        // No token begins in this chunk: the one before runs to the end of the file.
        t.offset = from + have;
        t.end_offset = from + have;
        t.ends = ChunkEnd::file_end;
        return;
      }
      if (i >= reach) {
        t.ends = ChunkEnd::long_token;  // found by the chunk before, which hands over there
        return;
      }
      if (!read_to(have + 4096)) return;
    }
    start = i + 1;
  }

  std::int64_t j = std::max(nominal, start - 1);
  std::int64_t end = 0;
  while (true) {
    while (j < have && !is_space(buffer[j]))
      ++j;
    if (j < have) {
      end = j + 1;
      break;
    }
    if (at_end) {
      end = have;
      t.ends = ChunkEnd::file_end;
      break;
    }
    if (j - nominal >= reach) {
      // A token runs on past the chunk further than a number may be long: the chunk ends before
      // it, and the sequential reader takes it.
      std::int64_t token = nominal;
      while (token > start && !is_space(buffer[token - 1]))
        --token;
      end = token;
      t.ends = ChunkEnd::long_token;
      break;
    }
    if (!read_to(have + 4096)) return;
  }

  make_token_room(t, static_cast<std::size_t>(end - start), f.groundwater);
  scan_chunk_tokens(buffer + start, static_cast<std::size_t>(end - start), from + start,
                    f.groundwater, number_limit_, t);
  t.end_offset = from + end;
}

// ---- Assembling records -----------------------------------------------------------------

void StepSource::assemble(ModelFile& f, std::unique_lock<std::mutex>& lock) {
  // With the lock held and `assembling` set; each pass works with it released.
  while (!f.ended && f.batch_free()) {
    Block* block = nullptr;
    if (!f.handed_over) {
      Block& b = f.block_of(f.next_chunk, window_);
      if (b.chunk != f.next_chunk || !b.ready) break;
      block = &b;
    }
    lock.unlock();
    Progress progress = Progress::ended;
    try {
      if (!f.open_ready) {
        // The batch this one replaces was accepted by the main loop: its records go into the
        // per-element sums before its buffers are reused.
        const std::int64_t replaced = f.filled - static_cast<std::int64_t>(f.batches.size());
        if (replaced >= 0 && !commit_on_release_) {
          const Batch& old = f.batches[static_cast<std::size_t>(replaced) % f.batches.size()];
          commit_accepted(f, old.first + static_cast<std::int64_t>(old.count), f.filled);
        }
        Batch& open = f.open_batch();
        open.first = f.records;
        open.count = 0;
        f.open_ready = true;
      }
      if (f.sequential) {
        progress = assemble_sequentially(f);
      } else if (f.groundwater) {
        progress = assemble_marked_block(f, *block);
      } else {
        progress = assemble_block(f, *block);
      }
    } catch (const std::bad_alloc&) {
      f.out_of_memory = true;
      progress = Progress::ended;
    }
    lock.lock();

    Batch& open = f.open_batch();
    const bool publish = progress == Progress::batch_full ||
                         (progress == Progress::ended && open.count > 0) ||
                         (open.count == f.capacity);
    if (publish) {
      f.published += static_cast<std::int64_t>(open.count);
      ++f.filled;
      f.open_ready = false;
    }
    if (progress == Progress::block_done) {
      f.chunk_offset = block->tokens.end_offset;
      f.lines += block->tokens.lines;
      block->chunk = -1;
      ++f.next_chunk;
      f.token = 0;
      f.odd = 0;
      if (idle_threads_ > 0) work_.notify_one();
    } else if (progress == Progress::handed_over) {
      f.handed_over = true;
      f.parsing_over = true;
    } else if (progress == Progress::ended) {
      f.ended = true;
      f.parsing_over = true;
    }
    if ((publish || f.ended) && main_waits_for_ == f.number) main_.notify_one();
  }
  f.assembling = false;
}

void StepSource::add_values(ModelFile& f, const double* values, std::size_t count) {
  Batch& open = f.open_batch();
  double* record = open.values.get() + open.count * f.width + f.k;
  if (f.element) {
    f.mean =
        add_to_basin_mean(f.mean, tables_.area.data() + f.k, values, record, count, totalarea_);
  } else {
    std::copy(values, values + count, record);
  }
  f.k += count;
}

void StepSource::complete_record(ModelFile& f) {
  Batch& open = f.open_batch();
  if (f.element) open.means[open.count] = f.mean;
  ++open.count;
  ++f.records;
  f.k = 0;
  f.mean = 0.0;
  f.expect = f.element ? Expect::time : Expect::value;
}

StepSource::Progress StepSource::assemble_block(ModelFile& f, const Block& block) {
  const ChunkTokens& t = block.tokens;
  if (f.token == 0 && t.offset != f.chunk_offset && t.ends != ChunkEnd::read_error) {
    return hand_over(f, f.chunk_offset, 0);  // the file changed under the reading
  }
  const double* values = t.values.get();
  Batch& open = f.open_batch();
  while (f.token < t.count) {
    if (f.expect == Expect::time) {
      if (open.count == f.capacity) return Progress::batch_full;
      ++f.token;  // the record's time value, discarded
      f.expect = Expect::value;
      if (f.width == 0) complete_record(f);
      continue;
    }
    if (f.k == 0 && open.count == f.capacity) return Progress::batch_full;
    const std::size_t take = std::min(f.width - f.k, t.count - f.token);
    add_values(f, values + f.token, take);
    f.token += take;
    if (f.k == f.width) complete_record(f);
  }
  if (!t.odd.empty()) return hand_over(f, t.odd.front().offset, 0);
  return end_of_chunks(f, block);
}

StepSource::Progress StepSource::assemble_marked_block(ModelFile& f, const Block& block) {
  // The groundwater file: a record is its time value and one value per element, and the rest
  // of the line after its last value is discarded, up to the line feed.
  const ChunkTokens& t = block.tokens;
  if (f.token == 0 && t.offset != f.chunk_offset && t.ends != ChunkEnd::read_error) {
    return hand_over(f, f.chunk_offset, f.lines);
  }
  const double* values = t.values.get();
  const std::uint8_t* marks = t.marks.get();
  Batch& open = f.open_batch();
  while (f.token < t.count) {
    const std::uint8_t mark = marks[f.token];
    if (f.expect == Expect::rest_of_line) {
      if ((mark & kLineBefore) == 0 && !f.line_seen) {
        ++f.token;  // part of the discarded rest of the line
        continue;
      }
      complete_record(f);  // the line has ended; this token begins the next record
    }
    f.line_seen = false;
    while (f.odd < t.odd.size() && t.odd[f.odd].index < f.token)
      ++f.odd;
    if (f.expect == Expect::time) {
      if (open.count == f.capacity) return Progress::batch_full;
      if ((mark & kNotPlain) != 0)
        return hand_over(f, t.odd[f.odd].offset, f.lines + t.odd[f.odd].lines_before);
      ++f.token;
      f.expect = Expect::value;
      if (f.width == 0) f.expect = Expect::rest_of_line;
      continue;
    }
    // Values, up to the record's end or the next odd token.
    std::size_t take = std::min(f.width - f.k, t.count - f.token);
    if (f.odd < t.odd.size()) take = std::min(take, t.odd[f.odd].index - f.token);
    if (take == 0) return hand_over(f, t.odd[f.odd].offset, f.lines + t.odd[f.odd].lines_before);
    add_values(f, values + f.token, take);
    f.token += take;
    if (f.k == f.width) f.expect = Expect::rest_of_line;
  }
  // A line feed after the last token carries over to the next chunk.
  if (t.count > 0) {
    f.line_seen = t.line_at_end;
  } else if (t.line_at_end) {
    f.line_seen = true;
  }
  if (f.expect == Expect::rest_of_line && f.line_seen) {
    complete_record(f);
    f.line_seen = false;
  }
  return end_of_chunks(f, block);
}

StepSource::Progress StepSource::end_of_chunks(ModelFile& f, const Block& block) {
  const ChunkTokens& t = block.tokens;
  switch (t.ends) {
    case ChunkEnd::more:
      return Progress::block_done;
    case ChunkEnd::long_token:
      return hand_over(f, t.end_offset, f.lines + t.lines);
    case ChunkEnd::read_error:
      f.end = RecordEnd::read_error;
      f.detail = t.error == ENOMEM ? std::string("out of memory")
                                   : "read error: " + system_reason(t.error);
      if (t.error == ENOMEM) f.out_of_memory = true;
      return Progress::ended;
    case ChunkEnd::file_end:
      break;
  }
  // The end of the file: it ends a groundwater line too.
  if (f.expect == Expect::rest_of_line) complete_record(f);
  if (f.groundwater && f.expect == Expect::time) {
    f.end = RecordEnd::no_step;
  } else {
    f.end = RecordEnd::ends_early;
    f.detail = "the file ends";
  }
  return Progress::ended;
}

StepSource::Progress StepSource::hand_over(ModelFile& f, std::int64_t offset,
                                           std::int64_t lines_before) {
  const int fd = ::dup(f.handle.get());
  if (fd < 0 || ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
    f.end = RecordEnd::read_error;
    f.detail = "read error: " + system_reason(errno);
    if (fd >= 0) ::close(fd);
    return Progress::ended;
  }
  f.sequential.emplace(fd, kReaderChunk, number_limit_);
  if (f.groundwater) f.sequential->count_lines(lines_before);
  return Progress::handed_over;
}

StepSource::Progress StepSource::assemble_sequentially(ModelFile& f) {
  TextReader& in = *f.sequential;
  Batch& open = f.open_batch();
  while (true) {
    switch (f.expect) {
      case Expect::time: {
        if (open.count == f.capacity) return Progress::batch_full;
        double time = 0.0;
        const Scan s = in.read_real(time);
        if (s == Scan::ok) {
          f.expect = f.width == 0 && f.groundwater ? Expect::rest_of_line : Expect::value;
          if (f.width == 0 && !f.groundwater) complete_record(f);
          break;
        }
        if (f.groundwater && (s == Scan::end_of_input || s == Scan::not_a_number)) {
          f.end = RecordEnd::no_step;
          if (s == Scan::not_a_number) {
            f.end_line = in.line_number();
            f.detail = in.excerpt();
          }
          return Progress::ended;
        }
        f.end = record_end(s);
        f.detail = describe_record_end(f.end, in);
        return Progress::ended;
      }
      case Expect::value: {
        if (f.k == 0 && open.count == f.capacity) return Progress::batch_full;
        double* record = open.values.get() + open.count * f.width;
        Scan last = Scan::ok;
        const std::size_t k = f.k;
        const std::size_t got = in.read_reals(record + k, f.width - k, last);
        if (f.element) {
          f.mean = add_to_basin_mean(f.mean, tables_.area.data() + k, record + k, record + k, got,
                                     totalarea_);
        }
        f.k = k + got;
        if (last != Scan::ok) {
          f.end = record_end(last);
          f.detail = describe_record_end(f.end, in);
          return Progress::ended;
        }
        if (f.groundwater) {
          f.expect = Expect::rest_of_line;
        } else {
          complete_record(f);
        }
        break;
      }
      case Expect::rest_of_line:
        if (!in.skip_line()) {
          f.end = RecordEnd::read_error;
          f.detail = describe_record_end(f.end, in);
          return Progress::ended;
        }
        complete_record(f);
        break;
    }
  }
}

// ---- Per-element sums -------------------------------------------------------------------

void StepSource::commit_accepted(ModelFile& f, std::int64_t accepted, std::int64_t batches) {
  if (!f.element) return;
  while (f.committed < accepted && f.committed_batches < batches) {
    const Batch& b = f.batches[static_cast<std::size_t>(f.committed_batches) % f.batches.size()];
    const std::int64_t batch_end = b.first + static_cast<std::int64_t>(b.count);
    const std::int64_t until = std::min(batch_end, accepted);
    for (std::int64_t r = f.committed; r < until; ++r) {
      add_element_values(f.number, b.values.get() + static_cast<std::size_t>(r - b.first) * f.width,
                         tables_, sums_);
    }
    f.committed = until;
    if (until < batch_end) break;
    ++f.committed_batches;
  }
}

// ---- The main loop's side ---------------------------------------------------------------

StepFetch StepSource::ending(ModelFile& f, std::int64_t step, std::string& message) {
  if (f.out_of_memory) {
    message = "basinpost: out of memory";
    return StepFetch::failed;
  }
  switch (f.end) {
    case RecordEnd::complete:
    case RecordEnd::no_step:
      if (f.end_line == 0) return StepFetch::end;
      message = "warning: " + f.name + ": line " + std::to_string(f.end_line) + ": found \"" +
                f.detail + "\" where step " + std::to_string(step) +
                "'s time value belongs; the steps end there";
      return StepFetch::incomplete;
    case RecordEnd::read_error:
      message = f.name + ": " + f.detail;
      return StepFetch::failed;
    case RecordEnd::too_long:
      message = f.name + ": step " + std::to_string(step) + ": " + f.detail;
      return StepFetch::failed;
    case RecordEnd::ends_early:
    case RecordEnd::not_a_number:
      break;
  }
  message = "warning: " + f.name + ": step " + std::to_string(step) + " is incomplete (" +
            f.detail + "); the output covers the " + std::to_string(step - 1) +
            " complete steps before it";
  return StepFetch::incomplete;
}

StepFetch StepSource::fetch(std::int64_t step, StepView& view, std::string& message) {
  for (auto& owned : files_) {
    ModelFile& f = *owned;
    if (f.never_read) {
      view.river[static_cast<std::size_t>(f.number - kElementFiles)] = nullptr;
      continue;
    }
    const std::size_t slots = f.batches.size();
    if (!f.holding || f.at == f.batches[static_cast<std::size_t>(f.cursor) % slots].count) {
      std::unique_lock<std::mutex> lock(mutex_);
      if (f.holding) {
        // Done with this batch: it may be filled anew once its records are in the sums.
        ++f.returned;
        ++f.cursor;
        f.holding = false;
        if (idle_threads_ > 0 && !f.assembling) work_.notify_one();
      }
      while (true) {
        if (f.filled > f.cursor) {
          f.holding = true;
          f.at = 0;
          break;
        }
        if (f.ended) return ending(f, step, message);
        Task task;
        if (take_task(f.number, task)) {
          run_task(task, lock, main_text_);
          continue;
        }
        if (threads_.empty()) {
          // Without helpers there is always work for the file this thread waits for; should
          // there be none, waiting would never end.
          message = "basinpost: " + f.name + ": reading stopped unexpectedly";
          return StepFetch::failed;
        }
        main_waits_for_ = f.number;
        main_.wait(lock);
        main_waits_for_ = -1;
      }
    }
    const Batch& b = f.batches[static_cast<std::size_t>(f.cursor) % slots];
    if (f.element) {
      view.mean[static_cast<std::size_t>(f.number)] = b.means[f.at];
    } else {
      view.river[static_cast<std::size_t>(f.number - kElementFiles)] =
          b.values.get() + f.at * f.width;
    }
  }
  return StepFetch::step;
}

void StepSource::release() {
  ++accepted_;
  for (auto& f : files_) {
    if (f->never_read) continue;
    ++f->at;
    // With few threads the calling thread adds the step's records at once, while they are
    // still in its cache.
    if (commit_on_release_) commit_accepted(*f, accepted_, f->cursor + 1);
  }
}

void StepSource::finish() {
  stop_threads();
  for (auto& f : files_)
    commit_accepted(*f, accepted_, f->filled);
}

}  // namespace basinpost
