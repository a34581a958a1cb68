#include "steps/step_source.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/mutex.hpp"
#include "platform/threads.hpp"
#include "steps/record_assembly.hpp"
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

// What is known of a file from the start; never changes afterwards.
struct FileSetup {
  std::string name;
  FileHandle handle;  // read at offsets by any thread; dup()ed for a sequential reader
  int number = 0;     // 0 to 5: element output file j; 6 to 11: river flux file number + 5
  bool element = false;
  bool groundwater = false;
  std::size_t width = 0;     // values per record
  bool never_read = false;   // a river flux file without segments: every record is empty
  bool chunked = false;      // a regular file, read in chunks; else sequentially
  std::size_t capacity = 1;  // records per batch
  std::size_t batches = kBatchesInFlight;
};

// Where a chunk's converted tokens stand (one per block of the file's ring).
struct ChunkSlot {
  std::int64_t chunk = -1;  // the chunk it holds, or is being converted for; -1: free
  bool ready = false;       // converted
};

// A file's part of the schedule: what is claimed, converted, assembled and handed over.
struct FileSchedule {
  std::vector<ChunkSlot> slots;  // a ring: chunk c in slots[c % window]
  std::int64_t next_claim = 0;   // the next chunk to convert
  bool parsing_over = false;     // no further chunk is needed
  bool assembling = false;       // a task holds the file's assembly role (claim_assembly)
  bool handed_over = false;      // read sequentially from here on
  std::int64_t next_chunk = 0;   // the chunk to assemble next
  std::int64_t published = 0;    // records handed to the main loop
  std::int64_t filled = 0;       // batches handed to the main loop
  std::int64_t returned = 0;     // batches the main loop is done with
  std::size_t batches = 0;       // in the ring
  // Once `ended`, no record follows the handed ones; how they ended, for the message.
  bool ended = false;
  RecordEnd end = RecordEnd::complete;
  std::string detail;
  std::int64_t end_line = 0;
  bool out_of_memory = false;

  bool batch_free() const { return filled - returned < static_cast<std::int64_t>(batches); }
};

// One chunk's converted tokens. The task that claims the chunk (its slot set to the chunk under
// the mutex) converts them; once the slot is marked ready, they are the file's assembler's until
// it frees the slot. `holder` names whichever of the two has them.
struct TokenBlock {
  Role holder;
  ChunkTokens tokens GUARDED_BY(holder);
};

// Complete records of one file, handed to the main loop together. The open batch (the next to
// be filled) is the file's assembler's; once counted in `filled` it is the main loop's, which
// reads it until it counts it in `returned`; from then until it is opened again, its accepted
// records may be added into the per-element sums by the holder of the file's assembly role.
// `holder` names whichever has it.
struct Batch {
  Role holder;
  std::int64_t first GUARDED_BY(holder) = 0;  // the 0-based record number of its first record
  std::size_t count GUARDED_BY(holder) = 0;   // complete records
  // `width` values per record, and the basin mean of each record (element output files):
  // allocated once, written before they are read, never cleared.
  std::unique_ptr<double[]> values GUARDED_BY(holder);
  std::unique_ptr<double[]> means GUARDED_BY(holder);
};

// What one file's assembly owns, and what it hands over.
struct FileReading {
  // Held by one task at a time, which FileSchedule::assembling marks under the mutex: taken by
  // claim_assembly and given back by end_assembly.
  Role assembly;
  RecordAssembler grammar GUARDED_BY(assembly);
  std::optional<TextReader> sequential GUARDED_BY(assembly);  // the reader that took over
  bool open_ready GUARDED_BY(assembly) = false;  // the open batch is cleared for the next records
  // Records, and whole batches, added into the per-element sums spatial[number] (and the wet
  // counts for the groundwater file), which only this role writes.
  std::int64_t committed GUARDED_BY(assembly) = 0;
  std::int64_t committed_batches GUARDED_BY(assembly) = 0;

  std::vector<TokenBlock> blocks;  // a ring beside FileSchedule::slots; fixed in size
  std::vector<Batch> batches;      // a ring: batch b in batches[b % size]; fixed in size
};

