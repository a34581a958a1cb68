#include "report/netcdf/chunk_deflate.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace basinpost::report {

namespace {

constexpr std::size_t kStoredBlock = 65535;  // the most bytes of one stored block
constexpr int kLiterals = 257;               // the byte values and the end of the block
constexpr int kEndOfBlock = 256;
constexpr int kMaxCodeLength = 15;
constexpr int kMaxLengthCodeLength = 7;
// The order in which the code lengths of the code length alphabet are written.
constexpr std::array<int, 19> kLengthCodeOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                  11, 4,  12, 3, 13, 2, 14, 1, 15};

// Bits into a byte buffer, least significant first, as deflate packs them. The buffer must have
// room for everything written (deflate_bound).
class BitWriter {
 public:
  explicit BitWriter(unsigned char* out) : out_(out) {}
  // `length` (at most 32) bits of `bits`.
  void put(std::uint32_t bits, int length) {
    acc_ |= static_cast<std::uint64_t>(bits) << count_;
    count_ += length;
    if (count_ >= 32) {
      const auto word = static_cast<std::uint32_t>(acc_);
      std::memcpy(out_, &word, 4);  // little-endian machines only, as HDF5 and x86 are
      out_ += 4;
      acc_ >>= 32;
      count_ -= 32;
    }
  }
  // Pads with zero bits to a whole byte and writes out what is held.
  void align() {
    while (count_ > 0) {
      *out_++ = static_cast<unsigned char>(acc_);
      acc_ >>= 8;
      count_ = count_ > 8 ? count_ - 8 : 0;
    }
    acc_ = 0;
  }
  // Bytes after align().
  void bytes(const unsigned char* data, std::size_t size) {
    std::memcpy(out_, data, size);
    out_ += size;
  }
  unsigned char* end() const { return out_; }

 private:
  unsigned char* out_;
  std::uint64_t acc_ = 0;
  int count_ = 0;
};

std::uint32_t reversed(std::uint32_t code, int length) {
  std::uint32_t r = 0;
  for (int i = 0; i < length; ++i) {
    r = (r << 1) | (code & 1);
    code >>= 1;
  }
  return r;
}

// Huffman code lengths for the `n` symbols of `counts`, none longer than `limit`: a code in which
// every symbol that occurs has a length and the lengths fill the code space exactly (a lone
// symbol gets a partner of length 1, since an inflater refuses an incomplete code). Counts are
// halved until the longest code fits the limit.
void code_lengths(const std::uint32_t* counts, int n, int limit, std::uint8_t* lengths) {
  std::array<std::uint32_t, 288> weight{};
  std::copy(counts, counts + n, weight.begin());
  while (true) {
    std::array<int, 288> leaves{};
    int used = 0;
    for (int s = 0; s < n; ++s) {
      lengths[s] = 0;
      if (weight[static_cast<std::size_t>(s)] > 0) leaves[static_cast<std::size_t>(used++)] = s;
    }
    if (used == 0) return;
    if (used == 1) {
      lengths[leaves[0]] = 1;
      lengths[leaves[0] == 0 ? 1 : 0] = 1;
      return;
    }
    std::sort(leaves.begin(), leaves.begin() + used, [&weight](int a, int b) {
      return weight[static_cast<std::size_t>(a)] < weight[static_cast<std::size_t>(b)];
    });
    // Two queues: the leaves by weight, and the merged nodes, made in order of weight. Nodes
    // 0 to used-1 are the leaves (in sorted order), the others merged ones.
    std::array<std::uint64_t, 576> node_weight{};
    std::array<int, 576> parent{};
    for (int i = 0; i < used; ++i)
      node_weight[static_cast<std::size_t>(i)] =
          weight[static_cast<std::size_t>(leaves[static_cast<std::size_t>(i)])];
    int next_leaf = 0, next_merged = used, made = used;
    auto take = [&]() {
      if (next_leaf < used &&
          (next_merged >= made || node_weight[static_cast<std::size_t>(next_leaf)] <=
                                      node_weight[static_cast<std::size_t>(next_merged)])) {
        return next_leaf++;
      }
      return next_merged++;
    };
    while (made < 2 * used - 1) {
      const int a = take();
      const int b = take();
      node_weight[static_cast<std::size_t>(made)] =
          node_weight[static_cast<std::size_t>(a)] + node_weight[static_cast<std::size_t>(b)];
      parent[static_cast<std::size_t>(a)] = made;
      parent[static_cast<std::size_t>(b)] = made;
      ++made;
    }
    std::array<int, 576> depth{};
    depth[static_cast<std::size_t>(made - 1)] = 0;
    for (int i = made - 2; i >= 0; --i)
      depth[static_cast<std::size_t>(i)] =
          depth[static_cast<std::size_t>(parent[static_cast<std::size_t>(i)])] + 1;
    int longest = 0;
    for (int i = 0; i < used; ++i)
      longest = std::max(longest, depth[static_cast<std::size_t>(i)]);
    if (longest <= limit) {
      for (int i = 0; i < used; ++i)
        lengths[leaves[static_cast<std::size_t>(i)]] =
            static_cast<std::uint8_t>(depth[static_cast<std::size_t>(i)]);
      return;
    }
    for (int s = 0; s < n; ++s) {
      std::uint32_t& w = weight[static_cast<std::size_t>(s)];
      if (w > 0) w = (w >> 1) + 1;
    }
  }
}

