// The map of the catchment: its colour classes, and every element drawn as its triangle in the
// colours of its values, as paths and, for large meshes, as images.

#include "report/maps/catchment_map.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "report/inputs/catchment.hpp"
#include "report_fixture.hpp"
#include "textio/fixed_format.hpp"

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
      // Infinite values and values beyond the bounds take the end classes; bounds as far apart
      // as doubles go keep their middle in the middle.
      {INFINITY, 0.0, 1.0, kColourClasses - 1},
      {-INFINITY, 0.0, 1.0, 0},
      {INFINITY, 2.0, 2.0, kColourClasses - 1},
      {7.0, 0.0, 1.0, kColourClasses - 1},
      {-7.0, 0.0, 1.0, 0},
      {1e308, -1e308, 1e308, kColourClasses - 1},
      {-1e308, -1e308, 1e308, 0},
      {0.0, -1.7e308, 1.7e308, kColourClasses / 2},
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
  const auto river = report_test::tags_of_class(section.substr(at, section.find("</g>", at) - at),
                                                "path", "river-line");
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

// The catchment of a grid of 4 × 2 cells, read from its files, for damage in memory.
Catchment grid_catchment(const TempDir& dir, int river_steps = 0) {
  write_grid_catchment(dir, 4, 2, 3, river_steps);
  Catchment c;
  EXPECT_TRUE(read_catchment(dir.path().string(), "sh", c).ok());
  if (river_steps > 0) {
    c.discharge_read = read_discharge_means(dir.file("sh.rivFlx1.txt"), "sh.rivFlx1.txt",
                                            c.DS.Riv.size(), river_steps, c.discharge);
    EXPECT_TRUE(c.discharge_read.ok());
  }
  return c;
}

// Every width and height attribute of a map section: whole pixels from 1 to the largest frame;
// and, outside the images' data, no coordinate that is not a number.
void expect_sane_sizes(const std::string& section) {
  std::string markup;
  for (std::size_t at = 0; at < section.size();) {
    const std::size_t data = section.find("base64,", at);
    markup += section.substr(at, data == std::string::npos ? data : data - at);
    at = data == std::string::npos ? section.size() : section.find('"', data);
  }
  int seen = 0;
  for (const std::string name : {" width=\"", " height=\""}) {
    for (std::size_t at = markup.find(name); at != std::string::npos;
         at = markup.find(name, at + 1)) {
      const std::size_t value = at + name.size();
      const std::string text = markup.substr(value, markup.find('"', value) - value);
      const double pixels = std::stod(text);
      EXPECT_TRUE(pixels >= 1.0 && pixels <= 1100.0) << name << text;
      ++seen;
    }
  }
  EXPECT_GT(seen, 0);
  for (const char* bad : {"nan", "inf\""}) {
    const std::size_t at = markup.find(bad);
    EXPECT_EQ(at, std::string::npos) << markup.substr(at < 80 ? 0 : at - 80, 160);
  }
}

