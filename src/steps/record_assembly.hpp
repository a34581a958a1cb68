#pragma once

// The records of one model output file, assembled by one state machine from either of the two
// ways a file is read: the converted tokens of its chunks, in file order, or a sequential reader
// front to back. A record of an element output file holds a leading time value, which is
// discarded, and then one value per element; a record of a river flux file holds one value per
// segment. After the last value of a groundwater record the rest of its line is discarded, so
// that the groundwater file's lines decide how many steps there are. Each element record's basin
// mean is formed as its values arrive, element by element.
//
// A chunk's tokens go as far as they are plain numbers; at the first token that is not (text
// glued to a number, a word, a number longer than the limit) the assembler stops and names the
// place where a sequential reader must take over, in the middle of a record if need be. Both
// sources end a file's records in the same way, with the same message.

#include <cstddef>
#include <cstdint>
#include <string>

#include "textio/chunk_tokens.hpp"
#include "textio/text_reader.hpp"

namespace basinpost {

enum class RecordEnd : std::uint8_t {
  complete,      // every record so far is complete: the records have not ended
  no_step,       // the groundwater file holds no further record: the steps end here
  ends_early,    // the file ends within (or before) a record
  not_a_number,  // text that is not a number stands where a value belongs
  too_long,      // a number longer than the reader's limit stands where a value belongs
  read_error,    // the system failed to read the file
};

// How one model output file's records are laid out, and what is formed of each.
struct RecordLayout {
  bool element = false;          // an element output file: each record begins with a time value
  bool groundwater = false;      // the groundwater file: the rest of a record's line is discarded
  std::size_t width = 0;         // values per record: one per element, or per segment
  const double* area = nullptr;  // element files: the elements' signed areas, in element order
  double totalarea = 1.0;        // element files: the basin mean divides by it
};

// Room for complete records: `capacity` records of `width` values each, one after another, and
// for element output files each record's basin mean. Records are added from `count` on.
struct RecordSink {
  double* values = nullptr;
  double* means = nullptr;
  std::size_t capacity = 0;
  std::size_t count = 0;
};

// Why a pass of the assembler stopped.
enum class Assembly : std::uint8_t {
  chunk_done,  // every token of the chunk is taken: the next chunk goes on from here
  sink_full,   // the sink is full: the next record needs a fresh one
  ended,       // the records end: `end` says how
  to_reader,   // a sequential reader must go on from `resume_offset`
};

enum class Expect : std::uint8_t {
  time,          // the record's leading time value (element output files)
  value,         // value k of the record
  rest_of_line,  // the groundwater record is complete but for the rest of its line
};

// One file's reading: where it stands in the grammar and in the chunk being assembled, and how
// its records ended.
struct RecordAssembler {
  RecordLayout layout;

  // ---- The grammar.
  Expect expect = Expect::time;
  std::size_t k = 0;         // the record's next value
  double mean = 0.0;         // the record's basin mean so far
  std::int64_t records = 0;  // complete records so far

  // ---- The chunk being assembled.
  std::size_t token = 0;          // its next token
  std::size_t odd = 0;            // the next of its tokens that are not plain numbers
  std::int64_t chunk_offset = 0;  // where it must begin: the end of the chunk before
  std::int64_t lines = 0;         // groundwater: line feeds before it
  bool line_seen = false;         // groundwater: a line feed since the last token taken

  // ---- Where a sequential reader takes over (to_reader).
  std::int64_t resume_offset = 0;
  std::int64_t resume_lines = 0;  // line feeds before that place (groundwater)

  // ---- How the records ended (ended).
  RecordEnd end = RecordEnd::complete;
  std::string detail;          // what ended them, for the message
  std::int64_t end_line = 0;   // groundwater: the line whose first text is not a number, or 0
  bool out_of_memory = false;  // a chunk could not be converted for want of memory
};

// A reading of a file laid out as `layout`, before its first record.
RecordAssembler start_records(const RecordLayout& layout);

// Assembles records from the tokens of the file's next chunk, from `a.token` on when an earlier
// pass stopped within it, into `sink`. A chunk that does not begin where the one before ended
// (the file changed while it was read) hands over to a sequential reader at that place.
Assembly assemble_chunk(RecordAssembler& a, const ChunkTokens& tokens, RecordSink& sink);

// Assembles records read front to back from `in` into `sink`. After to_reader, `in` must stand
// at `a.resume_offset` (and count lines from `a.resume_lines` for the groundwater file).
Assembly assemble_read(RecordAssembler& a, TextReader& in, RecordSink& sink);

}  // namespace basinpost
