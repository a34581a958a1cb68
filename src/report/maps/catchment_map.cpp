#include "report/maps/catchment_map.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "model/model_files.hpp"
#include "report/plots/page_parts.hpp"
#include "report/plots/png_image.hpp"
#include "report/plots/svg_plot.hpp"
#include "summary/join_table_fields.hpp"
#include "textio/fixed_format.hpp"

namespace basinpost::report {

namespace {

// The frame of the map in CSS pixels at its full size: the plot area that holds the mesh, and
// around it the room for the coordinates (left and below), the north arrow (right) and the scale
// bar (at the bottom). On a narrower page the whole frame scales down.
constexpr double kMapWidth = 1100.0;   // the largest frame
constexpr double kPlotHeight = 560.0;  // the largest plot area's height
constexpr double kTop = 12.0;
constexpr double kRight = 52.0;
constexpr double kTickRoom = 24.0;   // below the plot area, for the x coordinates
constexpr double kScaleRoom = 34.0;  // below those, for the scale bar
constexpr double kLabelWidth = 6.6;  // the width of a character of the coordinates, roughly
constexpr double kMaxLabelRoom = 150.0;
// Elements drawn as paths carry a tooltip with their values up to this many.
constexpr std::size_t kTooltipLimit = 2000;
constexpr const char* kNoValueColour = "#bdbdbd";

// Matplotlib's viridis at tenths: dark blue for the smallest values, yellow for the largest,
// evenly bright steps that read the same in grey.
constexpr std::array<std::array<int, 3>, 11> kRamp = {{{0x44, 0x01, 0x54},
                                                       {0x48, 0x24, 0x75},
                                                       {0x41, 0x44, 0x87},
                                                       {0x35, 0x5f, 0x8d},
                                                       {0x2a, 0x78, 0x8e},
                                                       {0x21, 0x91, 0x8c},
                                                       {0x22, 0xa8, 0x84},
                                                       {0x44, 0xbf, 0x70},
                                                       {0x7a, 0xd1, 0x51},
                                                       {0xbd, 0xdf, 0x26},
                                                       {0xfd, 0xe7, 0x25}}};

// ---- What is mapped -----------------------------------------------------------------------

// One quantity of the map: a column of the join table, its colour scale and classes.
struct Quantity {
  std::size_t column = 0;  // in kJoinColumns
  std::string title;
  std::string unit;
  std::string what;  // the legend's caption
  double lo = NAN;   // the smallest and largest finite value
  double hi = NAN;
  bool has_nan = false;
  bool has_infinite = false;
  std::vector<std::uint8_t> classes;  // per element
};

// The number of columns of the join table that the map draws: all but the element number.
constexpr std::size_t kMappedQuantities = static_cast<std::size_t>(std::count_if(
    kJoinColumns.begin(), kJoinColumns.end(),
    [](const JoinColumn& column) { return column.value != JoinValue::element_number; }));

// Every column of the join table but the element number, in the table's order.
std::vector<Quantity> map_quantities(const Catchment& c) {
  std::vector<Quantity> quantities;
  for (std::size_t column = 0; column < kJoinColumns.size(); ++column) {
    const JoinColumn& join = kJoinColumns[column];
    if (join.value == JoinValue::element_number) continue;
    const JoinField& field = kJoinFields[column];
    Quantity q;
    q.column = column;
    q.title = std::string(field.title);
    q.unit = std::string(field.unit);
    q.what = join.value == JoinValue::wet_count
                 ? "Steps with the groundwater above the element's depth less 0.3 m (" + q.unit +
                       "), column " + std::string(join.header)
                 : q.title + ", time mean (" + q.unit + "), column " + std::string(join.header);
    const std::vector<double>& values = c.table.columns[column];
    for (double v : values) {
      if (std::isnan(v)) {
        q.has_nan = true;
      } else if (std::isinf(v)) {
        q.has_infinite = true;
      } else {
        q.lo = std::isnan(q.lo) ? v : std::min(q.lo, v);
        q.hi = std::isnan(q.hi) ? v : std::max(q.hi, v);
      }
    }
    q.classes.reserve(values.size());
    for (double v : values)
      q.classes.push_back(static_cast<std::uint8_t>(colour_class(v, q.lo, q.hi)));
    quantities.push_back(std::move(q));
  }
  return quantities;
}

std::array<int, 3> class_rgb(int colour_class) {
  const double t = (colour_class + 0.5) / kColourClasses * (kRamp.size() - 1);
  const auto at = std::min(static_cast<std::size_t>(t), kRamp.size() - 2);
  const double f = t - static_cast<double>(at);
  std::array<int, 3> rgb{};
  for (std::size_t i = 0; i < 3; ++i)
    rgb[i] = static_cast<int>(std::lround(kRamp[at][i] + f * (kRamp[at + 1][i] - kRamp[at][i])));
  return rgb;
}

// ---- Where it is drawn: plan coordinates to pixels, north up --------------------------------

// The box of the nodes of every element and every segment; x_lo > x_hi when there are none.
struct PlanBox {
  double x_lo = std::numeric_limits<double>::infinity(), x_hi = -x_lo, y_lo = x_lo, y_hi = -x_lo;
};

// The node numbered `r` (from 1).
const nodes_type& node_of(const Catchment& c, std::int32_t r) {
  return c.DS.Node[static_cast<std::size_t>(r - 1)];
}

PlanBox plan_box(const Catchment& c) {
  PlanBox box;
  auto take = [&](std::int32_t node) {
    const nodes_type& n = node_of(c, node);
    if (!std::isfinite(n.x) || !std::isfinite(n.y)) return;
    box.x_lo = std::min(box.x_lo, n.x);
    box.x_hi = std::max(box.x_hi, n.x);
    box.y_lo = std::min(box.y_lo, n.y);
    box.y_hi = std::max(box.y_hi, n.y);
  };
  for (const element_type& e : c.DS.Ele) {
    for (std::int32_t r : e.node)
      take(r);
  }
  if (c.river.ok()) {
    for (const river_segment_type& s : c.DS.Riv) {
      take(s.FromNode);
      take(s.ToNode);
    }
  }
  return box;
}

struct MapFrame {
  double x_lo = 0.0, y_hi = 0.0;  // the plan coordinates of the plot area's top left
  double scale = 1.0;             // pixels per unit of the plan coordinates
  double left = 0.0;              // the plot area's left edge; its top is kTop
  double plot_width = 0.0, plot_height = 0.0;
  int width = 0, height = 0;  // the whole frame in pixels
  std::vector<Tick> x_ticks, y_ticks;
  double px(double x) const { return left + (x - x_lo) * scale; }
  double py(double y) const { return kTop + (y_hi - y) * scale; }
};

// The label of a coordinate tick; very large coordinates in scientific notation.
std::string coordinate_label(const Tick& tick) {
  if (std::fabs(tick.value) < 1e10) return tick.label;
  char text[32];
  std::snprintf(text, sizeof text, "%.4g", tick.value);
  return text;
}

double label_width(const std::vector<Tick>& ticks) {
  std::size_t longest = 0;
  for (const Tick& tick : ticks)
    longest = std::max(longest, coordinate_label(tick).size());
  return kLabelWidth * static_cast<double>(longest);
}

// Ticks along an axis of `pixels` length over [lo, hi], as many as their labels leave room for.
std::vector<Tick> axis_ticks(double lo, double hi, double pixels, bool side_by_side) {
  int target = std::clamp(static_cast<int>(pixels / 110.0), 2, 8);
  std::vector<Tick> ticks = linear_ticks(lo, hi, target);
  while (side_by_side && target > 2 &&
         (label_width(ticks) + 16.0) * static_cast<double>(ticks.size()) > pixels) {
    ticks = linear_ticks(lo, hi, --target);
  }
  return ticks;
}

// A frame that holds every corner node and every river node, at one scale in x and y. The box
// must be drawable: finite, with a finite span.
MapFrame map_frame(const Catchment& c) {
  PlanBox box = plan_box(c);
  if (!(box.x_lo <= box.x_hi)) box = PlanBox{0.0, 0.0, 0.0, 0.0};
  const double dx = box.x_hi - box.x_lo, dy = box.y_hi - box.y_lo;
  MapFrame f;
  f.y_ticks = axis_ticks(box.y_lo, box.y_hi, kPlotHeight, false);
  f.left = std::clamp(label_width(f.y_ticks) + 16.0, 44.0, kMaxLabelRoom);
  const double room_x = kMapWidth - f.left - kRight, room_y = kPlotHeight;
  f.scale = std::min(dx > 0 ? room_x / dx : std::numeric_limits<double>::infinity(),
                     dy > 0 ? room_y / dy : std::numeric_limits<double>::infinity());
  // A mesh of one point, or too small a span for any scale: drawn at one pixel per unit.
  if (!std::isfinite(f.scale)) f.scale = 1.0;
  f.x_lo = box.x_lo;
  f.y_hi = box.y_hi;
  f.plot_width = std::min(dx * f.scale, room_x);
  f.plot_height = std::min(dy * f.scale, room_y);
  f.x_ticks = axis_ticks(box.x_lo, box.x_hi, f.plot_width, true);
  if (f.plot_height < 200.0) f.y_ticks = axis_ticks(box.y_lo, box.y_hi, f.plot_height, false);
  f.width = static_cast<int>(std::ceil(std::max(f.left + f.plot_width + kRight, 200.0)));
  f.height = static_cast<int>(std::ceil(kTop + f.plot_height + kTickRoom + kScaleRoom));
  return f;
}

void append_coordinate(std::string& out, double value) {
  if (!std::isfinite(value)) value = 0.0;
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1);
  std::string_view written(text, static_cast<std::size_t>(result.ptr - text));
  if (written == "-0.0") written = "0.0";
  out.append(written);
}

std::string coordinate_text(double value) {
  std::string text;
  append_coordinate(text, value);
  return text;
}

void append_point(std::string& out, char command, const MapFrame& f, const nodes_type& n) {
  out.push_back(command);
  append_coordinate(out, f.px(n.x));
  out.push_back(' ');
  append_coordinate(out, f.py(n.y));
}

const nodes_type& corner(const Catchment& c, const element_type& e, int i) {
  return node_of(c, e.node[i]);
}

std::string whole_text(double value) {
  if (!std::isfinite(value) || std::fabs(value) >= 1e15) return real_text(value);
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", value);
  return text;
}

std::string value_text(const Quantity& q, double value) {
  return kJoinColumns[q.column].value == JoinValue::wet_count ? whole_text(value)
                                                              : real_text(value);
}

std::string svg_open(const char* cls, const MapFrame& f, const char* extra = "") {
  const std::string w = std::to_string(f.width), h = std::to_string(f.height);
  return std::string("<svg class=\"") + cls + "\" width=\"" + w + "\" height=\"" + h +
         "\" viewBox=\"0 0 " + w + " " + h + "\"" + extra + ">\n";
}

// ---- The mesh as paths --------------------------------------------------------------------

char class_letter(std::size_t quantity) {
  return static_cast<char>('a' + quantity);
}

// One path per element, with one class per quantity ("a3 b17 ..."), and a tooltip with its values
// on small meshes.
std::string mesh_paths(const Catchment& c, const MapFrame& f, const std::vector<Quantity>& qs) {
  const bool tooltips = c.DS.Ele.size() <= kTooltipLimit;
  std::string svg = svg_open("map-mesh", f, " role=\"img\"");
  svg.reserve(svg.size() + c.DS.Ele.size() * (tooltips ? 240 : 72));
  for (std::size_t k = 0; k < c.DS.Ele.size(); ++k) {
    const element_type& e = c.DS.Ele[k];
    svg += "<path class=\"";
    for (std::size_t i = 0; i < qs.size(); ++i) {
      if (i > 0) svg += ' ';
      svg += class_letter(i);
      svg += std::to_string(qs[i].classes[k]);
    }
    svg += "\" d=\"";
    append_point(svg, 'M', f, corner(c, e, 0));
    append_point(svg, 'L', f, corner(c, e, 1));
    append_point(svg, 'L', f, corner(c, e, 2));
    svg += "Z\"";
    if (tooltips) {
      svg += "><title>Element " + std::to_string(k + 1);
      for (const Quantity& q : qs) {
        svg.append(", ").append(kJoinColumns[q.column].header).append(" ");
        svg += value_text(q, c.table.columns[q.column][k]);
      }
      svg += "</title></path>\n";
    } else {
      svg += "/>\n";
    }
  }
  svg += "</svg>\n";
  return svg;
}

// ---- The mesh as images -------------------------------------------------------------------

// Which element covers each pixel's centre (-1: none), row by row from the top.
std::vector<std::int32_t> element_pixels(const Catchment& c, const MapFrame& f) {
  const auto width = static_cast<std::size_t>(f.width);
  std::vector<std::int32_t> ids(width * static_cast<std::size_t>(f.height), -1);
  for (std::size_t k = 0; k < c.DS.Ele.size(); ++k) {
    const element_type& e = c.DS.Ele[k];
    double x[3], y[3];
    for (int i = 0; i < 3; ++i) {
      x[i] = f.px(corner(c, e, i).x);
      y[i] = f.py(corner(c, e, i).y);
    }
    const double twice_area = (x[1] - x[0]) * (y[2] - y[0]) - (y[1] - y[0]) * (x[2] - x[0]);
    if (!(std::fabs(twice_area) > 0.0)) continue;  // a line, or not a number
    const double sign = twice_area > 0 ? 1.0 : -1.0;
    // The pixel coordinates lie inside the frame, so they convert to int.
    const int col_lo = std::max(0, static_cast<int>(std::floor(std::min({x[0], x[1], x[2]}))));
    const int col_hi =
        std::min(f.width - 1, static_cast<int>(std::ceil(std::max({x[0], x[1], x[2]}))));
    const int row_lo = std::max(0, static_cast<int>(std::floor(std::min({y[0], y[1], y[2]}))));
    const int row_hi =
        std::min(f.height - 1, static_cast<int>(std::ceil(std::max({y[0], y[1], y[2]}))));
    for (int row = row_lo; row <= row_hi; ++row) {
      const double py = row + 0.5;
      for (int col = col_lo; col <= col_hi; ++col) {
        const double px = col + 0.5;
        // Inside when the centre lies on the inner side of all three edges (or on one).
        bool inside = true;
        for (int i = 0; i < 3 && inside; ++i) {
          const int j = (i + 1) % 3;
          const double edge = (x[j] - x[i]) * (py - y[i]) - (y[j] - y[i]) * (px - x[i]);
          inside = sign * edge >= 0.0;
        }
        if (inside)
          ids[static_cast<std::size_t>(row) * width + static_cast<std::size_t>(col)] =
              static_cast<std::int32_t>(k);
      }
    }
  }
  return ids;
}

// The palette of the images: 0 transparent (outside the mesh), then the classes, then grey for
// no value.
std::vector<PaletteColour> map_palette() {
  std::vector<PaletteColour> palette = {{255, 255, 255, 0}};
  for (int k = 0; k < kColourClasses; ++k) {
    const std::array<int, 3> rgb = class_rgb(k);
    palette.push_back({static_cast<std::uint8_t>(rgb[0]), static_cast<std::uint8_t>(rgb[1]),
                       static_cast<std::uint8_t>(rgb[2]), 255});
  }
  palette.push_back({0xbd, 0xbd, 0xbd, 255});
  return palette;
}

std::string mesh_images(const Catchment& c, const MapFrame& f, const std::vector<Quantity>& qs) {
  const std::vector<std::int32_t> ids = element_pixels(c, f);
  PaletteImage image;
  image.width = f.width;
  image.height = f.height;
  image.palette = map_palette();
  image.pixels.resize(ids.size());
  std::string html;
  for (std::size_t i = 0; i < qs.size(); ++i) {
    for (std::size_t p = 0; p < ids.size(); ++p)
      image.pixels[p] =
          ids[p] < 0
              ? 0
              : static_cast<std::uint8_t>(1 + qs[i].classes[static_cast<std::size_t>(ids[p])]);
    html += "<img class=\"map-raster q" + std::to_string(i + 1) + "\" width=\"" +
            std::to_string(f.width) + "\" height=\"" + std::to_string(f.height) + "\" alt=\"" +
            escape_markup(qs[i].title) + " of every element\" src=\"data:image/png;base64,";
    html += base64_text(encode_png(image));
    html += "\">\n";
  }
  return html;
}

// ---- The river network: widths by discharge or stream order --------------------------------

constexpr int kDischargeClasses = 5;
constexpr int kOrderClasses = 6;  // stream orders above this share the widest line

// How wide each segment is drawn: its class, 0 (the thinnest: no discharge, or on a loop) to
// `classes`, and the width of each class in pixels.
struct RiverWidths {
  bool by_discharge = false;
  double largest = 0.0;  // the largest finite discharge, for the classes' bounds
  int classes = 1;
  std::vector<int> of_segment;
  std::vector<double> pixels;  // per class
};

// The median length in pixels of an element's side, taken as the side of a right isosceles
// triangle of its area: the line widths stay a fraction of it.
double element_size(const Catchment& c, const MapFrame& f) {
  std::vector<double> sizes;
  sizes.reserve(c.DS.Ele.size());
  for (const element_type& e : c.DS.Ele) {
    const nodes_type &a = corner(c, e, 0), &b = corner(c, e, 1), &d = corner(c, e, 2);
    const double ax = f.px(a.x), ay = f.py(a.y);
    const double twice = (f.px(b.x) - ax) * (f.py(d.y) - ay) - (f.py(b.y) - ay) * (f.px(d.x) - ax);
    if (std::isfinite(twice)) sizes.push_back(std::sqrt(std::fabs(twice)));
  }
  if (sizes.empty()) return 0.0;
  const auto middle = sizes.begin() + static_cast<std::ptrdiff_t>(sizes.size() / 2);
  std::nth_element(sizes.begin(), middle, sizes.end());
  return *middle;
}

RiverWidths river_widths(const Catchment& c, const MapFrame& f) {
  RiverWidths w;
  const std::size_t count = c.DS.Riv.size();
  w.of_segment.assign(count, 0);
  if (c.discharge.size() == count) {
    for (double q : c.discharge) {
      if (std::isfinite(q) && q > w.largest) w.largest = q;
    }
  }
  w.by_discharge = w.largest > 0.0;
  if (w.by_discharge) {
    // Classes of equal steps in the square root of the discharge, which widens the small rivers.
    w.classes = kDischargeClasses;
    for (std::size_t k = 0; k < count; ++k) {
      const double q = c.discharge[k];
      if (q == std::numeric_limits<double>::infinity()) {
        w.of_segment[k] = w.classes;
      } else if (std::isfinite(q) && q > 0.0) {
        const double t = std::ceil(std::sqrt(q / w.largest) * w.classes);
        w.of_segment[k] = std::clamp(static_cast<int>(t), 1, w.classes);
      }
    }
  } else {
    std::int32_t highest = 1;
    for (std::int32_t order : c.stream_order)
      highest = std::max(highest, order);
    w.classes = std::min<int>(highest, kOrderClasses);
    for (std::size_t k = 0; k < count && k < c.stream_order.size(); ++k)
      w.of_segment[k] = std::min<int>(c.stream_order[k], w.classes);
  }
  // The widest line is a third of an element's side, between 1.2 and 4 pixels; the thinnest a
  // fifth of that, at least 0.4.
  const double widest = std::clamp(element_size(c, f) / 3.0, 1.2, 4.0);
  const double thinnest = std::max(0.4, widest / 5.0);
  for (int k = 0; k <= w.classes; ++k) {
    w.pixels.push_back(thinnest + (widest - thinnest) * k / w.classes);
  }
  return w;
}

std::string width_text(double pixels) {
  char text[16];
  std::snprintf(text, sizeof text, "%.2f", pixels);
  return text;
}

// The segments of one width class, each from its FromNode to its ToNode, as one path's "d".
std::string class_strokes(const Catchment& c, const MapFrame& f, const RiverWidths& w, int k) {
  std::string d;
  for (std::size_t s = 0; s < c.DS.Riv.size(); ++s) {
    if (w.of_segment[s] != k) continue;
    append_point(d, 'M', f, node_of(c, c.DS.Riv[s].FromNode));
    append_point(d, 'L', f, node_of(c, c.DS.Riv[s].ToNode));
  }
  return d;
}

// The river: a dark casing under a white line, class by class from the thinnest, the casings
// first so that the lines join without seams.
std::string river_paths(const Catchment& c, const MapFrame& f, const RiverWidths& w) {
  std::vector<std::string> strokes;
  for (int k = 0; k <= w.classes; ++k)
    strokes.push_back(class_strokes(c, f, w, k));
  std::string svg = "<g class=\"river\" data-segments=\"" + std::to_string(c.DS.Riv.size()) +
                    "\" data-width-by=\"" + (w.by_discharge ? "discharge" : "order") + "\">\n";
  for (int k = 0; k <= w.classes; ++k) {
    if (strokes[static_cast<std::size_t>(k)].empty()) continue;
    svg += "<path class=\"river-casing\" stroke-width=\"" +
           width_text(w.pixels[static_cast<std::size_t>(k)] + 1.0) + "\" d=\"" +
           strokes[static_cast<std::size_t>(k)] + "\"/>\n";
  }
  for (int k = 0; k <= w.classes; ++k) {
    if (strokes[static_cast<std::size_t>(k)].empty()) continue;
    svg += "<path class=\"river-line\" data-class=\"" + std::to_string(k) + "\" stroke-width=\"" +
           width_text(w.pixels[static_cast<std::size_t>(k)]) + "\" d=\"" +
           strokes[static_cast<std::size_t>(k)] + "\"/>\n";
  }
  svg += "</g>\n";
  return svg;
}

// A discharge of a class's bound, short: three significant digits, whole numbers from 100 on
// (and scientific notation from a million on).
std::string discharge_text(double q) {
  char text[32];
  if (q >= 100.0 && q < 1e6) {
    std::snprintf(text, sizeof text, "%.0f", q);
  } else {
    std::snprintf(text, sizeof text, "%.3g", q);
  }
  return text;
}

// The key of the line widths: a sample of each class with what it stands for.
std::string river_legend(const RiverWidths& w) {
  std::string svg =
      "<svg class=\"map-river-legend\" width=\"600\" height=\"40\" viewBox=\"0 0 600 "
      "40\">\n<text class=\"legend-title\" x=\"10\" y=\"14\">";
  svg += w.by_discharge ? "River width: time-mean discharge (m\u00b3/day)"
                        : "River width: stream order (Strahler)";
  svg += "</text>\n";
  double x = 10.0;
  for (int k = 1; k <= w.classes; ++k) {
    std::string label;
    if (w.by_discharge) {
      const double bound =
          w.largest * (static_cast<double>(k) / w.classes) * (static_cast<double>(k) / w.classes);
      label = "\u2264 " + discharge_text(bound);
    } else {
      label = std::to_string(k) + (k == kOrderClasses ? "+" : "");
    }
    svg += "<path class=\"river-casing\" stroke-width=\"" +
           width_text(w.pixels[static_cast<std::size_t>(k)] + 1.0) + "\" d=\"M" +
           coordinate_text(x) + " 30h24\"/><path class=\"river-line\" stroke-width=\"" +
           width_text(w.pixels[static_cast<std::size_t>(k)]) + "\" d=\"M" + coordinate_text(x) +
           " 30h24\"/><text x=\"" + coordinate_text(x + 30) + "\" y=\"34\">" +
           escape_markup(label) + "</text>\n";
    x += 36.0 + kLabelWidth * static_cast<double>(label.size());
  }
  svg += "</svg>\n";
  return svg;
}

// ---- Axes, north arrow, scale bar, outlet ---------------------------------------------------

// A length of 1, 2 or 5 times a power of ten, at most `longest`.
double scale_bar_length(double longest) {
  if (!(longest > 0.0) || !std::isfinite(longest)) return 0.0;
  const double magnitude = std::pow(10.0, std::floor(std::log10(longest)));
  for (double m : {5.0, 2.0, 1.0}) {
    if (m * magnitude <= longest) return m * magnitude;
  }
  return magnitude;
}

std::string length_text(double metres) {
  char text[64];
  if (metres >= 1000.0) {
    std::snprintf(text, sizeof text, "%g km", metres / 1000.0);
  } else {
    std::snprintf(text, sizeof text, "%g m", metres);
  }
  return text;
}

// The plot area's outline with the coordinates at its ticks, x below and y to the left.
std::string axes(const MapFrame& f) {
  const double bottom = kTop + f.plot_height, right = f.left + f.plot_width;
  std::string svg = "<g class=\"map-axes\"><path class=\"map-box\" d=\"M" +
                    coordinate_text(f.left) + " " + coordinate_text(kTop) + "H" +
                    coordinate_text(right) + "V" + coordinate_text(bottom) + "H" +
                    coordinate_text(f.left) + "Z\"/>\n";
  for (const Tick& tick : f.x_ticks) {
    const std::string x = coordinate_text(f.px(tick.value));
    svg += "<path d=\"M" + x + " " + coordinate_text(bottom) +
           "v5\"/><text class=\"x-label\" x=\"" + x + "\" y=\"" + coordinate_text(bottom + 18) +
           "\" text-anchor=\"middle\">" + escape_markup(coordinate_label(tick)) + "</text>\n";
  }
  for (const Tick& tick : f.y_ticks) {
    const std::string y = coordinate_text(f.py(tick.value));
    svg += "<path d=\"M" + coordinate_text(f.left) + " " + y +
           "h-5\"/><text class=\"y-label\" x=\"" + coordinate_text(f.left - 8) + "\" y=\"" +
           coordinate_text(f.py(tick.value) + 4) + "\" text-anchor=\"end\">" +
           escape_markup(coordinate_label(tick)) + "</text>\n";
  }
  svg += "</g>\n";
  return svg;
}

// An arrow pointing up the page, to the north when y is a northing, in the top right corner.
std::string north_arrow(const MapFrame& f) {
  const double x = f.width - kRight / 2;
  const std::string cx = coordinate_text(x), l = coordinate_text(x - 8), r = coordinate_text(x + 8);
  return "<g class=\"north-arrow\"><title>North (y grows up the page)</title><text x=\"" + cx +
         "\" y=\"" + coordinate_text(kTop + 12) + "\" text-anchor=\"middle\">N</text><path d=\"M" +
         cx + " " + coordinate_text(kTop + 18) + "L" + r + " " + coordinate_text(kTop + 50) + "L" +
         cx + " " + coordinate_text(kTop + 42) + "L" + l + " " + coordinate_text(kTop + 50) +
         "Z\"/><path class=\"north-half\" d=\"M" + cx + " " + coordinate_text(kTop + 18) + "L" + r +
         " " + coordinate_text(kTop + 50) + "L" + cx + " " + coordinate_text(kTop + 42) +
         "Z\"/></g>\n";
}

// A bar of a round length, at most a quarter of the plot area's width, in two halves, under the
// coordinates.
std::string scale_bar(const MapFrame& f) {
  const double across = f.plot_width > 0.0 ? f.plot_width : f.plot_height;
  const double length = scale_bar_length(across / 4.0 / f.scale);
  if (!(length > 0.0)) return "";
  const double bar = length * f.scale;
  const double y = kTop + f.plot_height + kTickRoom + 14;
  const std::string x0 = coordinate_text(f.left), y0 = coordinate_text(y - 3);
  return "<g class=\"scale-bar\"><rect class=\"dark\" x=\"" + x0 + "\" y=\"" + y0 + "\" width=\"" +
         coordinate_text(bar / 2) + "\" height=\"6\"/><rect x=\"" +
         coordinate_text(f.left + bar / 2) + "\" y=\"" + y0 + "\" width=\"" +
         coordinate_text(bar / 2) + "\" height=\"6\"/><text x=\"" +
         coordinate_text(f.left + bar + 6) + "\" y=\"" + coordinate_text(y + 4) + "\">" +
         length_text(length) + "</text></g>\n";
}

std::string overlay(const Catchment& c, const MapFrame& f, const RiverWidths& w) {
  std::string svg = svg_open("map-overlay", f);
  svg += axes(f);
  if (c.river.ok() && !c.DS.Riv.empty()) svg += river_paths(c, f, w);
  if (c.river.ok() && c.outlet.ok()) {
    const river_segment_type& s = c.DS.Riv[static_cast<std::size_t>(c.chosen)];
    const nodes_type& to = node_of(c, s.ToNode);
    std::string d;
    append_point(d, 'M', f, node_of(c, s.FromNode));
    append_point(d, 'L', f, to);
    svg += "<path class=\"outlet-segment\" stroke-width=\"" + width_text(w.pixels.back() + 0.8) +
           "\" d=\"" + d + "\"/>\n";
    svg += "<circle class=\"outlet\" data-segment=\"" + std::to_string(c.chosen + 1) + "\" cx=\"" +
           coordinate_text(f.px(to.x)) + "\" cy=\"" + coordinate_text(f.py(to.y)) +
           "\" r=\"7\"><title>Outlet: segment " + std::to_string(c.chosen + 1) +
           "</title></circle>\n";
  }
  svg += north_arrow(f);
  svg += scale_bar(f);
  svg += "</svg>\n";
  return svg;
}

// ---- The colour scales --------------------------------------------------------------------

constexpr double kLegendBar = 420.0;

std::string legend(const Quantity& q, std::size_t index) {
  std::string svg = "<svg class=\"map-legend legend-q" + std::to_string(index + 1) +
                    "\" width=\"600\" height=\"64\" viewBox=\"0 0 600 64\">\n";
  svg += "<text class=\"legend-title\" x=\"10\" y=\"14\">" + escape_markup(q.what) + "</text>\n";
  const double x0 = 10.0, y0 = 22.0, h = 14.0;
  if (std::isnan(q.lo)) {
    svg += "<rect x=\"10\" y=\"22\" width=\"28\" height=\"14\" fill=\"" +
           std::string(kNoValueColour) + "\"/><text x=\"44\" y=\"33\">no finite value for any " +
           "element</text>\n</svg>\n";
    return svg;
  }
  const bool constant = q.lo == q.hi;
  const double step = kLegendBar / kColourClasses;
  for (int k = 0; k < kColourClasses; ++k) {
    const int shown = constant ? colour_class(q.lo, q.lo, q.hi) : k;
    // Each a little wider than its step, so that no seam shows between neighbours.
    svg += "<rect x=\"" + coordinate_text(x0 + k * step) + "\" y=\"22\" width=\"" +
           coordinate_text(step + 0.3) + "\" height=\"14\" fill=\"" + class_colour(shown) + "\"/>";
  }
  svg += "\n";
  std::vector<Tick> ticks;
  if (!constant) ticks = linear_ticks(q.lo, q.hi, 5);
  // A single value, or a range too wide for round ticks: the ends are labelled.
  if (ticks.empty()) {
    ticks.push_back(Tick{q.lo, value_text(q, q.lo)});
    if (!constant) ticks.push_back(Tick{q.hi, value_text(q, q.hi)});
  }
  for (const Tick& tick : ticks) {
    // Halves, so that the span of the most distant finite values stays finite.
    const double x = constant
                         ? x0 + kLegendBar / 2
                         : x0 + (tick.value / 2 - q.lo / 2) / (q.hi / 2 - q.lo / 2) * kLegendBar;
    if (!(x >= x0 - 0.5 && x <= x0 + kLegendBar + 0.5)) continue;
    const std::string xt = coordinate_text(x);
    svg += "<path class=\"tick\" d=\"M" + xt + " " + std::to_string(y0 + h) + "v5\"/><text x=\"" +
           xt + "\" y=\"" + std::to_string(y0 + h + 17) + "\" text-anchor=\"middle\">" +
           escape_markup(tick.label) + "</text>\n";
  }
  svg += "<text x=\"" + coordinate_text(x0 + kLegendBar + 10) + "\" y=\"33\">" +
         escape_markup(q.unit) + "</text>\n";
  if (q.has_nan) {
    svg += "<rect x=\"520\" y=\"22\" width=\"20\" height=\"14\" fill=\"" +
           std::string(kNoValueColour) + "\"/><text x=\"544\" y=\"33\">no value</text>\n";
  }
  if (q.has_infinite) {
    svg +=
        "<text class=\"legend-note\" x=\"10\" y=\"62\">\u00b1inf takes the colour of its "
        "end of the scale</text>\n";
  }
  svg += "</svg>\n";
  return svg;
}

std::string width_words(const Catchment& c, const RiverWidths& w) {
  const std::string flux = model_file_name(c.project, ModelFile::river_flux_1);
  if (w.by_discharge) {
    return "Its lines widen with each segment's time-mean discharge in " + escape_markup(flux) +
           ". ";
  }
  std::string words =
      "Its lines widen with each segment's stream order (Strahler's, from the "
      "down references), as ";
  if (!c.discharge_read.ok()) {
    words += escape_markup(c.discharge_read.message());
  } else if (c.discharge.size() != c.DS.Riv.size()) {
    words += escape_markup(flux) + " was not read";
  } else {
    words += "no segment has a positive time-mean discharge in " + escape_markup(flux);
  }
  return words + ". ";
}

std::string outlet_words(const Catchment& c, const RiverWidths& w) {
  if (!c.river.ok()) {
    return "The river network is not drawn: " + escape_markup(c.river.message()) + ".";
  }
  std::string words = "The river network of " + escape_markup(c.riv_name) + " (" +
                      std::to_string(c.DS.Riv.size()) +
                      " segments) is drawn over it, each segment from its FromNode to its "
                      "ToNode. " +
                      width_words(c, w);
  if (!c.outlet.ok()) {
    return words + "No outlet is marked: " + escape_markup(c.outlet.message()) + ".";
  }
  return words + "The ring marks the downstream end of segment " + std::to_string(c.chosen + 1) +
         ", whose discharge the hydrograph shows (" +
         (c.chosen_by_file ? std::string("chosen by outletID")
                           : "the first outlet segment of " + escape_markup(c.riv_name)) +
         ").";
}

}  // namespace