// The canonical codes of `lengths`, bit-reversed for writing least significant bit first.
void canonical_codes(const std::uint8_t* lengths, int n, std::uint32_t* codes) {
  std::array<int, kMaxCodeLength + 1> per_length{};
  for (int s = 0; s < n; ++s)
    ++per_length[lengths[s]];
  per_length[0] = 0;
  std::array<std::uint32_t, kMaxCodeLength + 1> next{};
  std::uint32_t code = 0;
  for (int length = 1; length <= kMaxCodeLength; ++length) {
    code = (code + static_cast<std::uint32_t>(per_length[static_cast<std::size_t>(length - 1)]))
           << 1;
    next[static_cast<std::size_t>(length)] = code;
  }
  for (int s = 0; s < n; ++s) {
    const int length = lengths[s];
    codes[s] = length == 0 ? 0 : reversed(next[static_cast<std::size_t>(length)]++, length);
  }
}

// ---- The three kinds of block ---------------------------------------------------------------

// A plane of one byte value: the byte, then copies of length 258 at distance 1, then the rest as
// bytes, under the fixed Huffman codes.
void put_run(BitWriter& w, unsigned char byte, std::size_t count) {
  auto put_literal = [&w](unsigned char b) {
    if (b < 144) {
      w.put(reversed(0x30u + b, 8), 8);
    } else {
      w.put(reversed(0x190u + (b - 144u), 9), 9);
    }
  };
  w.put(0, 1);  // not the last block
  w.put(1, 2);  // fixed Huffman codes
  put_literal(byte);
  std::size_t left = count - 1;
  const std::uint32_t copy = reversed(0xc5, 8);  // length code 285: 258 bytes
  for (; left >= 258; left -= 258) {
    w.put(copy, 8);
    w.put(0, 5);  // distance code 0: one byte back
  }
  for (; left > 0; --left)
    put_literal(byte);
  w.put(0, 7);  // end of block
}

void put_stored(BitWriter& w, const unsigned char* data, std::size_t count) {
  for (std::size_t at = 0; at < count; at += kStoredBlock) {
    const auto size = static_cast<std::uint32_t>(std::min(kStoredBlock, count - at));
    w.put(0, 1);  // not the last block
    w.put(0, 2);  // stored
    w.align();
    w.put(size | ((~size & 0xffffu) << 16), 32);
    w.bytes(data + at, size);
  }
}

struct DynamicCode {
  std::array<std::uint8_t, kLiterals> lengths{};
  std::array<std::uint32_t, kLiterals> codes{};
  std::array<std::uint8_t, 19> length_lengths{};
  std::array<std::uint32_t, 19> length_codes{};
  int length_count = 4;    // code length codes written (HCLEN + 4)
  std::uint64_t bits = 0;  // of the whole block
};

