#include "steps/step_source.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <limits>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/roles.hpp"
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
// An idle thread looks for work this long before it sleeps: while the files are read, work
// turns up every few microseconds, and a sleep and its wake-up cost tens of them.
constexpr auto kSpin = std::chrono::microseconds(100);
constexpr std::int64_t kNoLimit = std::numeric_limits<std::int64_t>::max();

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

// Lets other threads of the core run while this one waits for a moment.
inline void pause_briefly() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// What is known of a file from the start; never changes afterwards.
struct FileSetup {
  std::string name;
  FileHandle handle;  // read at offsets by any thread; dup()ed for a sequential reader
  bool element = false;
  bool groundwater = false;
  std::size_t width = 0;     // values per record
  bool never_read = false;   // a river flux file without segments: every record is empty
  bool chunked = false;      // a regular file, read in chunks; else sequentially
  double chunks = 1.0;       // its size in chunks (regular files), to compare how far files are
  std::size_t capacity = 1;  // records per batch
  std::size_t batches = kBatchesInFlight;
};

// A file's hand-off counters, each written by one side and read by the others. Chunk c is
// converted into block c % window by the thread whose compare-exchange moved `next_claim` past
// c, which may do so only while c < next_chunk + window: the block's earlier chunk is then
// assembled. It marks the block ready with c; the assembly takes the tokens once ready[block]
// is c and frees the block by moving `next_chunk` past c. Batch b is the assembly's until it
// moves `filled` past b, then the main loop's until it moves `returned` past b; the assembly
// opens it again only while filled - returned < batches. `ended` is set after the last batch
// is filled and the file's end noted.
struct alignas(64) FileFlow {
  // Written by the threads that convert chunks.
  std::atomic<std::int64_t> next_claim{0};
  std::atomic<std::int64_t> claim_end{kNoLimit};       // no chunk from here on is needed
  std::unique_ptr<std::atomic<std::int64_t>[]> ready;  // per block: the chunk it holds, or -1

  // Written by the holder of the file's assembly role.
  alignas(64) std::atomic<bool> assembling{false};  // the role is held (take_assembly)
  std::atomic<bool> sequential{false};  // a sequential reader reads the rest: no chunk is needed
  std::atomic<std::int64_t> next_chunk{0};
  std::atomic<std::int64_t> filled{0};  // batches handed to the main loop
  std::atomic<bool> ended{false};

  // Written by the main loop.
  alignas(64) std::atomic<std::int64_t> returned{0};
};

// One chunk's converted tokens: the converting thread's from its claim until it marks the block
// ready, then the file's assembly's until it frees the block (FileFlow). `holder` names
// whichever has them.
struct TokenBlock {
  Role holder;
  ChunkTokens tokens GUARDED_BY(holder);
};

// Complete records of one file, handed to the main loop together: the open batch is the file's
// assembly's, a filled one the main loop's until it returns it (FileFlow); from then until it is
// opened again, its accepted records may be added into the per-element sums by the holder of the
// file's assembly role. `holder` names whichever has it.
struct Batch {
  Role holder;
  std::int64_t first GUARDED_BY(holder) = 0;  // the 0-based record number of its first record
  std::size_t count GUARDED_BY(holder) = 0;   // complete records
  // `width` values per record, and the basin mean of each record (element output files):
  // allocated once, written before they are read, never cleared.
  std::unique_ptr<double[]> values GUARDED_BY(holder);
  std::unique_ptr<double[]> means GUARDED_BY(holder);
};

// How a file's records ended: written by its assembly before it sets FileFlow::ended, read by the
// main loop once it sees it set.
struct FileEnd {
  Role holder;
  RecordEnd end GUARDED_BY(holder) = RecordEnd::complete;
  std::string detail GUARDED_BY(holder);
  std::int64_t end_line GUARDED_BY(holder) = 0;
  bool out_of_memory GUARDED_BY(holder) = false;
};