// The main loop's place in one file's batches.
struct Cursor {
  std::int64_t batch = 0;  // the batch it reads, or waits for
  bool holding = false;    // it holds that batch
  std::size_t at = 0;      // the record within it
};

struct Task {
  enum Kind : std::uint8_t { none, parse, assemble } kind = none;
  int file = 0;
  std::int64_t chunk = 0;
};

}  // namespace

// Everything the calling thread and the helper threads share, grouped by who may touch it.
// Clang's thread-safety analysis checks each access against the guard named beside the field;
// it follows names, not references, so a reference into the schedule taken with the mutex held
// is used only while it is held.
struct StepSourceState {
  // ---- Fixed when the source is made; read by every thread.
  const ElementTables& tables;
  double totalarea = 0.0;
  // Per-element sums: spatial[j] (and wet, for j = 0) only by the holder of file j's assembly role.
  RunSums& sums;
  std::size_t chunk = kStepChunk;
  std::size_t number_limit = kMaxNumberLength;
  std::size_t window = 2;          // chunks of a file converted ahead of its assembly
  bool commit_on_release = false;  // the calling thread adds accepted records into the sums
  std::array<FileSetup, kModelOutputFiles> setup;

  // ---- Guarded by the mutex: the schedule and the threads' waits.
  Mutex mutex;
  std::array<FileSchedule, kModelOutputFiles> schedule GUARDED_BY(mutex);
  int main_waits_for GUARDED_BY(mutex) = -1;  // the file the calling thread waits for
  int idle_threads GUARDED_BY(mutex) = 0;     // helper threads waiting for work
  bool stop GUARDED_BY(mutex) = false;
  CondVar work;  // helper threads wait for work
  CondVar main;  // the calling thread waits for a batch

  // ---- Per file, owned by the roles their fields name.
  std::array<FileReading, kModelOutputFiles> reading;

  // ---- The calling thread's: the one that made the source and calls fetch, release, finish.
  Role caller;
  std::array<Cursor, kModelOutputFiles> cursor GUARDED_BY(caller);
  std::int64_t accepted GUARDED_BY(caller) = 0;      // steps the main loop has accepted
  std::vector<char> caller_text GUARDED_BY(caller);  // its chunk text
  std::vector<std::thread> threads GUARDED_BY(caller);

  StepSourceState(const ElementTables& t, double total, RunSums& s)
      : tables(t), totalarea(total), sums(s) {}
};

