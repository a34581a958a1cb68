#include "report/plots/png_image.hpp"

#include <algorithm>
#include <cstddef>
#include <iterator>

namespace basinpost::report {

namespace {

// ---- Deflate ------------------------------------------------------------------------------

constexpr std::size_t kWindow = 32768;  // the farthest a match may reach back
constexpr std::size_t kMinMatch = 3;
constexpr std::size_t kMaxMatch = 258;
constexpr int kHashBits = 15;
constexpr int kMaxChain = 48;  // candidates tried per position: enough for runs and rows

// The first length, and the extra bits, of each length code 257 to 285.
constexpr std::uint16_t kLengthBase[] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                         15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                         67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::uint8_t kLengthExtra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                         2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// The first distance, and the extra bits, of each distance code 0 to 29.
constexpr std::uint16_t kDistanceBase[] = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::uint8_t kDistanceExtra[] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                           6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Bits in deflate's order: values fill each byte from its lowest bit; Huffman codes are handed
// over from their highest bit, as the format wants them.
struct BitSink {
  std::string& out;
  std::uint64_t bits = 0;
  int count = 0;

  void put(std::uint32_t value, int n) {
    bits |= static_cast<std::uint64_t>(value) << count;
    count += n;
    while (count >= 8) {
      out.push_back(static_cast<char>(bits & 0xffu));
      bits >>= 8;
      count -= 8;
    }
  }
  void put_code(std::uint32_t code, int n) {
    std::uint32_t reversed = 0;
    for (int i = 0; i < n; ++i)
      reversed |= ((code >> i) & 1u) << (n - 1 - i);
    put(reversed, n);
  }
  void finish() {
    if (count > 0) out.push_back(static_cast<char>(bits & 0xffu));
    bits = 0;
    count = 0;
  }
};

// A literal byte, a length code or the end of the block, in the fixed Huffman code.
void put_symbol(BitSink& sink, std::uint32_t symbol) {
  if (symbol < 144) {
    sink.put_code(0x30 + symbol, 8);
  } else if (symbol < 256) {
    sink.put_code(0x190 + (symbol - 144), 9);
  } else if (symbol < 280) {
    sink.put_code(symbol - 256, 7);
  } else {
    sink.put_code(0xc0 + (symbol - 280), 8);
  }
}

// The code of a length or distance: the last entry of `base` that is not above it.
template <std::size_t N>
std::size_t code_of(const std::uint16_t (&base)[N], std::size_t value) {
  return static_cast<std::size_t>(std::upper_bound(std::begin(base), std::end(base), value) -
                                  std::begin(base)) -
         1;
}

void put_match(BitSink& sink, std::size_t length, std::size_t distance) {
  const std::size_t l = code_of(kLengthBase, length);
  put_symbol(sink, static_cast<std::uint32_t>(257 + l));
  sink.put(static_cast<std::uint32_t>(length - kLengthBase[l]), kLengthExtra[l]);
  const std::size_t d = code_of(kDistanceBase, distance);
  sink.put_code(static_cast<std::uint32_t>(d), 5);
  sink.put(static_cast<std::uint32_t>(distance - kDistanceBase[d]), kDistanceExtra[d]);
}

std::uint32_t hash_at(const unsigned char* p) {
  const std::uint32_t v = static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                          static_cast<std::uint32_t>(p[2]) << 16;
  return (v * 2654435761u) >> (32 - kHashBits);
}

// ---- Checksums ----------------------------------------------------------------------------

constexpr std::array<std::uint32_t, 256> kCrcTable = [] {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k)
      c = (c & 1u) ? 0xedb88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}();

std::uint32_t adler32_of(std::string_view data) {
  constexpr std::uint32_t kMod = 65521;
  std::uint32_t a = 1, b = 0;
  std::size_t i = 0;
  while (i < data.size()) {
    // 5552 bytes are the most that can be summed before the 32-bit sums could overflow.
    const std::size_t end = std::min(data.size(), i + 5552);
    for (; i < end; ++i) {
      a += static_cast<unsigned char>(data[i]);
      b += a;
    }
    a %= kMod;
    b %= kMod;
  }
  return (b << 16) | a;
}

void put_be32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<char>((value >> shift) & 0xffu));
}

// One PNG chunk: length, type, data and the CRC of type and data.
void put_chunk(std::string& out, std::string_view type, std::string_view data) {
  put_be32(out, static_cast<std::uint32_t>(data.size()));
  std::string body(type);
  body.append(data);
  out += body;
  put_be32(out, crc32_of(body));
}