// Nodes anywhere a double can be: the map is drawn, at a sane size, or refused with the element,
// node or span that keeps it off; neither the paths nor the images misbehave.
TEST(CatchmentMap, AnyCoordinateIsDrawnOrRefusedWithItsReason) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const struct {
    const char* name;
    void (*damage)(Catchment&);
    const char* refusal;  // "" when the map is drawn
  } cases[] = {
      {"nodes at -1e308 and 1e308",
       [](Catchment& c) {
         c.DS.Node.front().x = -1e308;
         c.DS.Node.back().x = 1e308;
       },
       "sh.mesh: the nodes span x -1e+308 to 1e+308 and y 0 to 200, too far apart for a map to "
       "draw"},
      {"a node at inf", [](Catchment& c) { c.DS.Node[6].y = kInf; },
       "sh.mesh: element 1: node 7 lies at (100, inf), which is no finite plan coordinate"},
      {"a node at -inf", [](Catchment& c) { c.DS.Node[0].x = -kInf; },
       "sh.mesh: element 1: node 1 lies at (-inf, 0), which is no finite plan coordinate"},
      {"a node that is not a number", [](Catchment& c) { c.DS.Node[14].x = NAN; },
       "sh.mesh: element 15: node 15 lies at (nan, 200), which is no finite plan coordinate"},
      {"nodes 1e300 apart",
       [](Catchment& c) {
         for (nodes_type& n : c.DS.Node)
           n.x *= 2.5e297, n.y *= 2.5e297;
       },
       ""},
      {"nodes 1e-300 apart",
       [](Catchment& c) {
         for (nodes_type& n : c.DS.Node)
           n.x *= 1e-302, n.y *= 1e-302;
       },
       ""},
      {"nodes at the smallest distance a double has",
       [](Catchment& c) {
         for (nodes_type& n : c.DS.Node)
           n.x = n.x > 0 ? 5e-324 : 0.0, n.y = 0.0;
       },
       ""},
      {"every node at one point",
       [](Catchment& c) {
         for (nodes_type& n : c.DS.Node)
           n.x = 4e15, n.y = -3e15;
       },
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Catchment catchment = grid_catchment(dir);
    c.damage(catchment);
    const Status drawable = check_map_drawable(catchment);
    for (std::size_t limit : {kVectorMapLimit, std::size_t{0}}) {
      const std::string section = map_section(catchment, limit);
      if (*c.refusal != '\0') {
        EXPECT_EQ(drawable.message(), c.refusal);
        EXPECT_NE(section.find("The map cannot be drawn: " + std::string(c.refusal)),
                  std::string::npos);
        EXPECT_EQ(section.find("class=\"map\""), std::string::npos);
        continue;
      }
      EXPECT_TRUE(drawable.ok()) << drawable.message();
      ASSERT_NE(section.find("class=\"map\""), std::string::npos);
      expect_sane_sizes(section);
    }
  }
}

// Join-table values that are infinite, not numbers or as far apart as doubles go: each element
// takes a class, the scale spans the finite values, and the legend says where ±inf went.
TEST(CatchmentMap, AnyValueTakesAClass) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  TempDir dir;
  Catchment c = grid_catchment(dir);
  std::vector<double>& gw = c.table.columns[1];
  gw = {kInf, -kInf, NAN, 1e308, -1e308, 0.0, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0, 10.0};
  std::vector<double>& unsat = c.table.columns[2];
  unsat.assign(unsat.size(), kInf);
  const std::string section = map_section(c);
  const std::size_t mesh = section.find("<svg class=\"map-mesh\"");
  const auto elements = report_test::tags_of_class(
      section.substr(mesh, section.find("</svg>", mesh) - mesh), "path", "");
  ASSERT_EQ(elements.size(), 16u);
  auto class_of = [&](std::size_t element, std::size_t quantity) {
    std::istringstream classes(elements[element].at("class"));
    std::string token;
    for (std::size_t i = 0; i <= quantity; ++i)
      classes >> token;
    return std::stoi(token.substr(1));
  };
  const int top = kColourClasses - 1;
  EXPECT_EQ(class_of(0, 0), top);             // +inf
  EXPECT_EQ(class_of(1, 0), 0);               // -inf
  EXPECT_EQ(class_of(2, 0), kColourClasses);  // no value
  EXPECT_EQ(class_of(3, 0), top);             // the largest finite value
  EXPECT_EQ(class_of(4, 0), 0);               // the smallest
  EXPECT_EQ(class_of(5, 0), kColourClasses / 2);
  EXPECT_EQ(class_of(0, 1), top);  // nothing but +inf: no finite value to scale
  EXPECT_NE(section.find("\u00b1inf takes the colour of its end of the scale"), std::string::npos);
  EXPECT_NE(section.find("no finite value for any element"), std::string::npos);
  EXPECT_NE(section.find("Element 1, GW inf, unsat inf"), std::string::npos);
  // Ticks at round values cannot span 2e308: the ends are labelled instead.
  const std::size_t legend = section.find("legend-q1");
  const std::string scale = section.substr(legend, section.find("</svg>", legend) - legend);
  EXPECT_NE(scale.find(real_text(1e308)), std::string::npos);
  EXPECT_NE(scale.find(real_text(-1e308)), std::string::npos);
  expect_sane_sizes(section.substr(0, section.find("nan")));
}