namespace {

using State = StepSourceState;

// The room a chunk's text needs: the chunk, the longest number and the run-on margin.
std::size_t text_room(const State& s) {
  return s.chunk + 1 + s.number_limit + kRunOnMargin;
}

// Marks file `r`'s assembly taken, when no task holds it; the caller then holds its role.
bool claim_assembly(State& s, int file, FileReading& r) REQUIRES(s.mutex)
    TRY_ACQUIRE(true, r.assembly) {
  FileSchedule& q = s.schedule[static_cast<std::size_t>(file)];
  if (q.assembling) return false;
  q.assembling = true;
  r.assembly.take();
  return true;
}

void end_assembly(State& s, int file, FileReading& r) REQUIRES(s.mutex) RELEASE(r.assembly) {
  s.schedule[static_cast<std::size_t>(file)].assembling = false;
  r.assembly.give_up();
}

// ---- Scheduling -------------------------------------------------------------------------

// Finds work, the file `preferred` first (-1 for none), and claims a chunk to convert; an
// assembly is claimed by the caller (claim_assembly) before it lets the mutex go.
bool take_task(State& s, int preferred, Task& task) REQUIRES(s.mutex) {
  // The preferred file's assembly, then its conversion; then any assembly, since it frees
  // blocks and feeds the main loop; then any conversion; among files, the one furthest behind.
  int assembly = -1;
  int parse = -1;
  auto better = [&s, preferred](int current, int f) REQUIRES(s.mutex) {
    if (current < 0) return true;
    if (current == preferred) return false;
    if (f == preferred) return true;
    return s.schedule[static_cast<std::size_t>(f)].published <
           s.schedule[static_cast<std::size_t>(current)].published;
  };
  const auto window = static_cast<std::int64_t>(s.window);
  for (int i = 0; i < kModelOutputFiles; ++i) {
    const FileSchedule& q = s.schedule[static_cast<std::size_t>(i)];
    if (s.setup[static_cast<std::size_t>(i)].never_read || q.ended) continue;
    if (!q.assembling && q.batch_free() && better(assembly, i)) {
      if (q.handed_over) {
        assembly = i;
      } else {
        const ChunkSlot& b = q.slots[static_cast<std::size_t>(q.next_chunk % window)];
        if (b.chunk == q.next_chunk && b.ready) assembly = i;
      }
    }
    if (!q.parsing_over && q.next_claim < q.next_chunk + window &&
        q.slots[static_cast<std::size_t>(q.next_claim % window)].chunk == -1 && better(parse, i)) {
      parse = i;
    }
  }
  if (parse >= 0 && parse == preferred && assembly != preferred) assembly = -1;
  if (assembly >= 0) {
    task = Task{Task::assemble, assembly, 0};
    return true;
  }
  if (parse >= 0) {
    FileSchedule& q = s.schedule[static_cast<std::size_t>(parse)];
    ChunkSlot& b = q.slots[static_cast<std::size_t>(q.next_claim % window)];
    b.chunk = q.next_claim;
    b.ready = false;
    task = Task{Task::parse, parse, q.next_claim};
    ++q.next_claim;
    return true;
  }
  return false;
}

// ---- Converting a chunk -----------------------------------------------------------------

// Reads chunk `chunk` of file `f` into `text` and converts its tokens into `t`.
void parse_chunk(const State& s, const FileSetup& f, std::int64_t chunk, ChunkTokens& t,
                 std::vector<char>& text) {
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
  const auto size = static_cast<std::int64_t>(s.chunk);
  const std::int64_t from = chunk == 0 ? 0 : chunk * size - 1;
  const std::int64_t nominal = (chunk + 1) * size - 1 - from;  // the end search starts here
  const auto reach = static_cast<std::int64_t>(s.number_limit + kRunOnMargin);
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
                    f.groundwater, s.number_limit, t);
  t.end_offset = from + end;
}

// ---- Assembling records -----------------------------------------------------------------

// Adds the records before `accepted` of the first `batches` batches into the per-element sums.
void commit_accepted(State& s, int file, FileReading& r, std::int64_t accepted,
                     std::int64_t batches) REQUIRES(r.assembly) {
  if (!s.setup[static_cast<std::size_t>(file)].element) return;
  const std::size_t width = s.setup[static_cast<std::size_t>(file)].width;
  while (r.committed < accepted && r.committed_batches < batches) {
    Batch& b = r.batches[static_cast<std::size_t>(r.committed_batches) % r.batches.size()];
    // Handed to the main loop and not yet opened again: its records are fixed.
    RoleScope holding(b.holder);
    const std::int64_t batch_end = b.first + static_cast<std::int64_t>(b.count);
    const std::int64_t until = std::min(batch_end, accepted);
    for (std::int64_t rec = r.committed; rec < until; ++rec) {
      add_element_values(file, b.values.get() + static_cast<std::size_t>(rec - b.first) * width,
                         s.tables, s.sums);
    }
    r.committed = until;
    if (until < batch_end) break;
    ++r.committed_batches;
  }
}

// Puts a sequential reader at the place the assembler names; on failure ends the records.
bool open_sequential(const State& s, const FileSetup& f, FileReading& r) REQUIRES(r.assembly) {
  const int fd = ::dup(f.handle.get());
  if (fd < 0 || ::lseek(fd, static_cast<off_t>(r.grammar.resume_offset), SEEK_SET) < 0) {
    r.grammar.end = RecordEnd::read_error;
    r.grammar.detail = "read error: " + system_reason(errno);
    if (fd >= 0) ::close(fd);
    return false;
  }
  r.sequential.emplace(fd, kReaderChunk, s.number_limit);
  if (f.groundwater) r.sequential->count_lines(r.grammar.resume_lines);
  return true;
}

