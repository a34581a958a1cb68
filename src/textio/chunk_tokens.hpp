#pragma once

// The tokens of one chunk of a model output file: the text between two white space boundaries,
// converted number by number into a table of values without knowing which record or value each
// one is. A token that is not a plain number (text glued to a number, a word, a number longer
// than the limit) is noted with its place in the file, so that a reader can take over there and
// treat it exactly as reading the whole file from the start would.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace basinpost {

// How the tokens of a chunk end.
enum class ChunkEnd : std::uint8_t {
  more,        // the next chunk goes on where this one ends
  file_end,    // the file ends with this chunk
  long_token,  // a token runs past the chunk's end further than a number may be long
  read_error,  // the system failed to read the chunk
};

// A token that is not a plain number.
struct OddToken {
  std::size_t index = 0;          // its place among the chunk's tokens
  std::int64_t offset = 0;        // its first character's offset in the file
  std::int64_t lines_before = 0;  // line feeds in the chunk before it (when lines are marked)
};

// Per token, when lines are marked.
inline constexpr std::uint8_t kLineBefore =
    1;                                        // a line feed stands between it and the token before
inline constexpr std::uint8_t kNotPlain = 2;  // not a plain number: see `odd`

struct ChunkTokens {
  std::int64_t offset = 0;      // the file offset of the chunk's first character
  std::int64_t end_offset = 0;  // just past the chunk; for long_token, the long token's start
  std::size_t count = 0;        // tokens scanned
  // Room for `room` tokens, allocated once and left untouched until used.
  std::size_t room = 0;
  std::unique_ptr<double[]> values;       // the value of each plain number among them
  std::unique_ptr<std::uint8_t[]> marks;  // when lines are marked: kLineBefore, kNotPlain
  std::vector<OddToken> odd;              // the tokens that are not plain numbers, in order
  std::int64_t lines = 0;                 // line feeds in the chunk (when lines are marked)
  bool line_at_end = false;  // a line feed after the last token (without tokens: any at all)
  ChunkEnd ends = ChunkEnd::more;
  int error = 0;  // the system's error number for read_error
};

// Gives `tokens` room for the tokens of a text of `size` characters (at most size / 2 + 1).
void make_token_room(ChunkTokens& tokens, std::size_t size, bool mark_lines);

// Scans the tokens of `text` (`size` characters, beginning at file offset `offset`) into `out`,
// which must have room for them (make_token_room). The
// text must begin at a token (or white space) and end just after white space or at the end of
// the file, so that every token in it is whole. A plain number is what scan_real takes, of at
// most `number_limit` characters, followed by white space or the end of the text. Without
// `mark_lines` the scan stops at the first token that is not a plain number; with it (for the
// groundwater file, whose line ends matter) it notes the line feeds and goes on past such tokens.
// Sets count, values, marks, odd, lines and line_at_end; the caller sets the rest.
void scan_chunk_tokens(const char* text, std::size_t size, std::int64_t offset, bool mark_lines,
                       std::size_t number_limit, ChunkTokens& out);

}  // namespace basinpost
