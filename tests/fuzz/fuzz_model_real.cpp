// The scanner's fast path for the model's own number form (digits, a point, six decimals, white
// space) against strtod, on numbers built on both sides of each of its boundaries: the number of
// digits before the point (0 to 10), the number of decimals (5 to 8), what follows them (white
// space, a digit, an exponent, a glued word, a point, the end of the buffer), signs and leading
// zeros, and the room left in the buffer. Each input builds several numbers, each scanned from
// an exact-size buffer that ends right after it or a few characters later, and once more in a
// chunk of numbers; the scan must stop where "%lf" stops and give strtod's double.

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "textio/chunk_tokens.hpp"
#include "textio/number_scanner.hpp"

using namespace basinpost;
using namespace basinpost_fuzz;

namespace {

// Reads the next byte of the input, 0 after its end.
struct Bytes8 {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  std::uint8_t next() { return at < size ? data[at++] : 0; }
  bool done() const { return at >= size; }
};

std::string build_number(Bytes8& in) {
  const std::uint8_t shape = in.next();
  const std::uint8_t counts = in.next();
  std::string text;
  switch (shape % 4) {
    case 1:
      text += '-';
      break;
    case 2:
      text += '+';
      break;
    default:
      break;
  }
  const int whole = counts % 11;
  const int decimals = 5 + (counts / 11) % 4;
  for (int i = 0; i < whole; ++i)
    text += static_cast<char>('0' + in.next() % 10);
  if ((shape & 4) == 0) text += '.';
  for (int i = 0; i < decimals; ++i)
    text += static_cast<char>('0' + in.next() % 10);
  static const char* const kAfter[] = {" ",  "\t", "\n", "\r\n", "e5 ", "E-3\t", "x ",
                                       ". ", "7 ", "",   "\v",   "e",   "(",     "0 "};
  text += kAfter[(shape >> 3) % 14];
  return text;
}

void check_scan(const Bytes& bytes, std::size_t at) {
  const char* p = bytes.data() + at;
  const char* end = bytes.data() + bytes.size();
  double value = -1.5;
  const char* stop = scan_real(p, end, value);
  const std::size_t length = ref_real_length(p, end);
  if (length == 0) {
    FUZZ_CHECK(stop == nullptr);
    FUZZ_CHECK(value == -1.5);
    return;
  }
  FUZZ_CHECK(stop == p + length);
  FUZZ_CHECK(same_double(value, ref_real_value(p, length)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes8 in{data, size};
  std::string all;
  while (!in.done() && all.size() < 4096) {
    const std::string number = build_number(in);
    const std::size_t padding = in.next() % 24;
    // Alone, in a buffer that ends after it or a few characters later.
    Bytes alone(number.begin(), number.end());
    alone.insert(alone.end(), padding, ' ');
    alone = Bytes(alone.begin(), alone.end());
    check_scan(alone, 0);
    all += number;
    if (all.empty() || !is_space(all.back())) all += ' ';
  }

  // The same numbers as one chunk of tokens: every plain number's value, in order, and the first
  // other token noted where it stands.
  const Bytes text(all.begin(), all.end());
  ChunkTokens tokens;
  make_token_room(tokens, text.size(), false);
  scan_chunk_tokens(text.data(), text.size(), 0, false, 4096, tokens);
  RefCursor ref(text);
  for (std::size_t i = 0; i < tokens.count; ++i) {
    double expected = 0.0;
    FUZZ_CHECK(ref.read_real(expected) == Scan::ok);
    FUZZ_CHECK(same_double(tokens.values[i], expected));
    FUZZ_CHECK(ref.pos == ref.end || ref_space(*ref.pos));
  }
  ref.skip_space();
  if (tokens.odd.empty()) {
    FUZZ_CHECK(ref.pos == ref.end);
  } else {
    FUZZ_CHECK(tokens.odd.front().index == tokens.count);
    FUZZ_CHECK(tokens.odd.front().offset == ref.pos - text.data());
    // The token there is not a plain number: no number, or one glued to more text.
    const std::size_t length = ref_real_length(ref.pos, ref.end);
    FUZZ_CHECK(length == 0 || (ref.pos + length < ref.end && !ref_space(ref.pos[length])));
  }
  return 0;
}