// The river's lines widen with the segments' time-mean discharge, or without it with their stream
// order, and stay a fraction of an element's size.
TEST(CatchmentMap, RiverWidthsFollowDischargeOrStreamOrder) {
  TempDir dir;
  // Segment n of the file carries n + step: the outlet, listed last, carries the most.
  Catchment c = grid_catchment(dir, 4);
  const std::string section = map_section(c);
  const std::size_t at = section.find("<g class=\"river\"");
  ASSERT_NE(at, std::string::npos);
  const std::string river = section.substr(at, section.find("</g>", at) - at);
  EXPECT_NE(river.find("data-width-by=\"discharge\""), std::string::npos);
  const auto lines = report_test::tags_of_class(river, "path", "river-line");
  ASSERT_GE(lines.size(), 2u);
  double widest = 0.0, previous = 0.0;
  for (const auto& line : lines) {
    const double width = std::stod(line.at("stroke-width"));
    EXPECT_GT(width, previous);  // thinnest first
    previous = width;
    widest = std::max(widest, width);
  }
  // The outlet's stroke is in the last, widest class: it ends at node (0, 0), on the plot
  // area's left edge; the first segment's, in the thinnest, does not reach it.
  const std::vector<double> box =
      path_numbers(report_test::tags_of_class(section, "path", "map-box").at(0).at("d"));
  const std::vector<double> last = path_numbers(lines.back().at("d"));
  EXPECT_NE(std::find(last.begin(), last.end(), box[0]), last.end());
  const std::vector<double> first = path_numbers(lines.front().at("d"));
  EXPECT_EQ(std::find(first.begin(), first.end(), box[0]), first.end());
  // An element side is 100 m: a third of it in pixels bounds the widest line.
  const double pixels_per_100m = (box[2] - box[0]) / 4.0;
  EXPECT_LE(widest, std::max(1.2, pixels_per_100m / 3.0));
  EXPECT_NE(section.find("River width: time-mean discharge"), std::string::npos);

  // Without discharge: by stream order, which a tributary raises below its junction.
  c.discharge.clear();
  c.discharge_read = Status::failure("sh.rivFlx1.txt: cannot open: No such file or directory");
  c.DS.Riv[0].down = 3;  // segment 1 now joins segment 2's river at segment 3
  c.stream_order = stream_orders(c.DS);
  EXPECT_EQ(c.stream_order, (std::vector<std::int32_t>{1, 1, 2}));
  const std::string by_order = map_section(c);
  EXPECT_NE(by_order.find("data-width-by=\"order\""), std::string::npos);
  EXPECT_NE(by_order.find("stream order (Strahler's, from the down references), as "
                          "sh.rivFlx1.txt: cannot open"),
            std::string::npos);
}

// What the command says of a map it cannot draw: a warning, and a page without the map; the
// GeoPackage holds coordinates too far apart to draw all the same.
TEST(CatchmentMap, AMapThatCannotBeDrawnIsLeftOutWithAWarning) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* from;  // node 1's coordinates in sh.mesh, replaced by `to`
    const char* to;
    const char* warning;
  } cases[] = {
      {"a node at nan",
       {},
       "\n1 0.000000 0.000000",
       "\n1 nan 0.000000",
       "warning: sh.mesh: element 1: node 1 lies at (nan, 0), which is no finite plan coordinate; "
       "the page has no map\n"},
      {"nodes too far apart",
       {"--gpkg", "a.gpkg"},
       "\n6 200.000000",
       "\n6 1e308",
       "warning: sh.mesh: the nodes span x -1.5e+308 to 1e+308 and y 0 to 100, too far apart for "
       "a map to draw; the page has no map\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    report_test::write_report_files(dir, {1, 2, 3}, {}, 12418);
    dir.write("sh.rivFlx1.txt", "1 2\n1 2\n1 2\n");
    std::string mesh = dir.read("sh.mesh");
    mesh.replace(mesh.find(c.from), std::string(c.from).size(), c.to);
    if (!c.args.empty()) mesh.replace(mesh.find("\n1 0.000000"), 11, "\n1 -1.5e308");
    dir.write("sh.mesh", mesh);
#if !BASINPOST_WITH_GDAL
    if (!c.args.empty()) continue;
#endif
    const report_test::ProgramResult run = report_test::run_report_command(dir.path(), c.args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, c.warning);
    EXPECT_EQ(dir.read("report.html").find("class=\"map\""), std::string::npos);
    if (!c.args.empty()) {
      EXPECT_TRUE(std::filesystem::is_regular_file(dir.path() / "a.gpkg"));
    }
  }
}

}  // namespace
}  // namespace basinpost::report
