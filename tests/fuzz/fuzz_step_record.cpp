// The records of one model output file, assembled one after another until they end, from the
// three ways the step source feeds the record assembler: a sequential reader over memory, one
// over a file read in small pieces, and converted chunks cut at white space (each chunk's
// tokens, and a sequential reader from the place where the assembler hands over), against a
// plain reading. Byte 0 chooses the file (0 to 5: element output file j, 6: a river flux file),
// byte 1 the number of values per record (0 to 8), byte 2 the chunk size (1 to 16 for the
// reader, 1 to 48 for the chunks) and the longest number (32 to 47 characters), byte 3 the
// records a sink holds (1 to 4); the rest is the file.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "steps/record_assembly.hpp"
#include "textio/chunk_tokens.hpp"

using namespace basinpost;
using namespace basinpost_fuzz;

namespace {

// What one reading gave: the complete records and how they ended.
struct Reading {
  std::vector<std::vector<double>> records;
  std::vector<double> means;
  RecordEnd end = RecordEnd::complete;
  std::string detail;
  std::int64_t end_line = 0;
};

// Moves the sink's records into the reading and empties the sink.
void take_records(const RecordLayout& layout, RecordSink& sink, Reading& out) {
  for (std::size_t r = 0; r < sink.count; ++r) {
    const double* v = sink.values + r * layout.width;
    out.records.emplace_back(v, v + layout.width);
    if (layout.element) out.means.push_back(sink.means[r]);
  }
  sink.count = 0;
}

// A chunk of the text from `from`, ending just after the first white space at or after
// from + size - 1, at the end of the text, or before a token that runs on further than
// `reach` past that place: as the step source cuts its chunks.
void cut_chunk(const Bytes& text, std::size_t from, std::size_t size, std::size_t limit,
               bool groundwater, ChunkTokens& t) {
  const std::size_t n = text.size();
  const std::size_t nominal = std::min(n, from + size - 1);
  const std::size_t reach = limit + 64;
  std::size_t j = nominal;
  while (j < n && !is_space(text[j]) && j - nominal < reach)
    ++j;
  std::size_t end = n;
  ChunkEnd ends = ChunkEnd::file_end;
  if (j < n && is_space(text[j])) {
    end = j + 1;
    ends = ChunkEnd::more;
  } else if (j < n) {
    end = nominal;
    while (end > from && !is_space(text[end - 1]))
      --end;
    ends = ChunkEnd::long_token;
  }
  // Each chunk gets room for exactly the tokens its size may hold, so that one written past them
  // is seen.
  t = ChunkTokens{};
  make_token_room(t, end - from, groundwater);
  scan_chunk_tokens(text.data() + from, end - from, static_cast<std::int64_t>(from), groundwater,
                    limit, t);
  t.ends = ends;
  t.end_offset = static_cast<std::int64_t>(end);
}

// Assembles the file's records with `sink_records` records per sink, from `reader` or, without
// one, from chunks of `chunk` bytes of `text`, until they end or `bound` records are complete.
Reading read_records(const RecordLayout& layout, const Bytes& text,
                     std::optional<TextReader> reader, std::size_t chunk, std::size_t limit,
                     std::size_t sink_records, std::size_t bound) {
  Reading out;
  RecordAssembler a = start_records(layout);
  std::vector<double> values(sink_records * layout.width);
  std::vector<double> means(sink_records);
  RecordSink sink{values.data(), means.data(), sink_records, 0};
  if (reader && layout.groundwater) reader->count_lines(0);
  ChunkTokens tokens;
  std::size_t from = 0;
  bool have_chunk = false;
  while (out.records.size() + sink.count < bound) {
    Assembly progress = Assembly::ended;
    if (reader) {
      progress = assemble_read(a, *reader, sink);
    } else {
      if (!have_chunk) {
        cut_chunk(text, from, chunk, limit, layout.groundwater, tokens);
        have_chunk = true;
      }
      progress = assemble_chunk(a, tokens, sink);
    }
    // A sink is emptied only when full or at the end: a record under way stays in it.
    if (progress == Assembly::sink_full || progress == Assembly::ended) {
      take_records(layout, sink, out);
    }
    if (progress == Assembly::ended) break;
    if (progress == Assembly::chunk_done) {
      FUZZ_CHECK(!reader);
      FUZZ_CHECK(tokens.ends == ChunkEnd::more);
      from = static_cast<std::size_t>(tokens.end_offset);
      have_chunk = false;
    } else if (progress == Assembly::to_reader) {
      FUZZ_CHECK(!reader);
      FUZZ_CHECK(a.resume_offset >= 0 && static_cast<std::size_t>(a.resume_offset) <= text.size());
      reader.emplace(std::span<const char>(text).subspan(static_cast<std::size_t>(a.resume_offset)),
                     limit);
      if (layout.groundwater) reader->count_lines(a.resume_lines);
    }
  }
  take_records(layout, sink, out);
  out.end = a.end;
  out.detail = a.detail;
  out.end_line = a.end_line;
  FUZZ_CHECK(a.records == static_cast<std::int64_t>(out.records.size()));
  return out;
}

RecordEnd ref_end(Scan s) {
  return s == Scan::end_of_input ? RecordEnd::ends_early
         : s == Scan::too_long   ? RecordEnd::too_long
                                 : RecordEnd::not_a_number;
}

// The plain reading of one record; `last` receives the read that ended it.
RecordEnd ref_record(RefCursor& in, int file, std::vector<double>& values, Scan& last) {
  if (file < 6) {
    double time = 0.0;
    last = in.read_real(time);
    if (last != Scan::ok)
      return file == 0 && last != Scan::too_long ? RecordEnd::no_step : ref_end(last);
  }
  for (double& v : values) {
    last = in.read_real(v);
    if (last != Scan::ok) return ref_end(last);
  }
  if (file == 0) in.skip_line();
  return RecordEnd::complete;
}

void expect_same(const Reading& a, const Reading& b) {
  FUZZ_CHECK(a.records.size() == b.records.size());
  for (std::size_t r = 0; r < a.records.size(); ++r) {
    for (std::size_t k = 0; k < a.records[r].size(); ++k)
      FUZZ_CHECK(same_double(a.records[r][k], b.records[r][k]));
  }
  FUZZ_CHECK(a.means.size() == b.means.size());
  for (std::size_t r = 0; r < a.means.size(); ++r)
    FUZZ_CHECK(same_double(a.means[r], b.means[r]));
  FUZZ_CHECK(a.end == b.end);
  FUZZ_CHECK(a.detail == b.detail);
  FUZZ_CHECK(a.end_line == b.end_line);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const int file = data[0] % 7;
  const std::size_t count = data[1] % 9;
  const std::size_t reader_chunk = 1 + data[2] % 16;
  const std::size_t chunk = 1 + data[2] % 48;
  const std::size_t limit = 32 + data[2] / 16;
  const std::size_t sink_records = 1 + data[3] % 4;
  const Bytes text = exact(data + 4, size - 4);

  // Areas of mixed sign: 1, 2, -1, 4, 5, ...
  std::vector<double> area(count);
  double totalarea = 0.0;
  for (std::size_t k = 0; k < count; ++k) {
    area[k] = k == 2 ? -1.0 : static_cast<double>(k) + 1.0;
    totalarea = totalarea + area[k];
  }
  RecordLayout layout;
  layout.element = file < 6;
  layout.groundwater = file == 0;
  layout.width = count;
  layout.area = area.data();
  layout.totalarea = totalarea;
  // A river record of no values always completes; the bound ends that walk.
  const std::size_t bound = text.size() + 2;

  const Reading memory =
      read_records(layout, text, TextReader(text, limit), 0, limit, sink_records, bound);
  const Reading chunks =
      read_records(layout, text, std::nullopt, chunk, limit, sink_records, bound);
  expect_same(memory, chunks);
  const int fd = memory_file(text);
  if (fd >= 0) {
    expect_same(memory, read_records(layout, text, TextReader(fd, reader_chunk, limit), 0, limit,
                                     sink_records, bound));
  }

  // The plain reading, record by record.
  RefCursor ref(text, limit);
  RecordEnd end = RecordEnd::complete;
  Scan last = Scan::ok;
  std::size_t r = 0;
  for (; r < bound; ++r) {
    std::vector<double> values(count);
    end = ref_record(ref, file, values, last);
    if (end != RecordEnd::complete) break;
    FUZZ_CHECK(r < memory.records.size());
    double mean = 0.0;
    for (std::size_t k = 0; k < count; ++k) {
      FUZZ_CHECK(same_double(memory.records[r][k], values[k]));
      mean = (area[k] * values[k]) / totalarea + mean;
    }
    if (layout.element) FUZZ_CHECK(same_double(memory.means[r], mean));
  }
  if (r == bound) return 0;
  FUZZ_CHECK(memory.records.size() == r);
  FUZZ_CHECK(memory.end == end);
  FUZZ_CHECK(memory.end != RecordEnd::read_error);
  if (end == RecordEnd::no_step && last == Scan::not_a_number) {
    FUZZ_CHECK(memory.end_line == ref.line());
  } else {
    FUZZ_CHECK(memory.end_line == 0);
  }
  for (char c : memory.detail)
    FUZZ_CHECK(c >= 0x20 && c < 0x7f);
  return 0;
}