// The Huffman code of a plane's bytes (and the end of the block), and the block's size with it.
void plan_dynamic(const std::array<std::uint32_t, 256>& histogram, DynamicCode& d) {
  std::array<std::uint32_t, kLiterals> counts{};
  std::copy(histogram.begin(), histogram.end(), counts.begin());
  counts[kEndOfBlock] = 1;
  code_lengths(counts.data(), kLiterals, kMaxCodeLength, d.lengths.data());
  canonical_codes(d.lengths.data(), kLiterals, d.codes.data());
  // The code lengths are written one by one (and the one distance code's length, 0), under a
  // code of their own.
  std::array<std::uint32_t, 19> length_counts{};
  for (std::uint8_t length : d.lengths)
    ++length_counts[length];
  ++length_counts[0];
  code_lengths(length_counts.data(), 19, kMaxLengthCodeLength, d.length_lengths.data());
  canonical_codes(d.length_lengths.data(), 19, d.length_codes.data());
  d.length_count = 19;
  while (d.length_count > 4 &&
         d.length_lengths[static_cast<std::size_t>(
             kLengthCodeOrder[static_cast<std::size_t>(d.length_count - 1)])] == 0)
    --d.length_count;
  std::uint64_t bits = 3 + 5 + 5 + 4 + 3 * static_cast<std::uint64_t>(d.length_count);
  for (std::uint8_t length : d.lengths)
    bits += d.length_lengths[length];
  bits += d.length_lengths[0];
  for (int b = 0; b < 256; ++b)
    bits += static_cast<std::uint64_t>(histogram[static_cast<std::size_t>(b)]) *
            d.lengths[static_cast<std::size_t>(b)];
  bits += d.lengths[kEndOfBlock];
  d.bits = bits;
}

void put_dynamic(BitWriter& w, const DynamicCode& d, const unsigned char* data, std::size_t count) {
  w.put(0, 1);  // not the last block
  w.put(2, 2);  // dynamic Huffman codes
  w.put(0, 5);  // 257 literal and length codes: the bytes and the end of the block
  w.put(0, 5);  // one distance code, of length 0: no copies
  w.put(static_cast<std::uint32_t>(d.length_count - 4), 4);
  for (int i = 0; i < d.length_count; ++i)
    w.put(d.length_lengths[static_cast<std::size_t>(kLengthCodeOrder[static_cast<std::size_t>(i)])],
          3);
  for (std::uint8_t length : d.lengths)
    w.put(d.length_codes[length], d.length_lengths[length]);
  w.put(d.length_codes[0], d.length_lengths[0]);
  for (std::size_t i = 0; i < count; ++i)
    w.put(d.codes[data[i]], d.lengths[data[i]]);
  w.put(d.codes[kEndOfBlock], d.lengths[kEndOfBlock]);
}

std::array<std::uint32_t, 256> histogram_of(const unsigned char* data, std::size_t count) {
  // Four tables, so that runs of one byte do not wait on their own counter.
  std::array<std::array<std::uint32_t, 256>, 4> h{};
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    ++h[0][data[i]];
    ++h[1][data[i + 1]];
    ++h[2][data[i + 2]];
    ++h[3][data[i + 3]];
  }
  for (; i < count; ++i)
    ++h[0][data[i]];
  for (std::size_t b = 0; b < 256; ++b)
    h[0][b] += h[1][b] + h[2][b] + h[3][b];
  return h[0];
}

// Whether every byte of `data` is its first.
bool constant(const unsigned char* data, std::size_t count) {
  std::uint64_t word = 0x0101010101010101ull * data[0];
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    std::uint64_t v = 0;
    std::memcpy(&v, data + i, 8);
    if (v != word) return false;
  }
  for (; i < count; ++i) {
    if (data[i] != data[0]) return false;
  }
  return true;
}