// Assembles file `file` while blocks are ready and batches free; each pass works with the mutex
// released.
void assemble(State& s, int file, FileReading& r) REQUIRES(s.mutex, r.assembly) {
  const FileSetup& f = s.setup[static_cast<std::size_t>(file)];
  FileSchedule& q = s.schedule[static_cast<std::size_t>(file)];
  const auto window = static_cast<std::int64_t>(s.window);
  while (!q.ended && q.batch_free()) {
    TokenBlock* block = nullptr;
    if (!q.handed_over) {
      const ChunkSlot& slot = q.slots[static_cast<std::size_t>(q.next_chunk % window)];
      if (slot.chunk != q.next_chunk || !slot.ready) break;
      block = &r.blocks[static_cast<std::size_t>(q.next_chunk % window)];
    }
    const std::int64_t filled = q.filled;
    s.mutex.unlock();

    Assembly progress = Assembly::ended;
    std::size_t count = 0;
    try {
      if (!r.open_ready) {
        // The batch this one replaces was returned by the main loop, so every record of it was
        // accepted: they go into the per-element sums before its buffers are reused.
        const std::int64_t replaced = filled - static_cast<std::int64_t>(r.batches.size());
        if (replaced >= 0) {
          const Batch& old = r.batches[static_cast<std::size_t>(replaced) % r.batches.size()];
          std::int64_t old_end = 0;
          {
            RoleScope holding(old.holder);
            old_end = old.first + static_cast<std::int64_t>(old.count);
          }
          commit_accepted(s, file, r, old_end, filled);
        }
      }
      Batch& open = r.batches[static_cast<std::size_t>(filled) % r.batches.size()];
      RoleScope holding(open.holder);  // the open batch: this file's assembler's
      if (!r.open_ready) {
        open.first = r.grammar.records;
        open.count = 0;
        r.open_ready = true;
      }
      RecordSink sink{open.values.get(), open.means.get(), f.capacity, open.count};
      if (r.sequential) {
        progress = assemble_read(r.grammar, *r.sequential, sink);
      } else {
        RoleScope tokens(block->holder);  // ready, and this file's assembler's until freed
        progress = assemble_chunk(r.grammar, block->tokens, sink);
      }
      if (progress == Assembly::to_reader && !open_sequential(s, f, r)) progress = Assembly::ended;
      open.count = sink.count;
      count = sink.count;
    } catch (const std::bad_alloc&) {
      r.grammar.out_of_memory = true;
      progress = Assembly::ended;
      RoleScope holding(r.batches[static_cast<std::size_t>(filled) % r.batches.size()].holder);
      count = r.batches[static_cast<std::size_t>(filled) % r.batches.size()].count;
    }
    s.mutex.lock();

    const bool publish = progress == Assembly::sink_full ||
                         (progress == Assembly::ended && count > 0) || count == f.capacity;
    if (publish) {
      q.published += static_cast<std::int64_t>(count);
      ++q.filled;
      r.open_ready = false;
    }
    if (progress == Assembly::chunk_done) {
      q.slots[static_cast<std::size_t>(q.next_chunk % window)].chunk = -1;
      ++q.next_chunk;
      if (s.idle_threads > 0) s.work.notify_one();
    } else if (progress == Assembly::to_reader) {
      q.handed_over = true;
      q.parsing_over = true;
    } else if (progress == Assembly::ended) {
      q.ended = true;
      q.parsing_over = true;
      q.end = r.grammar.end;
      q.detail = r.grammar.detail;
      q.end_line = r.grammar.end_line;
      q.out_of_memory = r.grammar.out_of_memory;
    }
    if ((publish || q.ended) && s.main_waits_for == file) s.main.notify_one();
  }
}