Status check_map_drawable(const Catchment& c) {
  if (Status s = check_plan_coordinates(c); !s.ok()) return s;
  const PlanBox box = plan_box(c);
  if (!(box.x_lo <= box.x_hi)) return Status();
  if (!std::isfinite(box.x_hi - box.x_lo) || !std::isfinite(box.y_hi - box.y_lo)) {
    char text[160];
    std::snprintf(text, sizeof text, ": the nodes span x %g to %g and y %g to %g", box.x_lo,
                  box.x_hi, box.y_lo, box.y_hi);
    return Status::failure(c.mesh_name + text + ", too far apart for a map to draw");
  }
  return Status();
}

int colour_class(double value, double lo, double hi) {
  if (std::isnan(value)) return kColourClasses;
  if (value == std::numeric_limits<double>::infinity()) return kColourClasses - 1;
  if (value == -std::numeric_limits<double>::infinity()) return 0;
  if (std::isnan(lo) || std::isnan(hi)) return kColourClasses;
  if (!(hi > lo)) return kColourClasses / 2;
  // Halves, so that the span of the most distant finite values stays finite; a value outside the
  // bounds, or infinite bounds, fall to the end classes before any conversion.
  const double t = (value / 2 - lo / 2) / (hi / 2 - lo / 2) * kColourClasses;
  if (!(t >= 0.0)) return 0;
  if (!(t < kColourClasses)) return kColourClasses - 1;
  return static_cast<int>(t);
}

