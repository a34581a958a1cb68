// The text reader over memory and over a file read in chunks of 1 to 16 bytes, driven by the
// same sequence of reads, against a plain reference reading of the same bytes. The first input
// byte chooses the chunk size, the second seeds the sequence of reads and the longest number
// (32 to 95 characters); the rest is the text.

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "textio/text_reader.hpp"

using namespace basinpost;
using namespace basinpost_fuzz;

namespace {

// Moves two or three cursors over the same text in lockstep: a TextReader in memory, one on a
// descriptor if memory_file supplies it, and a RefCursor as the oracle. A small generator picks
// one operation per turn, whose results are compared at once. After every turn the cursors must
// show the same next byte, so a reader that consumes too much or too little fails at that turn.
// ref_peek gives the oracle's byte as 0 to 255, or -1 at the end.
int ref_peek(const RefCursor& ref) {
  return ref.pos < ref.end ? static_cast<unsigned char>(*ref.pos) : -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t chunk = 1 + data[0] % 16;
  std::uint32_t seed = data[1] * 2654435761u + 1;
  const std::size_t limit = 32 + data[1] % 64;
  const Bytes text = exact(data + 2, size - 2);

  TextReader memory(text, limit);
  TextReader file;
  bool chunked = false;
  if (const int fd = memory_file(text); fd >= 0) {
    file = TextReader(fd, chunk, limit);
    chunked = true;
  }
  RefCursor ref(text, limit);

  // Even an empty text gets 32 turns, so operations at the end of the text are tried too.
  const std::size_t operations = 2 * text.size() + 32;
  for (std::size_t op = 0; op < operations; ++op) {
    seed = seed * 1103515245u + 12345u;
    // The low bits of a power-of-two generator repeat quickly, so the choice comes from bit 16
    // upwards.
    const unsigned choice = (seed >> 16) % 8;
    switch (choice) {
      case 0:
      case 1: {
        // Equal starting values keep the comparison valid after a failed read: outputs left alone
        // must all still be 1.5.
        double a = 1.5, b = 1.5, r = 1.5;
        const Scan sa = memory.read_real(a);
        const Scan sr = ref.read_real(r);
        FUZZ_CHECK(sa == sr);
        FUZZ_CHECK(same_double(a, r));
        if (chunked) {
          FUZZ_CHECK(file.read_real(b) == sa);
          FUZZ_CHECK(same_double(b, a));
        }
        break;
      }
      case 2: {
        const std::size_t count = 1 + (seed >> 8) % 9;
        std::vector<double> a(count, 2.5), b(count, 2.5);
        // Starting at read_error while lr starts at ok means a full batch passes only if
        // read_reals stores ok.
        Scan la = Scan::read_error, lb = Scan::read_error;
        const std::size_t na = memory.read_reals(a.data(), count, la);
        std::size_t nr = 0;
        Scan lr = Scan::ok;
        for (; nr < count; ++nr) {
          double r = 0.0;
          lr = ref.read_real(r);
          // Leaving before the increment keeps nr at the count of good values: if the third read
          // fails, nr is 2.
          if (lr != Scan::ok) break;
          FUZZ_CHECK(nr < na && same_double(a[nr], r));
        }
        FUZZ_CHECK(na == nr);
        FUZZ_CHECK(la == lr);
        if (chunked) {
          const std::size_t nb = file.read_reals(b.data(), count, lb);
          FUZZ_CHECK(nb == na && lb == la);
          for (std::size_t i = 0; i < na; ++i)
            FUZZ_CHECK(same_double(a[i], b[i]));
        }
        break;
      }
      case 3: {
        std::int32_t a = 7, b = 7, r = 7;
        const Scan sa = memory.read_int(a);
        FUZZ_CHECK(sa == ref.read_int(r));
        FUZZ_CHECK(a == r);
        if (chunked) {
          FUZZ_CHECK(file.read_int(b) == sa);
          FUZZ_CHECK(b == a);
        }
        break;
      }
      case 4:
        FUZZ_CHECK(memory.skip_line());
        if (chunked) FUZZ_CHECK(file.skip_line());
        ref.skip_line();
        break;
      case 5: {
        const bool more = memory.skip_space();
        ref.skip_space();
        FUZZ_CHECK(more == (ref.pos < ref.end));
        if (chunked) FUZZ_CHECK(file.skip_space() == more);
        break;
      }
      case 6: {
        const std::size_t limit = 1 + (seed >> 8) % 24;
        const std::string a = memory.excerpt(limit);
        // One byte can take four characters when escaped, as in \x00, so a limit of 24 allows 96.
        FUZZ_CHECK(a.size() <= 4 * limit);
        if (chunked) FUZZ_CHECK(file.excerpt(limit) == a);
        for (char c : a)
          FUZZ_CHECK(c >= 0x20 && c < 0x7f);
        break;
      }
      case 7:
        // At the end of the text no cursor moves.
        if (memory.peek() >= 0) {
          memory.advance();
          if (chunked) {
            FUZZ_CHECK(file.peek() >= 0);
            file.advance();
          }
          ++ref.pos;
        }
        break;
    }
    FUZZ_CHECK(memory.peek() == ref_peek(ref));
    if (chunked) FUZZ_CHECK(file.peek() == ref_peek(ref));
    FUZZ_CHECK(memory.error_number() == 0);
    if (chunked) FUZZ_CHECK(file.error_number() == 0);
  }
  return 0;
}
