/*
 * Writes the per-element table as quoted headers and comma-separated rows, both driven by
 * kJoinColumns. Rows are formatted in blocks, one text buffer per block of a round, and only the
 * calling thread passes the finished buffers to the writer. The sums are read without locking, so
 * they must not change during the call.
 */
#include "summary/join_table.hpp"

#include <algorithm>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/threads.hpp"
#include "textio/fixed_format.hpp"

namespace basinpost {

std::string join_table_header() {
  std::string header;
  for (const JoinColumn& column : kJoinColumns) {
    if (!header.empty()) header += ',';
    header.append("\"").append(column.header).append("\"");
  }
  return header;
}

void open_join_table(CheckedWriter& table) {
  table.put(join_table_header());
  table.put('\n');
}

namespace {

// Rows formatted by one thread at a time, and the blocks of a mesh large enough to share out.
constexpr std::int32_t kRowsPerBlock = 16384;

// Appends the rows of elements [first, last) to `text`.
void format_rows(std::string& text, std::int32_t first, std::int32_t last, const RunSums& sums) {
  // A floating-point divisor makes 0 / 0 give nan for a run without steps, where an integer one
  // would be undefined.
  const double steps = static_cast<double>(sums.ii);
  char number[kRealTextMax];
  for (std::int32_t k = first; k < last; ++k) {
    const auto element = static_cast<std::size_t>(k);
    bool first_column = true;
    for (const JoinColumn& column : kJoinColumns) {
      if (!first_column) text += ',';
      first_column = false;
      char* end = number;
      switch (column.value) {
        case JoinValue::element_number:
          end = format_int(number, k + 1);
          break;
        case JoinValue::time_mean:
          end = format_real(number,
                            sums.spatial[static_cast<std::size_t>(column.file)][element] / steps);
          break;
        case JoinValue::wet_count:
          end = format_int(number, sums.wet[element]);
          break;
      }
      text.append(number, end);
    }
    text += '\n';
  }
}

}  // namespace

void write_join_table(CheckedWriter& table, const Model_Data& DS, const RunSums& sums,
                      unsigned threads) {
  if (threads == 0) threads = available_cores();
  const std::int32_t count = DS.NumEle;
  // Rounds up so that a partial last block counts: 40000 elements give 3 blocks, the last holding
  // 7232 rows.
  const std::int32_t blocks = (count + kRowsPerBlock - 1) / kRowsPerBlock;
  // At least 1 even for an empty mesh, since this is also the loop's stride.
  const auto helpers = static_cast<std::int32_t>(
      std::min<std::int64_t>(threads, blocks) > 1 ? std::min<std::int64_t>(threads, blocks) : 1);
  std::vector<std::string> texts(static_cast<std::size_t>(helpers));
  // Elements are char because vector<bool> packs its flags into shared words, which threads could
  // not set independently.
  std::vector<char> short_of_memory(static_cast<std::size_t>(helpers), 0);
  for (std::int32_t block = 0; block < blocks; block += helpers) {
    // One round: up to `helpers` blocks formatted side by side, then written in order.
    const std::int32_t round = std::min(helpers, blocks - block);
    auto format_block = [&](std::int32_t i) {
      const std::int32_t first = (block + i) * kRowsPerBlock;
      try {
        texts[static_cast<std::size_t>(i)].clear();
        format_rows(texts[static_cast<std::size_t>(i)], first,
                    std::min(count, first + kRowsPerBlock), sums);
      } catch (const std::bad_alloc&) {
        // An exception leaving a thread's function would end the process, so the failure is
        // flagged here and thrown again by the calling thread after the join.
        short_of_memory[static_cast<std::size_t>(i)] = 1;
      }
    };
    {
      std::vector<std::jthread> workers;
      std::int32_t started = 1;
      try {
        for (; started < round; ++started)
          workers.emplace_back(format_block, started);
      } catch (const std::system_error&) {
        // Fewer threads: this one formats the rest.
      }
      format_block(0);
      // If a round of 4 fails to start its second worker, started is 2 and this thread formats
      // blocks 2 and 3 after block 0.
      for (std::int32_t i = started; i < round; ++i)
        format_block(i);
    }  // the workers are joined here
    for (std::int32_t i = 0; i < round; ++i) {
      if (short_of_memory[static_cast<std::size_t>(i)] != 0) throw std::bad_alloc();
      table.put(texts[static_cast<std::size_t>(i)]);
    }
  }
}

}  // namespace basinpost