std::string class_colour(int colour_class) {
  if (colour_class >= kColourClasses || colour_class < 0) return kNoValueColour;
  const std::array<int, 3> rgb = class_rgb(colour_class);
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", rgb[0], rgb[1], rgb[2]);
  return text;
}

std::string map_style(const Catchment& c, std::size_t vector_limit) {
  if (c.DS.Ele.empty()) return "";
  std::string css = R"(
.map-choice { position: absolute; opacity: 0; pointer-events: none; }
.map-tabs label { display: inline-block; padding: 4px 10px; margin: 2px 2px 0 0; font-size: 13px;
  border: 1px solid #d4d4d4; border-bottom: none; background: #efefef; cursor: pointer; }
.map-frame { position: relative; width: 100%; background: #fff; outline: 1px solid #e2e2e2; }
.map-frame > svg, .map-frame > img { position: absolute; left: 0; top: 0; width: 100%;
  height: 100%; }
.map-overlay { pointer-events: none; }
.map-mesh path { stroke-width: 0.6; stroke-linejoin: round; }
.map-box { fill: none; stroke: #8a8a8a; stroke-width: 1; }
.map-axes path { stroke: #555; }
.map-axes text, .north-arrow text { font-size: 11px; fill: #333; }
.north-arrow text { font-size: 13px; font-weight: bold; }
.north-arrow path { fill: #fff; stroke: #222; stroke-width: 1.2; stroke-linejoin: round; }
.north-arrow path.north-half { fill: #222; }
.river-casing { fill: none; stroke: #1b1b1b; stroke-opacity: 0.75; stroke-linecap: round;
  stroke-linejoin: round; }
.river-line { fill: none; stroke: #ffffff; stroke-linecap: round; stroke-linejoin: round; }
.outlet-segment { fill: none; stroke: #e11d48; stroke-linecap: round; }
.outlet { fill: none; stroke: #e11d48; stroke-width: 3; }
.scale-bar rect { fill: #fff; stroke: #222; stroke-width: 1; }
.scale-bar rect.dark { fill: #222; }
.scale-bar text, .map-legend text, .map-river-legend text { font-size: 12px; fill: #333; }
.map-legend .legend-title, .map-river-legend .legend-title { font-size: 13px; fill: #222; }
.map-legend .tick { stroke: #333; }
.map-legend, .map-river-legend { max-width: 100%; height: auto; }
.map-raster, .map-legend { display: none; }
)";
  const bool paths = c.DS.Ele.size() <= vector_limit;
  const bool edges = c.DS.Ele.size() <= kTooltipLimit;
  // Small meshes show their element edges; on larger ones each element is outlined in its own
  // colour, which closes the hairline seams between neighbours.
  if (paths && edges) css += ".map-mesh path { stroke: #ffffff; stroke-opacity: 0.55; }\n";
  for (std::size_t i = 0; i < kMappedQuantities; ++i) {
    const std::string tab = "#map-q" + std::to_string(i + 1) + ":checked ~ ";
    css += tab + ".map-tabs label[for=map-q" + std::to_string(i + 1) +
           "] { background: #fff; font-weight: bold; }\n";
    css += tab + ".map-legends .legend-q" + std::to_string(i + 1) + " { display: block; }\n";
    if (!paths) {
      css += tab + ".map-frame .q" + std::to_string(i + 1) + " { display: block; }\n";
      continue;
    }
    for (int k = 0; k <= kColourClasses; ++k) {
      const std::string colour = class_colour(k);
      css += tab + ".map-frame ." + class_letter(i) + std::to_string(k) + " { fill: " + colour;
      if (!edges) css += "; stroke: " + colour;
      css += " }\n";
    }
  }
  return css;
}

std::string map_section(const Catchment& c, std::size_t vector_limit) {
  std::string html = "<section id=\"map\">\n<h2>Map of the catchment</h2>\n";
  if (c.DS.Ele.empty()) {
    return html + "<p class=\"note\">" + escape_markup(c.mesh_name) +
           " holds no elements: there is nothing to map.</p>\n</section>\n";
  }
  if (Status s = check_map_drawable(c); !s.ok()) {
    return html + "<p class=\"note\">The map cannot be drawn: " + escape_markup(s.message()) +
           ".</p>\n</section>\n";
  }
  const std::vector<Quantity> qs = map_quantities(c);
  const MapFrame f = map_frame(c);
  const RiverWidths widths = river_widths(c, f);
  const bool paths = c.DS.Ele.size() <= vector_limit;
  html += "<p class=\"note\">Each of the " + std::to_string(c.DS.Ele.size()) + " elements of " +
          escape_markup(c.mesh_name) +
          " is drawn as its triangle, coloured by its value in jointable.txt; choose the "
          "quantity with the tabs. " +
          outlet_words(c, widths) + "</p>\n";
  html += "<div class=\"map\" data-elements=\"" + std::to_string(c.DS.Ele.size()) + "\">\n";
  for (std::size_t i = 0; i < qs.size(); ++i) {
    html += "<input type=\"radio\" class=\"map-choice\" name=\"map-quantity\" id=\"map-q" +
            std::to_string(i + 1) + "\"" + (i == 0 ? " checked" : "") + ">\n";
  }
  html += "<div class=\"map-tabs\">";
  for (std::size_t i = 0; i < qs.size(); ++i) {
    html += "<label for=\"map-q" + std::to_string(i + 1) + "\">" + escape_markup(qs[i].title) +
            "</label>";
  }
  // The frame keeps the map's proportions as it scales with the page, up to its full size.
  html += "</div>\n<div class=\"map-frame\" style=\"max-width:" + std::to_string(f.width) +
          "px;aspect-ratio:" + std::to_string(f.width) + " / " + std::to_string(f.height) + "\">\n";
  html += paths ? mesh_paths(c, f, qs) : mesh_images(c, f, qs);
  html += overlay(c, f, widths);
  html += "</div>\n<div class=\"map-legends\">\n";
  for (std::size_t i = 0; i < qs.size(); ++i)
    html += legend(qs[i], i);
  if (c.river.ok() && !c.DS.Riv.empty()) html += river_legend(widths);
  html += "</div>\n</div>\n<p class=\"note\">Plan coordinates of " + escape_markup(c.mesh_name) +
          " as the mesh gives them, x to the right and y up, at one scale; the north arrow "
          "assumes that y grows to the north and the scale bar that the coordinates are in "
          "metres";
  if (!paths) {
    html += "; with more than " + std::to_string(vector_limit) +
            " elements the mesh is drawn as one image per quantity";
  }
  html += ". The colours step in " + std::to_string(kColourClasses) +
          " equal classes from the smallest to the largest finite value; grey is an element "
          "without a value (a run without steps).</p>\n</section>\n";
  return html;
}

}  // namespace basinpost::report