// Does the task, letting the mutex go while it works; `text` holds a chunk's text.
void run_task(State& s, const Task& task, std::vector<char>& text) REQUIRES(s.mutex) {
  FileReading& r = s.reading[static_cast<std::size_t>(task.file)];
  if (task.kind == Task::assemble) {
    if (claim_assembly(s, task.file, r)) {
      assemble(s, task.file, r);
      end_assembly(s, task.file, r);
    }
    return;
  }
  const FileSetup& f = s.setup[static_cast<std::size_t>(task.file)];
  const std::size_t at = static_cast<std::size_t>(task.chunk % static_cast<std::int64_t>(s.window));
  TokenBlock& b = r.blocks[at];
  s.mutex.unlock();
  ChunkEnd ends = ChunkEnd::more;
  bool odd = false;
  {
    RoleScope converting(b.holder);  // its chunk is claimed: this task's until marked ready
    try {
      if (text.size() < text_room(s)) text.resize(text_room(s));
      parse_chunk(s, f, task.chunk, b.tokens, text);
    } catch (const std::bad_alloc&) {
      b.tokens.ends = ChunkEnd::read_error;
      b.tokens.error = ENOMEM;
    }
    ends = b.tokens.ends;
    odd = !b.tokens.odd.empty();
  }
  s.mutex.lock();
  FileSchedule& q = s.schedule[static_cast<std::size_t>(task.file)];
  q.slots[at].ready = true;
  if (ends != ChunkEnd::more || (!f.groundwater && odd)) {
    q.parsing_over = true;  // nothing after this chunk is needed
  }
}

void work(State& s) EXCLUDES(s.mutex) {
  std::vector<char> text;
  MutexLock lock(s.mutex);
  int preferred = -1;
  while (!s.stop) {
    Task task;
    if (!take_task(s, preferred, task)) {
      ++s.idle_threads;
      s.work.wait(s.mutex);
      --s.idle_threads;
      preferred = -1;
      continue;
    }
    run_task(s, task, text);
    preferred = task.file;
  }
}

void stop_threads(State& s) REQUIRES(s.caller) EXCLUDES(s.mutex) {
  {
    MutexLock lock(s.mutex);
    s.stop = true;
  }
  s.work.notify_all();
  for (std::thread& thread : s.threads)
    thread.join();
  s.threads.clear();
}

// Adds file `file`'s accepted records of its first `batches` batches into the per-element
// sums, unless a task is assembling it (which then adds them before it reuses a batch).
void commit_when_free(State& s, int file, std::int64_t batches) REQUIRES(s.caller)
    EXCLUDES(s.mutex) {
  FileReading& r = s.reading[static_cast<std::size_t>(file)];
  MutexLock lock(s.mutex);
  if (!claim_assembly(s, file, r)) return;
  lock.unlock();
  commit_accepted(s, file, r, s.accepted, batches);
  lock.lock();
  end_assembly(s, file, r);
  // A helper may have found no work while this thread held the role.
  if (s.idle_threads > 0) s.work.notify_one();
}

// ---- The main loop's side ---------------------------------------------------------------

StepFetch ending(const State& s, int file, std::int64_t step, std::string& message)
    REQUIRES(s.mutex) {
  const FileSchedule& q = s.schedule[static_cast<std::size_t>(file)];
  const std::string& name = s.setup[static_cast<std::size_t>(file)].name;
  if (q.out_of_memory) {
    message = "basinpost: out of memory";
    return StepFetch::failed;
  }
  switch (q.end) {
    case RecordEnd::complete:
    case RecordEnd::no_step:
      if (q.end_line == 0) return StepFetch::end;
      message = "warning: " + name + ": line " + std::to_string(q.end_line) + ": found \"" +
                q.detail + "\" where step " + std::to_string(step) +
                "'s time value belongs; the steps end there";
      return StepFetch::incomplete;
    case RecordEnd::read_error:
      message = name + ": " + q.detail;
      return StepFetch::failed;
    case RecordEnd::too_long:
      message = name + ": step " + std::to_string(step) + ": " + q.detail;
      return StepFetch::failed;
    case RecordEnd::ends_early:
    case RecordEnd::not_a_number:
      break;
  }
  message = "warning: " + name + ": step " + std::to_string(step) + " is incomplete (" + q.detail +
            "); the output covers the " + std::to_string(step - 1) + " complete steps before it";
  return StepFetch::incomplete;
}

}  // namespace

Status open_model_output_file(ModelOutputFile& file) {
  int fd = -1;
  Status status = open_input_file(file.name, fd);
  if (status.ok()) file.handle = FileHandle(fd);
  return status;
}

