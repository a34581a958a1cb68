// The step source with chunks of a few bytes, so that their boundaries fall inside records,
// remarks, CR LF pairs and long tokens: for each layout of the same values, the steps, the
// means, the river values, the per-element sums and the messages must be the same with one
// thread and with three.

#include "steps/step_source.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "textio/chunk_tokens.hpp"

namespace basinpost {
namespace {

// With these sizes an element file's record is a time value and three values, and a river file's
// record is two values with no time.
constexpr int kElements = 3;
constexpr int kSegments = 2;

// What a walk over the steps saw.
struct Walk {
  std::vector<std::array<double, kElementFiles>> means;
  std::vector<std::vector<double>> river1;
  std::vector<double> spatial0;
  std::vector<std::int64_t> wet;
  StepFetch last = StepFetch::step;
  std::string message;
};

// Writes the twelve files into a fresh directory and walks their steps.
Walk walk(const std::array<std::string, kModelOutputFiles>& texts, unsigned threads,
          std::size_t chunk) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() /
      ("basinpost-source-" + std::to_string(::getpid()) + "-" + std::to_string(threads));
  std::filesystem::create_directories(dir);
  Model_Data DS;
  DS.NumEle = kElements;
  DS.NumRiv = kSegments;
  double totalarea = 0.0;
  for (int k = 0; k < kElements; ++k) {
    element_type e;
    e.area = k == 1 ? -1.0 : 2.0 + k;  // 2, -1, 4
    e.zmax = 1.0 + k;
    DS.Ele.push_back(e);
    totalarea = totalarea + e.area;
  }
  const ElementTables tables = build_element_tables(DS);
  RunSums sums;
  alloc_step_buffers(DS, sums);
  alloc_spatial(DS, sums);
  reset_run_sums(sums);
  std::array<ModelOutputFile, kModelOutputFiles> files;
  for (int i = 0; i < kModelOutputFiles; ++i) {
    ModelOutputFile& f = files[static_cast<std::size_t>(i)];
    std::string leaf = "f";
    leaf += std::to_string(i);
    f.name = (dir / leaf).string();
    // Binary mode keeps the CR LF pairs as given. The unnamed stream closes at the end of this
    // statement, so the text is written out before the file is opened below.
    std::ofstream(f.name, std::ios::binary) << texts[static_cast<std::size_t>(i)];
    EXPECT_TRUE(open_model_output_file(f).ok());
  }
  ReadingPlan plan;
  plan.threads = threads;
  plan.chunk = chunk;
  plan.number_limit = 32;
  Walk seen;
  {
    // The enclosing block destroys the source before the sums are read and the directory is
    // removed.
    StepSource source(std::move(files), DS, tables, totalarea, sums, plan);
    // Steps are 1-based. The bound stops a walk whose source does not end; last then stays
    // StepFetch::step and the callers' checks fail.
    for (std::int64_t step = 1; step < 100; ++step) {
      StepView view;
      seen.last = source.fetch(step, view, seen.message);
      if (seen.last != StepFetch::step) break;
      // The view's values are copied before release() gives the step back. count_step() runs once
      // for each step fetched and not for the fetch that ends the walk.
      seen.means.push_back(view.mean);
      seen.river1.emplace_back(view.river[0], view.river[0] + kSegments);
      source.release();
      count_step(sums);
    }
    source.finish();
  }
  seen.spatial0 = sums.spatial[0];
  seen.wet.assign(sums.wet.begin(), sums.wet.begin() + kElements);
  std::filesystem::remove_all(dir);
  return seen;
}

// Three steps of the same values in every layout; `layout` writes one file's records.
using Layout = std::string (*)(int file, const std::vector<std::vector<std::string>>& records);

std::vector<std::vector<std::string>> records_of(int file) {
  std::vector<std::vector<std::string>> records;
  for (int s = 0; s < 3; ++s) {
    std::vector<std::string> record;
    if (file < kElementFiles) record.push_back(std::to_string(1440 * s) + ".000000");
    const int count = file < kElementFiles ? kElements : kSegments;
    for (int k = 0; k < count; ++k) {
      char text[32];
      // The values are multiples of 0.25, exact both as doubles and with six decimals, so results
      // can be compared for equality. File 0 at step index 2 starts with 1.25 - 1.5 = -0.25; the
      // lowest value in the other files is 2.5 - 1.5 = 1.
      std::snprintf(text, sizeof text, "%.6f", (file + 1) * 1.25 + k * 0.5 - s * 0.75);
      record.push_back(text);
    }
    records.push_back(record);
  }
  return records;
}

std::array<std::string, kModelOutputFiles> texts_in(Layout layout) {
  std::array<std::string, kModelOutputFiles> texts;
  for (int i = 0; i < kModelOutputFiles; ++i)
    texts[static_cast<std::size_t>(i)] = layout(i, records_of(i));
  return texts;
}

std::string joined(const std::vector<std::string>& record, const std::string& gap) {
  std::string text;
  for (const std::string& value : record) {
    if (!text.empty()) text += gap;
    text += value;
  }
  return text;
}

TEST(StepSource, LayoutsReadTheSameAtEveryChunkSize) {
  const std::vector<std::pair<const char*, Layout>> layouts = {
      {"one record per line",
       [](int, const std::vector<std::vector<std::string>>& r) {
         std::string t;
         for (const auto& record : r)
           t += joined(record, "\t") + "\n";
         return t;
       }},
      {"one value per line, CR LF, blank lines",
       [](int, const std::vector<std::vector<std::string>>& r) {
         // Line ends here separate single values, so a record has to be found by counting values
         // and not by lines.
         std::string t;
         for (const auto& record : r)
           t += joined(record, "\r\n") + "\r\n\r\n";
         return t;
       }},
      {"groundwater remarks of numbers and words, other forms of the same numbers",
       [](int file, const std::vector<std::vector<std::string>>& r) {
         std::string t;
         for (const auto& record : r) {
           // After the fourth groundwater number the rest of the line is a remark, so 9.000000 and
           // 1e9 must not count as values. The 41-character word cannot fit in a chunk of 16, 17
           // or 23 bytes, and although it is longer than the number limit of 32 it must not fail
           // the walk.
           if (file == 0) {
             t += joined(record, "  ") + " 9.000000 x" + std::string(40, 'y') + " 1e9\n";
           } else {
             // The other files get no line break at all, so the count of values alone tells their
             // steps apart. A plus sign can go before each value because none in these files is
             // negative: 2.500000 becomes +2.500000e0.
             for (const std::string& v : record)
               t += "+" + v + "e0 \t";
           }
         }
         return t;
       }},
      {"a remark glued to the last groundwater value",
       [](int file, const std::vector<std::vector<std::string>>& r) {
         // At the first step the last value is written 2.250000remark, and its leading number must
         // still count as 2.25.
         std::string t;
         for (const auto& record : r)
           t += joined(record, " ") + (file == 0 ? "remark\n" : "\n");
         return t;
       }},
  };
  // The reference is read by one thread in chunks of 65536 bytes, larger than each of these files,
  // so no value is split there.
  const Walk expected = walk(texts_in(layouts[0].second), 1, 1 << 16);
  // Without these two checks, walks that read nothing would agree with an equally empty reference.
  ASSERT_EQ(expected.last, StepFetch::end);
  ASSERT_EQ(expected.means.size(), 3u);
  for (const auto& [what, layout] : layouts) {
    // A river record such as 8.750000, a tab, 9.250000 and a line end takes 18 bytes, so chunks of
    // 16 and 17 bytes cut through it at shifting places.
    for (std::size_t chunk : {16, 17, 23, 64}) {
      for (unsigned threads : {1u, 3u}) {
        SCOPED_TRACE(std::string(what) + ", chunk " + std::to_string(chunk) + ", threads " +
                     std::to_string(threads));
        const Walk seen = walk(texts_in(layout), threads, chunk);
        EXPECT_EQ(seen.last, StepFetch::end);
        EXPECT_EQ(seen.means, expected.means);
        EXPECT_EQ(seen.river1, expected.river1);
        EXPECT_EQ(seen.spatial0, expected.spatial0);
        EXPECT_EQ(seen.wet, expected.wet);
      }
    }
  }
}

// How the steps end, wherever the chunks fall: the step and the message are those of reading
// each file front to back.
TEST(StepSource, EndsAreNamedAtEveryChunkSize) {
  struct EndCase {
    const char* what;
    int file;
    std::string text;
    StepFetch last;
    std::string message;  // empty for none
    std::size_t steps;
  };
  const std::string record = "1.000000 2.000000 3.000000";
  const std::vector<EndCase> cases = {
      {"a word where step 3 of the groundwater begins", 0,
       "0 " + record + "\n1440 " + record + " remark\n\n  stop\n", StepFetch::incomplete,
       "warning: f0: line 4: found \"stop\" where step 3's time value belongs; the steps end "
       "there",
       2},
      {"a word inside a record", 3, "0 " + record + "\n1440 1.000000 n/a 3.000000\n",
       StepFetch::incomplete,
       "warning: f3: step 2 is incomplete (found \"n/a\" where a number belongs); the output "
       "covers the 1 complete steps before it",
       1},
      {"a river file cut short", 7, "1.500000 2.500000\n3.500000", StepFetch::incomplete,
       "warning: f7: step 2 is incomplete (the file ends); the output covers the 1 complete "
       "steps before it",
       1},
      {"a number longer than the limit", 9, "1.5 2.5\n1.5 2." + std::string(40, '5') + "\n",
       StepFetch::failed, "f9: step 2: a number longer than 32 characters", 1},
  };
  for (const auto& c : cases) {
    // The other eleven files keep three full steps, so the replaced text alone decides where the
    // walk ends.
    std::array<std::string, kModelOutputFiles> texts =
        texts_in([](int, const std::vector<std::vector<std::string>>& r) {
          std::string t;
          for (const auto& rec : r)
            t += joined(rec, " ") + "\n";
          return t;
        });
    texts[static_cast<std::size_t>(c.file)] = c.text;
    for (std::size_t chunk : {16, 19, 1 << 16}) {
      for (unsigned threads : {1u, 3u}) {
        SCOPED_TRACE(std::string(c.what) + ", chunk " + std::to_string(chunk) + ", threads " +
                     std::to_string(threads));
        const Walk seen = walk(texts, threads, chunk);
        EXPECT_EQ(seen.last, c.last);
        EXPECT_EQ(seen.means.size(), c.steps);
        const std::string prefix = std::filesystem::temp_directory_path().string() + "/";
        std::string message = seen.message;
        // The messages name the files by their paths here.
        for (std::size_t at = message.find(prefix); at != std::string::npos;
             at = message.find(prefix)) {
          // This is the slash after the walk's own directory name, so
          // /tmp/basinpost-source-12-3/f0 is cut down to f0.
          const std::size_t slash = message.find('/', at + prefix.size());
          message.erase(at, slash + 1 - at);
        }
        EXPECT_EQ(message, c.message);
      }
    }
  }
}

TEST(ChunkTokens, NotesWhatIsNotAPlainNumber) {
  struct TokenCase {
    std::string text;
    bool mark_lines;
    std::size_t count;
    std::vector<std::size_t> odd;  // the odd tokens' offsets
    std::int64_t lines;
    // In these cases it is true where lines are marked and a line end follows the last token.
    bool line_at_end;
  };
  const std::vector<TokenCase> cases = {
      {"1.250000\t-2.500000\n", false, 2, {}, 0, false},
      {"1.5 2.5x 3", false, 1, {4}, 0, false},  // stops at the glued word
      {"1.5 2.5x 3\n\n", true, 3, {4}, 2, true},
      {"\n\n 7 ", true, 1, {}, 2, false},
      {"nan(ab) inf 1e5 -0", false, 4, {}, 0, false},
      {"0." + std::string(40, '0') + " 1", false, 0, {0}, 0, false},  // longer than 32
      {"word 1\r\n", true, 2, {0}, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The copy has no terminating zero byte, so the scan has to keep to the size it is given.
    const std::vector<char> bytes(c.text.begin(), c.text.end());
    ChunkTokens tokens;
    make_token_room(tokens, bytes.size(), c.mark_lines);
    // The chunk is presented as beginning at offset 100. Odd tokens carry that base in their
    // offsets, and the loop below takes it off again.
    scan_chunk_tokens(bytes.data(), bytes.size(), 100, c.mark_lines, 32, tokens);
    EXPECT_EQ(tokens.count, c.count);
    std::vector<std::size_t> odd;
    for (const OddToken& t : tokens.odd)
      odd.push_back(static_cast<std::size_t>(t.offset - 100));
    EXPECT_EQ(odd, c.odd);
    EXPECT_EQ(tokens.lines, c.lines);
    EXPECT_EQ(tokens.line_at_end, c.line_at_end);
  }
}

}  // namespace
}  // namespace basinpost
