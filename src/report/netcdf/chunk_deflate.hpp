#pragma once

// The compression of one chunk of a series as HDF5's shuffle and deflate filters store it, so
// that chunks can be compressed by many threads and handed to HDF5 ready-made: the chunk's
// doubles are shuffled into eight byte planes (the first byte of every value, then the second,
// ...), and the planes are deflated into one zlib stream.
//
// The series' values are multiples of 2^-20 (six_decimal_grid), so some planes are constant (all
// zero), some hold little information (the exponents) and some are all but random (the last
// digits): each plane gets the deflate block that suits it, a run of one byte, its bytes under a
// Huffman code of their own, or its bytes stored as they are. Any zlib inflater reads the stream.

#include <cstddef>
#include <vector>

namespace basinpost::report {

// The eight byte planes of `count` doubles, least significant byte first, into `planes`: byte b of
// value i goes to planes[b × stride + i], as HDF5's shuffle filter lays out a chunk of `stride`
// values (`count` at most `stride`; a chunk's row goes to its place with `planes` offset).
void shuffle_doubles(const double* values, std::size_t count, unsigned char* planes,
                     std::size_t stride);

// The most bytes that deflate_planes writes for planes of `count` bytes each.
std::size_t deflate_bound(std::size_t count);

// Compresses the eight planes of `count` bytes each, one after another in `planes`, into one zlib
// stream (header, deflate blocks, Adler-32) at the start of `out`, which is made at least
// deflate_bound(count) long (and never shortened, so that it can be used again); returns the
// stream's length.
std::size_t deflate_planes(const unsigned char* planes, std::size_t count,
                           std::vector<unsigned char>& out);

}  // namespace basinpost::report
