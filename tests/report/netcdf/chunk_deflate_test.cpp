// The compression of a chunk of a series: zlib's own inflater, which HDF5's deflate filter
// reads every chunk with, must give back the planes exactly, for planes of every kind the
// encoder tells apart (one byte throughout, a few values, skewed values whose Huffman code would
// be too long, values all but random) and of sizes around its block limits; and the planes must
// lie as HDF5's shuffle filter lays them out.

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "report/netcdf/chunk_deflate.hpp"

namespace {

using basinpost::report::deflate_bound;
using basinpost::report::deflate_planes;
using basinpost::report::shuffle_doubles;

// Compresses `planes` (8 × count bytes) and inflates the stream with zlib; empty on an error.
std::vector<unsigned char> round_trip(const std::vector<unsigned char>& planes,
                                      std::size_t* compressed = nullptr) {
  const std::size_t count = planes.size() / 8;
  std::vector<unsigned char> stream;
  const std::size_t size = deflate_planes(planes.data(), count, stream);
  EXPECT_LE(size, deflate_bound(count));
  if (compressed != nullptr) *compressed = size;
  std::vector<unsigned char> back(planes.size() + 1);
  uLongf length = back.size();
  const int result = uncompress(back.data(), &length, stream.data(), size);
  if (result != Z_OK) {
    ADD_FAILURE() << "zlib: " << result;
    return {};
  }
  back.resize(length);
  return back;
}

TEST(ChunkDeflate, ZlibGivesBackEveryKindOfPlane) {
  std::mt19937 draw(365);
  struct Case {
    std::string what;
    std::size_t count;
    // Byte i of plane p.
    std::function<unsigned char(std::size_t p, std::size_t i)> byte;
  };
  const std::vector<Case> cases = {
      {"one byte", 1, [](std::size_t p, std::size_t) { return static_cast<unsigned char>(p); }},
      {"zeros of one run's length", 258, [](std::size_t, std::size_t) { return 0; }},
      {"zeros a byte longer", 259, [](std::size_t, std::size_t) { return 0; }},
      {"runs of a high byte", 1000, [](std::size_t, std::size_t) { return 0xff; }},
      {"two values", 5000,
       [](std::size_t p, std::size_t i) { return static_cast<unsigned char>((i % 7 == 0) + p); }},
      {"random bytes in blocks of a stored block's size", 65535,
       [&draw](std::size_t, std::size_t) { return static_cast<unsigned char>(draw()); }},
      {"random bytes past it", 65537,
       [&draw](std::size_t, std::size_t) { return static_cast<unsigned char>(draw()); }},
      // Counts that halve from byte to byte: a Huffman code of them would be 30 bits long.
      {"skewed values", 1 << 16,
       [](std::size_t, std::size_t i) {
         unsigned char b = 0;
         for (std::size_t v = i + 1; (v & 1) == 0 && b < 40; v >>= 1)
           ++b;
         return b;
       }},
      {"a few values with some noise", 20000,
       [&draw](std::size_t p, std::size_t) {
         return static_cast<unsigned char>(p < 4 ? 0 : 0x40 + draw() % (p * 3));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<unsigned char> planes(8 * c.count);
    for (std::size_t p = 0; p < 8; ++p) {
      for (std::size_t i = 0; i < c.count; ++i)
        planes[p * c.count + i] = c.byte(p, i);
    }
    EXPECT_TRUE(round_trip(planes) == planes);
  }
}

TEST(ChunkDeflate, ShuffledSeriesCompressAndComeBack) {
  // Values on the six-decimal grid, as the series hold them: a slowly varying store.
  const std::size_t count = 64 * 1024;
  std::vector<double> values(count);
  std::mt19937 draw(2004);
  for (std::size_t i = 0; i < count; ++i)
    values[i] = std::ldexp(std::round(std::ldexp(2.0 + 0.001 * (draw() % 1000), 20)), -20);
  std::vector<unsigned char> planes(8 * count);
  // In rows of 13 values (eight at a time and the rest one by one), as chunks are filled.
  for (std::size_t i = 0; i < count; i += 13)
    shuffle_doubles(values.data() + i, std::min<std::size_t>(13, count - i), planes.data() + i,
                    count);
  // Byte b of value i stands at b × count + i.
  for (std::size_t i = 0; i < 40; ++i) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &values[i], 8);
    for (std::size_t b = 0; b < 8; ++b)
      ASSERT_EQ(planes[b * count + i], static_cast<unsigned char>(bits >> (8 * b)))
          << "value " << i << ", byte " << b;
  }
  std::size_t compressed = 0;
  EXPECT_TRUE(round_trip(planes, &compressed) == planes);
  // Three planes of zeros and constant exponents leave little: well under half.
  EXPECT_LT(compressed, planes.size() / 2);
  // A buffer that is used again gives the same stream.
  std::vector<unsigned char> stream(deflate_bound(count) + 100, 0xaa), fresh;
  const std::size_t again = deflate_planes(planes.data(), count, stream);
  ASSERT_EQ(again, deflate_planes(planes.data(), count, fresh));
  EXPECT_EQ(std::memcmp(stream.data(), fresh.data(), again), 0);
}

}  // namespace
