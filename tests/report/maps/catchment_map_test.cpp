// The map of the catchment: its colour classes, and every element drawn as its triangle in the
// colours of its values, as paths and, for large meshes, as images.

#include "report/maps/catchment_map.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "report/inputs/catchment.hpp"
#include "report_fixture.hpp"

namespace basinpost::report {
namespace {

using report_test::join_value;
using report_test::TempDir;
using report_test::write_grid_catchment;

TEST(CatchmentMap, ColourClassesSpanTheValues) {
  const struct {
    double value, lo, hi;
    int expected;
  } cases[] = {
      {0.0, 0.0, 1.0, 0},
      {1.0, 0.0, 1.0, kColourClasses - 1},
      {0.5, 0.0, 1.0, kColourClasses / 2},
      {0.49, 0.0, 1.0, kColourClasses / 2 - 1},
      {-5.0, -5.0, -5.0, kColourClasses / 2},
      {NAN, 0.0, 1.0, kColourClasses},
      {1.0, NAN, NAN, kColourClasses},
  };
  for (const auto& c : cases)
    EXPECT_EQ(colour_class(c.value, c.lo, c.hi), c.expected) << c.value;
  // The scale runs from dark to light, and no value is grey.
  auto lightness = [](const std::string& colour) {
    const long rgb = std::stol(colour.substr(1), nullptr, 16);
    return 0.2126 * static_cast<double>(rgb >> 16) +
           0.7152 * static_cast<double>((rgb >> 8) & 255) + 0.0722 * static_cast<double>(rgb & 255);
  };
  for (int k = 1; k < kColourClasses; ++k)
    EXPECT_GT(lightness(class_colour(k)), lightness(class_colour(k - 1))) << k;
  EXPECT_EQ(class_colour(kColourClasses), "#bdbdbd");
}

// The numbers of an SVG path's "d", in order.
std::vector<double> path_numbers(const std::string& d) {
  std::vector<double> numbers;
  std::string text = d;
  for (char& ch : text) {
    if (ch == 'M' || ch == 'L' || ch == 'Z' || ch == 'H' || ch == 'V' || ch == 'v') ch = ' ';
  }
  std::istringstream in(text);
  for (double v; in >> v;)
    numbers.push_back(v);
  return numbers;
}

TEST(CatchmentMap, EveryElementIsItsTriangleInTheColoursOfItsValues) {
  TempDir dir;
  write_grid_catchment(dir, 4, 2, 3);
  Catchment c;
  ASSERT_TRUE(read_catchment(dir.path().string(), "sh", c).ok());
  const std::string section = map_section(c);
  const std::string style = map_style(c);

  const std::size_t mesh = section.find("<svg class=\"map-mesh\"");
  ASSERT_NE(mesh, std::string::npos);
  const auto elements = report_test::tags_of_class(
      section.substr(mesh, section.find("</svg>", mesh) - mesh), "path", "");
  ASSERT_EQ(elements.size(), 16u);

  for (const auto& e : elements)
    ASSERT_EQ(path_numbers(e.at("d")).size(), 6u);
  // Element 1 is (0,0) (100,0) (100,100); element 2 is (0,0) (0,100) (100,100).
  const std::vector<double> first = path_numbers(elements[0].at("d"));
  const std::vector<double> second = path_numbers(elements[1].at("d"));
  const double scale = first[2] - first[0];  // pixels per 100 m
  EXPECT_GT(scale, 100.0);
  EXPECT_EQ(first[1], first[3]);                 // a and b on one row
  EXPECT_NEAR(first[3] - first[5], scale, 0.2);  // c lies a cell north of b
  EXPECT_EQ(second[2], first[0]);                // d straight north of a
  EXPECT_EQ(second[3], first[5]);

  // Each element carries the class of each of its values, and the stylesheet colours that class
  // under its tab.
  for (std::size_t k = 0; k < elements.size(); ++k) {
    std::istringstream classes(elements[k].at("class"));
    for (int column = 1; column <= 6; ++column) {
      double lo = INFINITY, hi = -INFINITY;
      for (int e = 1; e <= 16; ++e) {
        lo = std::min(lo, join_value(e, column));
        hi = std::max(hi, join_value(e, column));
      }
      const int expected = colour_class(join_value(static_cast<int>(k) + 1, column), lo, hi);
      std::string token;
      classes >> token;
      std::string want(1, static_cast<char>('a' + column - 1));
      want.append(std::to_string(expected));
      EXPECT_EQ(token, want) << "element " << k + 1 << ", column " << column;
    }
  }
  EXPECT_NE(style.find("#map-q2:checked ~ .map-frame .b0 { fill: " + class_colour(0) + " }"),
            std::string::npos);
  EXPECT_NE(section.find("<title>Element 3, GW " + report_test::fixed(join_value(3, 1))),
            std::string::npos);

  // The river: one stroke per segment from its FromNode to its ToNode along the southern edge,
  // all of stream order 1 (no river flux file), and the ring at the downstream end of the outlet,
  // segment 3, at the western edge.
  const auto group = report_test::tags_of_class(section, "g", "river");
  ASSERT_EQ(group.size(), 1u);
  EXPECT_EQ(group[0].at("data-width-by"), "order");
  const std::size_t at = section.find("<g class=\"river\"");
  const auto river = report_test::tags_of_class(
      section.substr(at, section.find("</g>", at) - at), "path", "river-line");
  ASSERT_EQ(river.size(), 1u);
  const std::vector<double> strokes = path_numbers(river[0].at("d"));
  ASSERT_EQ(strokes.size(), 12u);
  EXPECT_EQ(strokes[0], first[0] + 3 * scale);  // segment 1 from node (3, 0)
  EXPECT_EQ(strokes[2], first[0] + 2 * scale);  // to node (2, 0)
  EXPECT_EQ(strokes[1], first[1]);
  const auto outlet = report_test::tags_of_class(section, "circle", "outlet");
  ASSERT_EQ(outlet.size(), 1u);
  EXPECT_EQ(outlet[0].at("data-segment"), "3");
  EXPECT_EQ(std::stod(outlet[0].at("cx")), first[0]);
  EXPECT_EQ(std::stod(outlet[0].at("cy")), first[1]);
  EXPECT_NE(section.find("the first outlet segment of sh.riv"), std::string::npos);

  // A legend per quantity, with its unit.
  EXPECT_EQ(report_test::tags_of_class(section, "svg", "map-legend").size(), 6u);
  EXPECT_NE(section.find("Groundwater, time mean (m), column GW"), std::string::npos);
  EXPECT_NE(section.find("Evaporation, time mean (m/day), column evapo"), std::string::npos);
}

// The pixel indices of the images of a map section, decoded by Python, at the given places
// (fractions of the mesh's box).
TEST(CatchmentMap, LargeMeshesAreImagesOfTheSameColours) {
  TempDir dir;
  write_grid_catchment(dir, 1, 1, 1);
  Catchment c;
  ASSERT_TRUE(read_catchment(dir.path().string(), "sh", c).ok());
  const std::string section = map_section(c, 0);
  EXPECT_EQ(map_style(c, 0).find(".a0"), std::string::npos);
  EXPECT_EQ(report_test::tags_of_class(section, "svg", "map-mesh").size(), 0u);
  const auto images = report_test::tags_of_class(section, "img", "map-raster");
  ASSERT_EQ(images.size(), 6u);
  // One cell: element 1 below the diagonal from (0,0) to (100,100), element 2 above it, in the
  // plot area that the map's outline bounds.
  const auto box = report_test::tags_of_class(section, "path", "map-box");
  ASSERT_EQ(box.size(), 1u);
  const std::vector<double> corners = path_numbers(box[0].at("d"));
  ASSERT_EQ(corners.size(), 5u);  // left, top, right, bottom, left
  std::string script = "import base64, struct, zlib\nleft, top, right, bottom = ";
  for (std::size_t i = 0; i < 4; ++i)
    script += std::to_string(corners[i]) + (i < 3 ? ", " : "\n");
  for (std::size_t i = 0; i < images.size(); ++i) {
    const std::string& src = images[i].at("src");
    ASSERT_EQ(src.rfind("data:image/png;base64,", 0), 0u);
    dir.write("map" + std::to_string(i) + ".b64", src.substr(22));
  }
  script += R"(
for i in range(6):
    data = base64.b64decode(open('map%d.b64' % i).read())
    at, idat = 8, b''
    while at < len(data):
        n, = struct.unpack('>I', data[at:at + 4])
        if data[at + 4:at + 8] == b'IHDR': w, h = struct.unpack('>II', data[at + 8:at + 16])
        if data[at + 4:at + 8] == b'IDAT': idat += data[at + 8:at + 8 + n]
        at += 12 + n
    rows = zlib.decompress(idat)
    # The mesh fills the plot area; the frame's corners lie outside it.
    def at_(fx, fy):
        x = int(left + fx * (right - left)); y = int(top + fy * (bottom - top))
        return rows[y * (w + 1) + 1 + x]
    print(at_(0.75, 0.75), at_(0.25, 0.25), rows[1], rows[(h - 1) * (w + 1) + 1])
)";
  const std::string python3 = report_test::find_on_path("python3");
  ASSERT_FALSE(python3.empty()) << "python3 is not on PATH";
  const report_test::ProgramResult run =
      report_test::run_program(python3, {"-c", script}, dir.path());
  // Palette index 0 is the transparent margin; class k is index k + 1.
  std::string expected;
  for (int column = 1; column <= 6; ++column) {
    const double v1 = join_value(1, column), v2 = join_value(2, column);
    const double lo = std::min(v1, v2), hi = std::max(v1, v2);
    expected += std::to_string(colour_class(v1, lo, hi) + 1) + " " +
                std::to_string(colour_class(v2, lo, hi) + 1) + " 0 0\n";
  }
  EXPECT_EQ(run.out, expected) << run.err;
  EXPECT_NE(section.find("drawn as one image per quantity"), std::string::npos);
}

}  // namespace
}  // namespace basinpost::report
