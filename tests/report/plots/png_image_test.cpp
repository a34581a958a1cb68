// The PNG encoder of the map: its deflate streams and PNG files are decoded by Python's zlib,
// an independent inflater, and must give back exactly the bytes and pixels encoded.

#include "report/plots/png_image.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "report_fixture.hpp"

namespace basinpost::report {
namespace {

using report_test::ProgramResult;
using report_test::run_program;
using report_test::TempDir;

// Runs a Python script with the files of `dir`; fails the test when there is no python3.
ProgramResult python(const TempDir& dir, const std::string& script) {
  const std::string python3 = report_test::find_on_path("python3");
  if (python3.empty()) {
    ADD_FAILURE() << "python3 is not on PATH (tools/setup test installs it)";
    return ProgramResult{};
  }
  return run_program(python3, {"-c", script}, dir.path());
}

std::string random_bytes(std::size_t n, unsigned seed, int alphabet) {
  std::mt19937 draw(seed);
  std::string bytes(n, '\0');
  for (char& c : bytes)
    c = static_cast<char>(draw() % static_cast<unsigned>(alphabet));
  return bytes;
}

TEST(PngImage, DeflateStreamsInflateToTheirBytes) {
  const std::string far = random_bytes(40000, 3, 256);
  const struct {
    const char* name;
    std::string data;
    double most_ratio;  // the compressed size may be at most this share of the input
  } cases[] = {
      {"nothing", "", 100.0},
      {"one byte", "x", 100.0},
      {"a run", std::string(100000, '\7'), 0.01},
      {"a run of 258 and one", std::string(259, 'a'), 0.2},
      // Fixed Huffman codes spend 8 bits on most literals: random text gains little.
      {"few symbols", random_bytes(200000, 1, 4), 0.5},
      {"noise", random_bytes(70000, 2, 256), 1.1},
      // The repeat lies 40,000 bytes back, beyond the 32 KiB that a match may reach.
      {"a repeat beyond the window", far + far, 1.1},
      {"rows of a map",
       [] {
         std::string rows;
         for (int y = 0; y < 300; ++y) {
           rows.push_back('\0');
           for (int x = 0; x < 1100; ++x)
             rows.push_back(static_cast<char>(1 + (x / 7 + y / 9) % 30));
         }
         return rows;
       }(),
       0.1},
  };
  TempDir dir;
  std::string expected;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string z = zlib_bytes(cases[i].data);
    EXPECT_LE(static_cast<double>(z.size()),
              cases[i].most_ratio * static_cast<double>(cases[i].data.size()) + 16)
        << cases[i].name;
    dir.write("data" + std::to_string(i), cases[i].data);
    dir.write("data" + std::to_string(i) + ".z", z);
    expected += std::string(cases[i].name) + ": same\n";
  }
  std::string names;
  for (const auto& c : cases)
    names += std::string(names.empty() ? "" : ", ") + "'" + c.name + "'";
  const ProgramResult run =
      python(dir,
             "import zlib\n"
             "for i, name in enumerate([" +
                 names +
                 "]):\n"
                 "    a = open('data%d' % i, 'rb').read()\n"
                 "    b = zlib.decompress(open('data%d.z' % i, 'rb').read())\n"
                 "    print(name + (': same' if a == b else ': differs'))\n");
  EXPECT_EQ(run.out, expected) << run.err;
}

TEST(PngImage, ChecksumsAndBase64MatchTheirStandards) {
  EXPECT_EQ(crc32_of("123456789"), 0xcbf43926u);  // the CRC-32 check value
  EXPECT_EQ(crc32_of(""), 0u);
  // RFC 4648's test vectors.
  const std::pair<const char*, const char*> vectors[] = {{"", ""},
                                                         {"f", "Zg=="},
                                                         {"fo", "Zm8="},
                                                         {"foo", "Zm9v"},
                                                         {"foob", "Zm9vYg=="},
                                                         {"fooba", "Zm9vYmE="},
                                                         {"foobar", "Zm9vYmFy"}};
  for (const auto& [plain, encoded] : vectors)
    EXPECT_EQ(base64_text(plain), encoded) << plain;
  EXPECT_EQ(base64_text(std::string("\xff\xfe\x00", 3)), "//4A");
}

// The chunks of a PNG file are checked and its pixels inflated by Python; the script prints the
// header fields, the palette with its opacity, and the row filters and indices.
TEST(PngImage, PaletteImageDecodesToItsPixels) {
  PaletteImage image;
  image.width = 37;
  image.height = 11;
  image.palette = {{255, 255, 255, 0}, {10, 20, 30, 255}, {200, 100, 50, 128}, {1, 2, 3, 255}};
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x)
      image.pixels.push_back(static_cast<std::uint8_t>((x * x + y) % 4));
  }
  TempDir dir;
  dir.write("map.png", encode_png(image));
  const ProgramResult run = python(dir, R"(
import struct, zlib
data = open('map.png', 'rb').read()
assert data[:8] == b'\x89PNG\r\n\x1a\n'
at, chunks = 8, []
while at < len(data):
    n, = struct.unpack('>I', data[at:at + 4])
    kind, body = data[at + 4:at + 8], data[at + 8:at + 8 + n]
    crc, = struct.unpack('>I', data[at + 8 + n:at + 12 + n])
    assert crc == zlib.crc32(kind + body), kind
    chunks.append((kind.decode(), body))
    at += 12 + n
print(' '.join(k for k, _ in chunks))
ihdr = dict(chunks)['IHDR']
print(struct.unpack('>IIBBBBB', ihdr))
print(list(dict(chunks)['PLTE']), list(dict(chunks)['tRNS']))
rows = zlib.decompress(b''.join(b for k, b in chunks if k == 'IDAT'))
w = struct.unpack('>I', ihdr[:4])[0] + 1
print(set(rows[i] for i in range(0, len(rows), w)), list(b for i, b in enumerate(rows) if i % w))
)");
  std::string pixels;
  for (std::size_t i = 0; i < image.pixels.size(); ++i)
    pixels += (i > 0 ? ", " : "") + std::to_string(image.pixels[i]);
  EXPECT_EQ(run.out,
            "IHDR PLTE tRNS IDAT IEND\n"
            "(37, 11, 8, 3, 0, 0, 0)\n"
            "[255, 255, 255, 10, 20, 30, 200, 100, 50, 1, 2, 3] [0, 255, 128]\n"
            "{0} [" +
                pixels + "]\n")
      << run.err;
}

}  // namespace
}  // namespace basinpost::report