// The bytes of `data` compressed as one deflate stream (fixed Huffman blocks).
std::string deflate_bytes(std::string_view data) {
  std::string out;
  out.reserve(data.size() / 4 + 16);
  BitSink sink{out};
  sink.put(1, 1);  // the final block
  sink.put(1, 2);  // compressed with the fixed Huffman codes
  const auto* d = reinterpret_cast<const unsigned char*>(data.data());
  const std::size_t n = data.size();
  // head: the last position with each hash; previous: the position before it with the same hash.
  std::vector<std::int64_t> head(std::size_t{1} << kHashBits, -1);
  std::vector<std::int64_t> previous(kWindow, -1);
  auto insert = [&](std::size_t at) {
    if (at + kMinMatch > n) return;
    const std::uint32_t h = hash_at(d + at);
    previous[at % kWindow] = head[h];
    head[h] = static_cast<std::int64_t>(at);
  };

  std::size_t i = 0;
  while (i < n) {
    std::size_t best_length = 0, best_distance = 0;
    if (i + kMinMatch <= n) {
      const std::size_t longest = std::min(kMaxMatch, n - i);
      std::int64_t candidate = head[hash_at(d + i)];
      for (int tries = 0; candidate >= 0 && tries < kMaxChain; ++tries) {
        const auto from = static_cast<std::size_t>(candidate);
        if (i - from > kWindow) break;
        std::size_t length = 0;
        while (length < longest && d[from + length] == d[i + length])
          ++length;
        if (length > best_length) {
          best_length = length;
          best_distance = i - from;
          if (length == longest) break;
        }
        const std::int64_t next = previous[from % kWindow];
        // A slot taken over by a newer position no longer leads back: the chain ends.
        if (next >= candidate) break;
        candidate = next;
      }
    }
    if (best_length >= kMinMatch) {
      put_match(sink, best_length, best_distance);
      for (std::size_t k = 0; k < best_length; ++k)
        insert(i + k);
      i += best_length;
    } else {
      put_symbol(sink, d[i]);
      insert(i);
      ++i;
    }
  }
  put_symbol(sink, 256);
  sink.finish();
  return out;
}

}  // namespace

std::string zlib_bytes(std::string_view data) {
  // Deflate with a 32 KiB window, no preset dictionary; the check bits make the header a
  // multiple of 31.
  std::string out = "\x78\x01";
  out += deflate_bytes(data);
  put_be32(out, adler32_of(data));
  return out;
}

std::uint32_t crc32_of(std::string_view data) {
  std::uint32_t c = 0xffffffffu;
  for (char byte : data)
    c = kCrcTable[(c ^ static_cast<unsigned char>(byte)) & 0xffu] ^ (c >> 8);
  return c ^ 0xffffffffu;
}

std::string encode_png(const PaletteImage& image) {
  std::string png = "\x89PNG\r\n\x1a\n";
  std::string header;
  put_be32(header, static_cast<std::uint32_t>(image.width));
  put_be32(header, static_cast<std::uint32_t>(image.height));
  header +=
      std::string("\x08\x03\x00\x00\x00", 5);  // 8 bits, indexed, deflate, filters, no interlace
  put_chunk(png, "IHDR", header);

  std::string colours, opacity;
  std::size_t last_translucent = 0;
  for (std::size_t i = 0; i < image.palette.size(); ++i) {
    const PaletteColour& c = image.palette[i];
    colours.push_back(static_cast<char>(c.r));
    colours.push_back(static_cast<char>(c.g));
    colours.push_back(static_cast<char>(c.b));
    opacity.push_back(static_cast<char>(c.a));
    if (c.a != 255) last_translucent = i + 1;
  }
  put_chunk(png, "PLTE", colours);
  if (last_translucent > 0)
    put_chunk(png, "tRNS", std::string_view(opacity).substr(0, last_translucent));

  // Every row begins with its filter type, 0: the indices as they are.
  const auto width = static_cast<std::size_t>(image.width);
  std::string rows;
  rows.reserve((width + 1) * static_cast<std::size_t>(image.height));
  for (int y = 0; y < image.height; ++y) {
    rows.push_back('\0');
    const auto* row = image.pixels.data() + static_cast<std::size_t>(y) * width;
    rows.append(reinterpret_cast<const char*>(row), width);
  }
  put_chunk(png, "IDAT", zlib_bytes(rows));
  put_chunk(png, "IEND", "");
  return png;
}

std::string base64_text(std::string_view data) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    const std::uint32_t v = static_cast<std::uint32_t>(static_cast<unsigned char>(data[i])) << 16 |
                            static_cast<std::uint32_t>(static_cast<unsigned char>(data[i + 1]))
                                << 8 |
                            static_cast<unsigned char>(data[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6)
      out.push_back(kDigits[(v >> shift) & 63u]);
  }
  const std::size_t rest = data.size() - i;
  if (rest > 0) {
    std::uint32_t v = static_cast<std::uint32_t>(static_cast<unsigned char>(data[i])) << 16;
    if (rest == 2) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(data[i + 1])) << 8;
    out.push_back(kDigits[(v >> 18) & 63u]);
    out.push_back(kDigits[(v >> 12) & 63u]);
    out.push_back(rest == 2 ? kDigits[(v >> 6) & 63u] : '=');
    out.push_back('=');
  }
  return out;
}

}  // namespace basinpost::report