StepSource::StepSource(std::array<ModelOutputFile, kModelOutputFiles> files, const Model_Data& DS,
                       const ElementTables& tables, double totalarea, RunSums& sums,
                       const ReadingPlan& plan)
    : state_(std::make_unique<StepSourceState>(tables, totalarea, sums)) {
  // Nothing is shared until the helper threads start at the end.
  State& s = *state_;
  hold_role(s.caller);
  s.chunk = std::max<std::size_t>(plan.chunk, 16);
  s.number_limit = std::max<std::size_t>(plan.number_limit, 32);
  std::int64_t input_bytes = 0;
  for (int i = 0; i < kModelOutputFiles; ++i) {
    FileSetup& f = s.setup[static_cast<std::size_t>(i)];
    ModelOutputFile& given = files[static_cast<std::size_t>(i)];
    f.name = std::move(given.name);
    f.handle = std::move(given.handle);
    f.number = i;
    f.element = i < kElementFiles;
    f.groundwater = i == 0;
    f.width = static_cast<std::size_t>(f.element ? DS.NumEle : DS.NumRiv);
    f.never_read = !f.element && f.width == 0;
    struct stat info {};
    f.chunked = ::fstat(f.handle.get(), &info) == 0 && S_ISREG(info.st_mode);
    if (f.chunked) input_bytes += static_cast<std::int64_t>(info.st_size);
    const std::size_t record_bytes = (f.width + 1) * sizeof(double);
    f.capacity = std::clamp<std::size_t>(kBatchBytes / record_bytes, 1, kMaxBatchRecords);
    const std::size_t batch_bytes = f.capacity * record_bytes;
    f.batches = std::clamp<std::size_t>(kBytesInFlight / batch_bytes, 2, kBatchesInFlight);
  }

  unsigned threads = plan.threads;
  if (threads == 0) {
    const std::int64_t by_size = input_bytes / kBytesPerHelper + 1;
    threads = static_cast<unsigned>(std::min<std::int64_t>(available_cores(), by_size));
  }
  threads = std::clamp(threads, 1u, kMaxThreads);
  // One thread converts a chunk and assembles it at once, and the main loop takes each batch as
  // it is filled: little need be held ahead, and what is, stays in the cache.
  s.window = threads == 1 ? 2 : 8;
  s.commit_on_release = threads <= 2;

  MutexLock lock(s.mutex);
  for (int i = 0; i < kModelOutputFiles; ++i) {
    FileSetup& f = s.setup[static_cast<std::size_t>(i)];
    FileSchedule& q = s.schedule[static_cast<std::size_t>(i)];
    FileReading& r = s.reading[static_cast<std::size_t>(i)];
    RecordLayout layout;
    layout.element = f.element;
    layout.groundwater = f.groundwater;
    layout.width = f.width;
    layout.area = tables.area.data();
    layout.totalarea = totalarea;
    if (!claim_assembly(s, i, r)) continue;  // always free: no thread runs yet
    r.grammar = start_records(layout);
    if (f.never_read) {
      end_assembly(s, i, r);
      continue;
    }
    if (threads == 1) f.batches = 2;
    q.batches = f.batches;
    r.batches = std::vector<Batch>(f.batches);
    for (Batch& b : r.batches) {
      RoleScope holding(b.holder);
      b.values = std::make_unique_for_overwrite<double[]>(f.capacity * f.width);
      if (f.element) b.means = std::make_unique_for_overwrite<double[]>(f.capacity);
    }
    if (f.chunked) {
      q.slots.resize(s.window);
      r.blocks = std::vector<TokenBlock>(s.window);
    } else {
      // Sequentially from the start: a pipe or a device cannot be read at an offset.
      q.parsing_over = true;
      q.handed_over = true;
      r.sequential.emplace(::dup(f.handle.get()), kReaderChunk, s.number_limit);
      if (f.groundwater) r.sequential->count_lines(0);
    }
    end_assembly(s, i, r);
  }
  lock.unlock();
  s.caller_text.resize(text_room(s));

  // Helper threads; when one cannot be started, the ones that could do the work with this one.
  try {
    for (unsigned t = 1; t < threads; ++t)
      s.threads.emplace_back([&s] { work(s); });
  } catch (const std::system_error&) {
  }
}

