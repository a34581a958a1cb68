#include "textio/chunk_tokens.hpp"

#include "textio/number_scanner.hpp"

namespace basinpost {

namespace {

// Characters before the end of the text from which on a token is scanned the general way: the
// fast path reads up to kModelRealReach characters past a sign.
constexpr std::ptrdiff_t kFastReach = detail::kModelRealReach + 8;

// A token that is not of the model's form, the general way, kept out of the hot loop: stores its
// value and returns its end when it is a plain number, else notes it as odd and returns nullptr.
[[gnu::noinline]] const char* scan_other_token(const char* p, const char* end, std::ptrdiff_t limit,
                                               double& value, OddToken odd, ChunkTokens& out) {
  const char* stop = scan_real(p, end, value);
  if (stop != nullptr && stop - p <= limit && (stop == end || is_space(*stop))) return stop;
  out.odd.push_back(odd);
  return nullptr;
}

template <bool kMarkLines>
void scan_tokens(const char* const text, const char* const end, std::int64_t offset,
                 std::ptrdiff_t limit, ChunkTokens& out) {
  const char* p = text;
  const char* const fast_end = end - text > kFastReach ? end - kFastReach : text;
  double* const values = out.values.get();
  std::uint8_t* const marks = kMarkLines ? out.marks.get() : nullptr;
  std::size_t n = 0;
  std::int64_t lines = 0;
  bool line = false;  // a line feed since the last token
  while (true) {
    // White space.
    while (p < end && is_space(*p)) {
      if constexpr (kMarkLines) {
        if (*p == '\n') {
          ++lines;
          line = true;
        }
      }
      ++p;
    }
    if (p == end) break;

    // The hot loop: numbers of the model's form, each followed by one white space character.
    bool at_other_token = true;
    while (p < fast_end) {
      const bool negative = *p == '-';
      const char* stop = detail::scan_model_real_at(p + (negative ? 1 : 0), negative, values[n]);
      if (stop == nullptr) break;
      if constexpr (kMarkLines) {
        marks[n] = line ? kLineBefore : 0;
        line = *stop == '\n';
        lines += line ? 1 : 0;
      }
      ++n;
      p = stop + 1;
      if (is_space(*p)) {
        at_other_token = false;  // more white space first
        break;
      }
    }
    if (!at_other_token || p >= end) continue;
    if (p >= fast_end && is_space(*p)) continue;

    // Any other token the general way.
    const char* stop =
        scan_other_token(p, end, limit, values[n], OddToken{n, offset + (p - text), lines}, out);
    if (stop == nullptr) {
      if constexpr (!kMarkLines) {
        break;  // nothing after it can be read as it stands
      } else {
        marks[n] = static_cast<std::uint8_t>(kNotPlain | (line ? kLineBefore : 0));
        line = false;
        ++n;
        while (p < end && !is_space(*p))
          ++p;
        continue;
      }
    }
    if constexpr (kMarkLines) {
      marks[n] = line ? kLineBefore : 0;
      line = false;
    }
    ++n;
    p = stop;
  }
  out.count = n;
  out.lines = lines;
  out.line_at_end = line;
}

}  // namespace

void make_token_room(ChunkTokens& tokens, std::size_t size, bool mark_lines) {
  const std::size_t needed = size / 2 + 1;
  if (tokens.room < needed) {
    tokens.values = std::make_unique_for_overwrite<double[]>(needed);
    tokens.marks = mark_lines ? std::make_unique_for_overwrite<std::uint8_t[]>(needed) : nullptr;
    tokens.room = needed;
  } else if (mark_lines && tokens.marks == nullptr) {
    tokens.marks = std::make_unique_for_overwrite<std::uint8_t[]>(tokens.room);
  }
}

void scan_chunk_tokens(const char* text, std::size_t size, std::int64_t offset, bool mark_lines,
                       std::size_t number_limit, ChunkTokens& out) {
  out.offset = offset;
  out.odd.clear();
  const auto limit = static_cast<std::ptrdiff_t>(number_limit);
  if (mark_lines) {
    scan_tokens<true>(text, text + size, offset, limit, out);
  } else {
    scan_tokens<false>(text, text + size, offset, limit, out);
  }
}

}  // namespace basinpost