// What one file's assembly owns, and what it hands over.
struct FileReading {
  // Held by one thread at a time: the one whose exchange turned FileFlow::assembling from false
  // to true (take_assembly), until it gives it up (give_up_assembly).
  Role assembly;
  RecordAssembler grammar GUARDED_BY(assembly);
  std::optional<TextReader> sequential GUARDED_BY(assembly);  // the reader that took over
  bool open_ready GUARDED_BY(assembly) = false;  // the open batch is cleared for the next records
  // Records, and whole batches, added into the per-element sums spatial[number] (and the wet
  // counts for the groundwater file), which only this role writes.
  std::int64_t committed GUARDED_BY(assembly) = 0;
  std::int64_t committed_batches GUARDED_BY(assembly) = 0;

  std::vector<TokenBlock> blocks;  // a ring: chunk c in blocks[c % window]; fixed in size
  std::vector<Batch> batches;      // a ring: batch b in batches[b % size]; fixed in size
  FileEnd ending;
};

// The main loop's place in one file's batches.
struct Cursor {
  std::int64_t batch = 0;  // the batch it reads, or waits for
  bool holding = false;    // it holds that batch
  std::size_t at = 0;      // the record within it
};

}  // namespace

// Everything the calling thread and the helper threads share, grouped by who may touch it.
// Clang's thread-safety analysis checks each access against the role named beside the field;
// the hand-offs between roles go through the atomics of FileFlow.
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
  bool caller_helps_all = true;    // the calling thread takes any file's work while it waits
  std::array<FileSetup, kModelOutputFiles> setup;

  // ---- Per file: the hand-offs, and what the roles own.
  std::array<FileFlow, kModelOutputFiles> flow;
  std::array<FileReading, kModelOutputFiles> reading;

  // ---- Waiting. A helper that finds no work sleeps on `work_epoch` with `sleepers` counted;
  // whoever makes work checks `sleepers` after a full fence and wakes one. The calling thread
  // sleeps on `caller_epoch` with `caller_waits_for` naming its file; the file's assembly wakes
  // it when it fills a batch or ends.
  std::atomic<bool> stop{false};
  alignas(64) std::atomic<std::uint32_t> work_epoch{0};
  std::atomic<int> sleepers{0};
  alignas(64) std::atomic<std::uint32_t> caller_epoch{0};
  std::atomic<int> caller_waits_for{-1};

  // ---- The helper threads: slot k is written once, by the thread that starts it (the calling
  // thread for slot 0, helper (k - 1) / 2 for the others) before that thread does any work, and
  // joined by the calling thread in slot order, so that each is written before it is joined.
  std::vector<std::thread> threads;

  // ---- The calling thread's: the one that made the source and calls fetch, release, finish.
  Role caller;
  std::array<Cursor, kModelOutputFiles> cursor GUARDED_BY(caller);
  std::int64_t accepted GUARDED_BY(caller) = 0;      // steps the main loop has accepted
  std::vector<char> caller_text GUARDED_BY(caller);  // its chunk text
  bool helped GUARDED_BY(caller) = false;  // the first helper, which starts the others, started

  StepSourceState(const ElementTables& t, double total, RunSums& s)
      : tables(t), totalarea(total), sums(s) {}
};