StepSource::~StepSource() {
  State& s = *state_;
  hold_role(s.caller);
  stop_threads(s);
}

StepFetch StepSource::fetch(std::int64_t step, StepView& view, std::string& message) {
  State& s = *state_;
  hold_role(s.caller);
  for (int i = 0; i < kModelOutputFiles; ++i) {
    const FileSetup& f = s.setup[static_cast<std::size_t>(i)];
    if (f.never_read) {
      view.river[static_cast<std::size_t>(i - kElementFiles)] = nullptr;
      continue;
    }
    Cursor& c = s.cursor[static_cast<std::size_t>(i)];
    FileReading& r = s.reading[static_cast<std::size_t>(i)];
    const std::size_t ring = r.batches.size();
    bool needs_batch = !c.holding;
    if (c.holding) {
      const Batch& held = r.batches[static_cast<std::size_t>(c.batch) % ring];
      RoleScope holding(held.holder);  // handed to the main loop
      needs_batch = c.at == held.count;
    }
    if (needs_batch) {
      MutexLock lock(s.mutex);
      FileSchedule& q = s.schedule[static_cast<std::size_t>(i)];
      if (c.holding) {
        // Done with this batch: it may be filled anew once its records are in the sums.
        ++q.returned;
        ++c.batch;
        c.holding = false;
        if (s.idle_threads > 0 && !q.assembling) s.work.notify_one();
      }
      while (true) {
        if (q.filled > c.batch) {
          c.holding = true;
          c.at = 0;
          break;
        }
        if (q.ended) return ending(s, i, step, message);
        Task task;
        if (take_task(s, i, task)) {
          run_task(s, task, s.caller_text);
          continue;
        }
        if (s.threads.empty()) {
          // Without helpers there is always work for the file this thread waits for; should
          // there be none, waiting would never end.
          message = "basinpost: " + f.name + ": reading stopped unexpectedly";
          return StepFetch::failed;
        }
        s.main_waits_for = i;
        s.main.wait(s.mutex);
        s.main_waits_for = -1;
      }
    }
    const Batch& b = r.batches[static_cast<std::size_t>(c.batch) % ring];
    RoleScope holding(b.holder);  // handed to the main loop
    if (f.element) {
      view.mean[static_cast<std::size_t>(i)] = b.means[c.at];
      view.element[static_cast<std::size_t>(i)] = b.values.get() + c.at * f.width;
    } else {
      view.river[static_cast<std::size_t>(i - kElementFiles)] = b.values.get() + c.at * f.width;
    }
  }
  return StepFetch::step;
}

void StepSource::release() {
  State& s = *state_;
  hold_role(s.caller);
  ++s.accepted;
  for (int i = 0; i < kModelOutputFiles; ++i) {
    const FileSetup& f = s.setup[static_cast<std::size_t>(i)];
    if (f.never_read) continue;
    Cursor& c = s.cursor[static_cast<std::size_t>(i)];
    ++c.at;
    if (!s.commit_on_release || !f.element) continue;
    // With few threads the calling thread adds a batch's records as soon as they are all
    // accepted, while they are still in its cache.
    const FileReading& r = s.reading[static_cast<std::size_t>(i)];
    const Batch& b = r.batches[static_cast<std::size_t>(c.batch) % r.batches.size()];
    bool whole = false;
    {
      RoleScope holding(b.holder);  // handed to the main loop
      whole = c.at == b.count;
    }
    if (whole) commit_when_free(s, i, c.batch + 1);
  }
}

void StepSource::finish() {
  State& s = *state_;
  hold_role(s.caller);
  stop_threads(s);
  for (int i = 0; i < kModelOutputFiles; ++i) {
    std::int64_t filled = 0;
    {
      MutexLock lock(s.mutex);
      filled = s.schedule[static_cast<std::size_t>(i)].filled;
    }
    commit_when_free(s, i, filled);
  }
}

}  // namespace basinpost
