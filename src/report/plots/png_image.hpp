#pragma once

// Palette images encoded as PNG, with nothing but the standard library: the pixels are
// compressed by a small deflate encoder (greedy LZ77 matches over a 32 KiB window, coded with
// the fixed Huffman codes), wrapped as zlib data in the PNG chunks. The page embeds such images
// as data: URIs in base64.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace basinpost::report {

// One palette entry: red, green, blue and opacity (0 transparent, 255 opaque).
struct PaletteColour {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

// An image of palette indices, row by row from the top, `width` × `height` of them.
struct PaletteImage {
  int width = 0;
  int height = 0;
  std::vector<PaletteColour> palette;  // 1 to 256 entries
  std::vector<std::uint8_t> pixels;    // each an index into the palette
};

// The bytes of `data` as a zlib stream: header, deflate data, Adler-32.
std::string zlib_bytes(std::string_view data);

// The CRC-32 of PNG chunks and zip files, of `data`.
std::uint32_t crc32_of(std::string_view data);

// The PNG file of the image (8-bit indexed colour, with transparency when a palette entry is not
// opaque). The image must hold width × height pixels, each index within the palette.
std::string encode_png(const PaletteImage& image);

// `data` in base64, with padding and without line breaks.
std::string base64_text(std::string_view data);

}  // namespace basinpost::report