namespace {

using State = StepSourceState;

// The room a chunk's text needs: the chunk, the longest number and the run-on margin.
std::size_t text_room(const State& s) {
  return s.chunk + 1 + s.number_limit + kRunOnMargin;
}

FileFlow& flow_of(State& s, int file) {
  return s.flow[static_cast<std::size_t>(file)];
}

// Takes file `file`'s assembly role when no thread holds it.
bool take_assembly(State& s, int file, FileReading& r) TRY_ACQUIRE(true, r.assembly) {
  std::atomic<bool>& flag = flow_of(s, file).assembling;
  if (flag.load(std::memory_order_relaxed) || flag.exchange(true, std::memory_order_acquire)) {
    return false;
  }
  r.assembly.take();
  return true;
}

// Gives the role up. Sequentially consistent, like the stores that make assembly possible
// (ready, returned), so that either the giver sees that work or its maker sees the role free.
void give_up_assembly(State& s, int file, FileReading& r) RELEASE(r.assembly) {
  r.assembly.give_up();
  flow_of(s, file).assembling.store(false, std::memory_order_seq_cst);
}

// ---- Waiting and waking ---------------------------------------------------------------------

// After making work (a converted chunk, a freed block, a returned batch, a role given up):
// wakes a sleeping helper, if any. The store that made the work, this load and a sleeper's
// count and recheck are all sequentially consistent, so that either the sleeper sees the work
// or this thread sees the sleeper.
void signal_work(State& s) {
  if (s.sleepers.load(std::memory_order_seq_cst) > 0) {
    s.work_epoch.fetch_add(1, std::memory_order_release);
    s.work_epoch.notify_one();
  }
}

// After filling a batch of file `file`, or ending it: wakes the calling thread if it waits for
// it (sequentially consistent, as signal_work).
void signal_caller(State& s, int file) {
  if (s.caller_waits_for.load(std::memory_order_seq_cst) == file) {
    s.caller_epoch.fetch_add(1, std::memory_order_release);
    s.caller_epoch.notify_one();
  }
}

// ---- What can be done -----------------------------------------------------------------------

std::size_t block_of(const State& s, std::int64_t chunk) {
  return static_cast<std::size_t>(chunk % static_cast<std::int64_t>(s.window));
}

// Whether file `file` can be assembled further now: no thread holds the role, a batch is free
// and the next chunk is converted (or a sequential reader goes on).
bool assembly_ready(const State& s, int file) {
  if (s.setup[static_cast<std::size_t>(file)].never_read) return false;
  const FileFlow& q = s.flow[static_cast<std::size_t>(file)];
  if (q.ended.load(std::memory_order_acquire) || q.assembling.load(std::memory_order_seq_cst)) {
    return false;
  }
  const auto batches = static_cast<std::int64_t>(s.setup[static_cast<std::size_t>(file)].batches);
  if (q.filled.load(std::memory_order_relaxed) - q.returned.load(std::memory_order_seq_cst) >=
      batches) {
    return false;
  }
  if (q.sequential.load(std::memory_order_acquire)) return true;
  const std::int64_t next = q.next_chunk.load(std::memory_order_seq_cst);
  return q.ready[block_of(s, next)].load(std::memory_order_seq_cst) == next;
}

// The next chunk of file `file` that may be claimed for conversion, or -1.
std::int64_t claimable_chunk(const State& s, int file) {
  if (s.setup[static_cast<std::size_t>(file)].never_read) return -1;
  const FileFlow& q = s.flow[static_cast<std::size_t>(file)];
  if (q.sequential.load(std::memory_order_relaxed) || q.ended.load(std::memory_order_relaxed)) {
    return -1;
  }
  const std::int64_t c = q.next_claim.load(std::memory_order_relaxed);
  if (c >= q.claim_end.load(std::memory_order_relaxed)) return -1;
  if (c >= q.next_chunk.load(std::memory_order_seq_cst) + static_cast<std::int64_t>(s.window)) {
    return -1;
  }
  return c;
}

// Whether every file's records have ended: no work will come.
bool all_ended(const State& s) {
  for (int i = 0; i < kModelOutputFiles; ++i) {
    if (!s.setup[static_cast<std::size_t>(i)].never_read &&
        !s.flow[static_cast<std::size_t>(i)].ended.load(std::memory_order_acquire)) {
      return false;
    }
  }
  return true;
}

bool work_available(const State& s) {
  for (int i = 0; i < kModelOutputFiles; ++i) {
    if (assembly_ready(s, i) || claimable_chunk(s, i) >= 0) return true;
  }
  return false;
}

// ---- Converting a chunk -----------------------------------------------------------------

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

// Claims the next free chunk of file `file` and converts it; false when there is none.
bool convert_next_chunk(State& s, int file, std::vector<char>& text) {
  FileFlow& q = flow_of(s, file);
  std::int64_t c = claimable_chunk(s, file);
  while (true) {
    if (c < 0) return false;
    std::int64_t expected = c;
    if (q.next_claim.compare_exchange_weak(expected, c + 1, std::memory_order_acq_rel)) break;
    c = claimable_chunk(s, file);
  }
  const FileSetup& f = s.setup[static_cast<std::size_t>(file)];
  const std::size_t at = block_of(s, c);
  TokenBlock& b = s.reading[static_cast<std::size_t>(file)].blocks[at];
  ChunkEnd ends = ChunkEnd::more;
  bool odd = false;
  {
    RoleScope converting(b.holder);  // claimed by the compare-exchange: this thread's until ready
    try {
      if (text.size() < text_room(s)) text.resize(text_room(s));
      parse_chunk(s, f, c, b.tokens, text);
    } catch (const std::bad_alloc&) {
      b.tokens.ends = ChunkEnd::read_error;
      b.tokens.error = ENOMEM;
    }
    ends = b.tokens.ends;
    odd = !b.tokens.odd.empty();
  }
  if (ends != ChunkEnd::more || (!f.groundwater && odd)) {
    // Nothing after this chunk is needed.
    std::int64_t end = q.claim_end.load(std::memory_order_relaxed);
    while (c + 1 < end && !q.claim_end.compare_exchange_weak(end, c + 1)) {
    }
  }
  q.ready[at].store(c, std::memory_order_seq_cst);
  signal_work(s);
  return true;
}

// ---- Assembling records -----------------------------------------------------------------

// Adds the records before `accepted` of the first `batches` batches into the per-element sums.
void commit_accepted(State& s, int file, FileReading& r, std::int64_t accepted,
                     std::int64_t batches) REQUIRES(r.assembly) {
  if (!s.setup[static_cast<std::size_t>(file)].element) return;
  const std::size_t width = s.setup[static_cast<std::size_t>(file)].width;
  while (r.committed < accepted && r.committed_batches < batches) {
    Batch& b = r.batches[static_cast<std::size_t>(r.committed_batches) % r.batches.size()];
    // Filled and not yet opened again: its records are fixed.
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

// Assembles file `file` while its next chunk is converted (or a sequential reader goes on) and a
// batch is free.
void assemble(State& s, int file, FileReading& r) REQUIRES(r.assembly) {
  const FileSetup& f = s.setup[static_cast<std::size_t>(file)];
  FileFlow& q = flow_of(s, file);
  const auto ring = static_cast<std::int64_t>(r.batches.size());
  while (!q.ended.load(std::memory_order_relaxed)) {
    const std::int64_t filled = q.filled.load(std::memory_order_relaxed);
    if (filled - q.returned.load(std::memory_order_acquire) >= ring) break;
    const std::int64_t chunk = q.next_chunk.load(std::memory_order_relaxed);
    TokenBlock* block = nullptr;
    if (!r.sequential) {
      if (q.ready[block_of(s, chunk)].load(std::memory_order_acquire) != chunk) break;
      block = &r.blocks[block_of(s, chunk)];
    }

    Assembly progress = Assembly::ended;
    std::size_t count = 0;
    Batch& open = r.batches[static_cast<std::size_t>(filled % ring)];
    try {
      if (!r.open_ready) {
        // The batch this one replaces was returned by the main loop, so every record of it was
        // accepted: they go into the per-element sums before its buffers are reused.
        const std::int64_t replaced = filled - ring;
        if (replaced >= 0) {
          std::int64_t old_end = 0;
          {
            RoleScope holding(open.holder);  // returned, not yet opened again
            old_end = open.first + static_cast<std::int64_t>(open.count);
          }
          commit_accepted(s, file, r, old_end, filled);
        }
      }
      RoleScope holding(open.holder);  // the open batch: this file's assembly's
      if (!r.open_ready) {
        open.first = r.grammar.records;
        open.count = 0;
        r.open_ready = true;
      }
      RecordSink sink{open.values.get(), open.means.get(), f.capacity, open.count};
      if (r.sequential) {
        progress = assemble_read(r.grammar, *r.sequential, sink);
      } else {
        RoleScope tokens(block->holder);  // marked ready, not yet freed: this file's assembly's
        progress = assemble_chunk(r.grammar, block->tokens, sink);
      }
      if (progress == Assembly::to_reader && !open_sequential(s, f, r)) progress = Assembly::ended;
      open.count = sink.count;
      count = sink.count;
    } catch (const std::bad_alloc&) {
      r.grammar.out_of_memory = true;
      progress = Assembly::ended;
      RoleScope holding(open.holder);
      count = open.count;
    }

    const bool publish = progress == Assembly::sink_full ||
                         (progress == Assembly::ended && count > 0) || count == f.capacity;
    if (publish) {
      q.filled.store(filled + 1, std::memory_order_seq_cst);
      r.open_ready = false;
    }
    if (progress == Assembly::chunk_done) {
      q.next_chunk.store(chunk + 1, std::memory_order_seq_cst);
      signal_work(s);  // the block is free for a further chunk
    } else if (progress == Assembly::to_reader) {
      q.sequential.store(true, std::memory_order_release);
    } else if (progress == Assembly::ended) {
      {
        RoleScope noting(r.ending.holder);  // this file's assembly's until `ended` is set
        r.ending.end = r.grammar.end;
        r.ending.detail = r.grammar.detail;
        r.ending.end_line = r.grammar.end_line;
        r.ending.out_of_memory = r.grammar.out_of_memory;
      }
      q.ended.store(true, std::memory_order_seq_cst);
    }
    if (publish || progress == Assembly::ended) signal_caller(s, file);
  }
}

// Assembles file `file` if it can be and no thread is at it; true when this thread did.
bool assemble_if_ready(State& s, int file) {
  FileReading& r = s.reading[static_cast<std::size_t>(file)];
  bool done = false;
  // Work that turns up while the role is given up is seen on the next pass or by its maker.
  while (assembly_ready(s, file) && take_assembly(s, file, r)) {
    assemble(s, file, r);
    give_up_assembly(s, file, r);
    done = true;
  }
  return done;
}

// ---- Finding work -----------------------------------------------------------------------

// Does one piece of work: file `preferred`'s assembly first (-1 for none), then any assembly,
// since assemblies are done in file order and feed the main loop, then `preferred`'s conversion,
// then any conversion; among files, those furthest behind first. `preferred` becomes the file
// worked on.
bool find_work(State& s, int& preferred, std::vector<char>& text) {
  if (preferred >= 0 && assemble_if_ready(s, preferred)) return true;
  // Files in the order of how far their conversion has come, as a share of the file: every
  // file holds one record per step, so the one furthest behind holds the step needed soonest.
  std::array<int, kModelOutputFiles> order{};
  std::array<double, kModelOutputFiles> behind{};
  int n = 0;
  for (int i = 0; i < kModelOutputFiles; ++i) {
    const FileSetup& f = s.setup[static_cast<std::size_t>(i)];
    if (i == preferred || f.never_read) continue;
    const double done =
        static_cast<double>(flow_of(s, i).next_claim.load(std::memory_order_relaxed)) / f.chunks;
    int at = n++;
    for (; at > 0 && behind[static_cast<std::size_t>(at - 1)] > done; --at) {
      order[static_cast<std::size_t>(at)] = order[static_cast<std::size_t>(at - 1)];
      behind[static_cast<std::size_t>(at)] = behind[static_cast<std::size_t>(at - 1)];
    }
    order[static_cast<std::size_t>(at)] = i;
    behind[static_cast<std::size_t>(at)] = done;
  }
  for (int k = 0; k < n; ++k) {
    const int i = order[static_cast<std::size_t>(k)];
    if (assemble_if_ready(s, i)) {
      preferred = i;
      return true;
    }
  }
  if (preferred >= 0 && convert_next_chunk(s, preferred, text)) return true;
  for (int k = 0; k < n; ++k) {
    const int i = order[static_cast<std::size_t>(k)];
    if (convert_next_chunk(s, i, text)) {
      preferred = i;
      return true;
    }
  }
  return false;
}

// Waits until `ready()` holds or kSpin has passed; true when it holds. It offers the core to
// other threads now and then: on a busy host the thread that holds up the work may be waiting
// for one.
template <class Ready>
bool spin_until(Ready ready) {
  const auto until = std::chrono::steady_clock::now() + kSpin;
  while (true) {
    for (int i = 0; i < 64; ++i) {
      if (ready()) return true;
      pause_briefly();
    }
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::yield();
  }
}

void start_helper(State& s, std::size_t slot);

void work(State& s, std::size_t slot) {
  start_helper(s, 2 * slot + 1);
  start_helper(s, 2 * slot + 2);
  std::vector<char> text;
  int preferred = -1;
  while (!s.stop.load(std::memory_order_acquire)) {
    if (find_work(s, preferred, text)) continue;
    preferred = -1;
    if (spin_until([&s] { return work_available(s) || s.stop.load(std::memory_order_relaxed); })) {
      continue;
    }
    // Once every file has ended the thread is done, and joining it at finish() takes no wait.
    if (all_ended(s)) break;
    const std::uint32_t key = s.work_epoch.load(std::memory_order_acquire);
    s.sleepers.fetch_add(1, std::memory_order_seq_cst);
    if (!work_available(s) && !s.stop.load(std::memory_order_relaxed)) {
      s.work_epoch.wait(key, std::memory_order_acquire);
    }
    s.sleepers.fetch_sub(1, std::memory_order_relaxed);
  }
}

// Starts the helper of slot `slot`, when there is one: helper k starts those of slots 2k + 1 and
// 2k + 2, so that the calling thread starts one and goes to work at once. A thread that cannot
// be started is left out, with the helpers it would have started.
void start_helper(State& s, std::size_t slot) {
  if (slot >= s.threads.size()) return;
  try {
    s.threads[slot] = std::thread(work, std::ref(s), slot);
  } catch (const std::system_error&) {
  }
}

void stop_threads(State& s) REQUIRES(s.caller) {
  s.stop.store(true, std::memory_order_seq_cst);
  s.work_epoch.fetch_add(1, std::memory_order_release);
  s.work_epoch.notify_all();
  for (std::thread& thread : s.threads) {
    if (thread.joinable()) thread.join();
  }
  s.threads.clear();
}

// Adds file `file`'s accepted records of its first `batches` batches into the per-element
// sums, unless a thread is assembling it (which then adds them before it reuses a batch).
void commit_when_free(State& s, int file, std::int64_t batches) REQUIRES(s.caller) {
  FileReading& r = s.reading[static_cast<std::size_t>(file)];
  if (!take_assembly(s, file, r)) return;
  commit_accepted(s, file, r, s.accepted, batches);
  give_up_assembly(s, file, r);
  if (assembly_ready(s, file)) signal_work(s);  // turned down while this thread held the role
}

// ---- The main loop's side ---------------------------------------------------------------

StepFetch ending(State& s, int file, std::int64_t step, std::string& message) {
  const FileEnd& e = s.reading[static_cast<std::size_t>(file)].ending;
  RoleScope reading(e.holder);  // FileFlow::ended is set: the end is noted and no longer changes
  const std::string& name = s.setup[static_cast<std::size_t>(file)].name;
  if (e.out_of_memory) {
    message = "basinpost: out of memory";
    return StepFetch::failed;
  }
  switch (e.end) {
    case RecordEnd::complete:
    case RecordEnd::no_step:
      if (e.end_line == 0) return StepFetch::end;
      message = "warning: " + name + ": line " + std::to_string(e.end_line) + ": found \"" +
                e.detail + "\" where step " + std::to_string(step) +
                "'s time value belongs; the steps end there";
      return StepFetch::incomplete;
    case RecordEnd::read_error:
      message = name + ": " + e.detail;
      return StepFetch::failed;
    case RecordEnd::too_long:
      message = name + ": step " + std::to_string(step) + ": " + e.detail;
      return StepFetch::failed;
    case RecordEnd::ends_early:
    case RecordEnd::not_a_number:
      break;
  }
  message = "warning: " + name + ": step " + std::to_string(step) + " is incomplete (" + e.detail +
            "); the output covers the " + std::to_string(step - 1) + " complete steps before it";
  return StepFetch::incomplete;
}

// Whether batch `batch` of file `file` is filled, or the file ended before it.
bool batch_or_end(const State& s, int file, std::int64_t batch) {
  const FileFlow& q = s.flow[static_cast<std::size_t>(file)];
  return q.filled.load(std::memory_order_seq_cst) > batch ||
         q.ended.load(std::memory_order_seq_cst);
}

// Whether the calling thread, waiting for file `file`, has something to do: the file's
// assembly, which is its next step; the conversion of the file's next chunk when no thread has
// taken it; and with few helpers any other work. With many, helpers do the rest sooner than
// this thread would come back from a conversion of another file.
bool caller_has_work(const State& s, int file) {
  if (assembly_ready(s, file)) return true;
  const FileFlow& q = s.flow[static_cast<std::size_t>(file)];
  if (q.next_claim.load(std::memory_order_relaxed) ==
          q.next_chunk.load(std::memory_order_relaxed) &&
      claimable_chunk(s, file) >= 0) {
    return true;
  }
  return s.caller_helps_all && work_available(s);
}

// Does what caller_has_work finds; false when there was nothing.
bool caller_work(State& s, int file) REQUIRES(s.caller) {
  if (assemble_if_ready(s, file)) return true;
  const FileFlow& q = flow_of(s, file);
  if (q.next_claim.load(std::memory_order_relaxed) ==
          q.next_chunk.load(std::memory_order_relaxed) &&
      convert_next_chunk(s, file, s.caller_text)) {
    return true;
  }
  int preferred = file;
  return s.caller_helps_all && find_work(s, preferred, s.caller_text);
}

// Waits for batch `batch` of file `file` (or its end), doing work meanwhile; false when there
// is nothing to do and no helper to do it.
bool wait_for_batch(State& s, int file, std::int64_t batch) REQUIRES(s.caller) {
  while (!batch_or_end(s, file, batch)) {
    if (caller_work(s, file)) continue;
    if (!s.helped) {
      // Without helpers there is always work for the file this thread waits for; should there
      // be none, waiting would never end.
      return false;
    }
    if (spin_until([&s, file, batch] {
          return batch_or_end(s, file, batch) || caller_has_work(s, file);
        })) {
      continue;
    }
    const std::uint32_t key = s.caller_epoch.load(std::memory_order_acquire);
    s.caller_waits_for.store(file, std::memory_order_seq_cst);
    if (!batch_or_end(s, file, batch) && !caller_has_work(s, file)) {
      s.caller_epoch.wait(key, std::memory_order_acquire);
    }
    s.caller_waits_for.store(-1, std::memory_order_relaxed);
  }
  return true;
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
    f.element = i < kElementFiles;
    f.groundwater = i == 0;
    f.width = static_cast<std::size_t>(f.element ? DS.NumEle : DS.NumRiv);
    f.never_read = !f.element && f.width == 0;
    struct stat info {};
    f.chunked = ::fstat(f.handle.get(), &info) == 0 && S_ISREG(info.st_mode);
    if (f.chunked) input_bytes += static_cast<std::int64_t>(info.st_size);
    if (f.chunked)
      f.chunks = std::max(1.0, static_cast<double>(info.st_size) / static_cast<double>(s.chunk));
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
  s.caller_helps_all = threads <= 4;

  for (int i = 0; i < kModelOutputFiles; ++i) {
    FileSetup& f = s.setup[static_cast<std::size_t>(i)];
    FileFlow& q = s.flow[static_cast<std::size_t>(i)];
    FileReading& r = s.reading[static_cast<std::size_t>(i)];
    RecordLayout layout;
    layout.element = f.element;
    layout.groundwater = f.groundwater;
    layout.width = f.width;
    layout.area = tables.area.data();
    layout.totalarea = totalarea;
    if (!take_assembly(s, i, r)) continue;  // always free: no helper runs yet
    r.grammar = start_records(layout);
    if (f.never_read) {
      give_up_assembly(s, i, r);
      continue;
    }
    if (threads == 1) f.batches = 2;
    r.batches = std::vector<Batch>(f.batches);
    for (Batch& b : r.batches) {
      RoleScope holding(b.holder);
      b.values = std::make_unique_for_overwrite<double[]>(f.capacity * f.width);
      if (f.element) b.means = std::make_unique_for_overwrite<double[]>(f.capacity);
    }
    if (f.chunked) {
      q.ready = std::make_unique<std::atomic<std::int64_t>[]>(s.window);
      for (std::size_t b = 0; b < s.window; ++b)
        q.ready[b].store(-1, std::memory_order_relaxed);
      r.blocks = std::vector<TokenBlock>(s.window);
    } else {
      // Sequentially from the start: a pipe or a device cannot be read at an offset.
      q.sequential.store(true, std::memory_order_relaxed);
      r.sequential.emplace(::dup(f.handle.get()), kReaderChunk, s.number_limit);
      if (f.groundwater) r.sequential->count_lines(0);
    }
    give_up_assembly(s, i, r);
  }
  s.caller_text.resize(text_room(s));

  s.threads.resize(threads - 1);
  start_helper(s, 0);
  // Known here rather than counted by the helpers as they start: a helper that has not yet run
  // is still one to wait for.
  s.helped = !s.threads.empty() && s.threads[0].joinable();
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
    FileFlow& q = flow_of(s, i);
    const std::size_t ring = r.batches.size();
    bool needs_batch = !c.holding;
    if (c.holding) {
      const Batch& held = r.batches[static_cast<std::size_t>(c.batch) % ring];
      RoleScope holding(held.holder);  // filled, and not yet returned
      needs_batch = c.at == held.count;
    }
    if (needs_batch) {
      if (c.holding) {
        // Done with this batch: it may be filled anew once its records are in the sums.
        c.holding = false;
        ++c.batch;
        q.returned.store(c.batch, std::memory_order_seq_cst);
        signal_work(s);
      }
      if (!wait_for_batch(s, i, c.batch)) {
        message = "basinpost: " + f.name + ": reading stopped unexpectedly";
        return StepFetch::failed;
      }
      // The last batch is filled before the end is set.
      if (q.filled.load(std::memory_order_acquire) <= c.batch) return ending(s, i, step, message);
      c.holding = true;
      c.at = 0;
    }
    const Batch& b = r.batches[static_cast<std::size_t>(c.batch) % ring];
    RoleScope holding(b.holder);  // filled, and not yet returned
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
      RoleScope holding(b.holder);  // filled, and not yet returned
      whole = c.at == b.count;
    }
    if (whole) commit_when_free(s, i, c.batch + 1);
  }
}

void StepSource::finish() {
  State& s = *state_;
  hold_role(s.caller);
  stop_threads(s);
  for (int i = 0; i < kModelOutputFiles; ++i)
    commit_when_free(s, i, flow_of(s, i).filled.load(std::memory_order_acquire));
}

}  // namespace basinpost