// The Adler-32 checksum of `count` bytes of the value `byte`: after n bytes c the sums are
// 1 + n c and n + c n (n + 1) / 2, modulo 65521.
uLong run_adler32(unsigned char byte, std::size_t count) {
  constexpr std::uint64_t kBase = 65521;
  const std::uint64_t n = count % kBase, c = byte;
  const std::uint64_t a = (1 + n * c) % kBase;
  // n (n + 1) / 2 modulo the base, from the count itself so that the halving is exact.
  const std::uint64_t m = count % (2 * kBase);
  const std::uint64_t triangle = (m * (m + 1) / 2) % kBase;
  const std::uint64_t b = (n + c * triangle) % kBase;
  return static_cast<uLong>((b << 16) | a);
}

}  // namespace

void shuffle_doubles(const double* values, std::size_t count, unsigned char* planes,
                     std::size_t stride) {
  std::size_t i = 0;
  // Eight values at a time: their 8 × 8 bytes transposed in three rounds of swaps (blocks of
  // four bytes, of two, of one), so that word b holds byte b of every value.
  for (; i + 8 <= count; i += 8) {
    std::uint64_t r[8];
    std::memcpy(r, values + i, sizeof r);
    for (int j = 0; j < 4; ++j) {
      const std::uint64_t t = ((r[j] >> 32) ^ r[j + 4]) & 0x00000000ffffffffull;
      r[j] ^= t << 32;
      r[j + 4] ^= t;
    }
    for (int j : {0, 1, 4, 5}) {
      const std::uint64_t t = ((r[j] >> 16) ^ r[j + 2]) & 0x0000ffff0000ffffull;
      r[j] ^= t << 16;
      r[j + 2] ^= t;
    }
    for (int j : {0, 2, 4, 6}) {
      const std::uint64_t t = ((r[j] >> 8) ^ r[j + 1]) & 0x00ff00ff00ff00ffull;
      r[j] ^= t << 8;
      r[j + 1] ^= t;
    }
    for (std::size_t b = 0; b < 8; ++b)
      std::memcpy(planes + b * stride + i, &r[b], 8);
  }
  for (; i < count; ++i) {
    std::uint64_t v = 0;
    std::memcpy(&v, values + i, 8);
    for (std::size_t b = 0; b < 8; ++b)
      planes[b * stride + i] = static_cast<unsigned char>(v >> (8 * b));
  }
}

std::size_t deflate_bound(std::size_t count) {
  const std::size_t stored = count + 5 * (count / kStoredBlock + 1) + 1;
  return 2 + 8 * (stored + 64) + 8;
}

std::size_t deflate_planes(const unsigned char* planes, std::size_t count,
                           std::vector<unsigned char>& out) {
  if (out.size() < deflate_bound(count)) out.resize(deflate_bound(count));
  out[0] = 0x78;  // deflate with a 32 KB window
  out[1] = 0x01;  // the fastest level; 0x7801 is a multiple of 31
  BitWriter w(out.data() + 2);
  uLong check = adler32(0L, Z_NULL, 0);
  if (count > 0) {
    for (std::size_t p = 0; p < 8; ++p) {
      const unsigned char* plane = planes + p * count;
      if (constant(plane, count)) {
        put_run(w, plane[0], count);
        check = adler32_combine(check, run_adler32(plane[0], count), static_cast<z_off_t>(count));
        continue;
      }
      check =
          adler32_combine(check, adler32(adler32(0L, Z_NULL, 0), plane, static_cast<uInt>(count)),
                          static_cast<z_off_t>(count));
      const std::array<std::uint32_t, 256> histogram = histogram_of(plane, count);
      DynamicCode code;
      plan_dynamic(histogram, code);
      const std::uint64_t stored_bits = 8 * (count + 5 * (count / kStoredBlock + 1));
      if (code.bits < stored_bits) {
        put_dynamic(w, code, plane, count);
      } else {
        put_stored(w, plane, count);
      }
    }
  }
  w.put(1, 1);  // the last block: empty, under the fixed codes
  w.put(1, 2);
  w.put(0, 7);
  w.align();
  unsigned char* end = w.end();
  for (int shift = 24; shift >= 0; shift -= 8)
    *end++ = static_cast<unsigned char>(check >> shift);
  return static_cast<std::size_t>(end - out.data());
}

}  // namespace basinpost::report
