#include "report/maps/catchment_map.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "report/plots/page_parts.hpp"
#include "report/plots/png_image.hpp"
#include "report/plots/svg_plot.hpp"
#include "textio/fixed_format.hpp"

namespace basinpost::report {

namespace {

constexpr double kMapWidth = 1100.0;  // the largest frame of the map, in CSS pixels
constexpr double kMapHeight = 620.0;
constexpr double kMargin = 10.0;
constexpr double kScaleRoom = 24.0;  // below the mesh, for the scale bar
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

// The name and the unit of a join table column, by its header.
struct QuantityName {
  std::string_view header;
  std::string_view title;
  std::string_view unit;
};

constexpr QuantityName kQuantityNames[] = {
    {"GW", "Groundwater", "m"},           {"unsat", "Unsaturated storage", "m"},
    {"is", "Interception loss", "m/day"}, {"trans", "Transpiration", "m/day"},
    {"evapo", "Evaporation", "m/day"},    {"maxGW", "Wet steps", "steps"},
};

// One quantity of the map: a column of the join table, its colour scale and classes.
struct Quantity {
  std::size_t column = 0;  // in kJoinColumns
  std::string title;
  std::string unit;
  std::string what;  // the legend's caption
  double lo = NAN;   // the smallest and largest value that is a number
  double hi = NAN;
  bool has_nan = false;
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
    Quantity q;
    q.column = column;
    q.title = std::string(join.header);
    for (const QuantityName& name : kQuantityNames) {
      if (name.header == join.header) {
        q.title = std::string(name.title);
        q.unit = std::string(name.unit);
      }
    }
    q.what = join.value == JoinValue::wet_count
                 ? "Steps with the groundwater above the element's depth less 0.3 m (" + q.unit +
                       "), column " + std::string(join.header)
                 : q.title + ", time mean (" + q.unit + "), column " + std::string(join.header);
    const std::vector<double>& values = c.table.columns[column];
    for (double v : values) {
      if (std::isnan(v)) {
        q.has_nan = true;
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

struct MapFrame {
  double x_lo = 0.0, y_hi = 0.0;  // the plan coordinates of the frame's top left, less the margin
  double scale = 1.0;             // pixels per unit of the plan coordinates
  int width = 0, height = 0;      // the frame in pixels
  double px(double x) const { return kMargin + (x - x_lo) * scale; }
  double py(double y) const { return kMargin + (y_hi - y) * scale; }
};

// A frame that holds every corner node and every river node, at one scale in x and y.
MapFrame map_frame(const Catchment& c) {
  double x_lo = std::numeric_limits<double>::infinity(), x_hi = -x_lo, y_lo = x_lo, y_hi = -x_lo;
  auto take = [&](std::int32_t node) {
    const nodes_type& n = c.DS.Node[static_cast<std::size_t>(node - 1)];
    if (!std::isfinite(n.x) || !std::isfinite(n.y)) return;
    x_lo = std::min(x_lo, n.x);
    x_hi = std::max(x_hi, n.x);
    y_lo = std::min(y_lo, n.y);
    y_hi = std::max(y_hi, n.y);
  };
  for (const element_type& e : c.DS.Ele) {
    for (std::int32_t r : e.node)
      take(r);
  }
  for (const river_segment_type& s : c.DS.Riv) {
    take(s.FromNode);
    take(s.ToNode);
  }
  MapFrame f;
  if (!(x_lo <= x_hi)) x_lo = x_hi = y_lo = y_hi = 0.0;
  const double dx = x_hi - x_lo, dy = y_hi - y_lo;
  const double room_x = kMapWidth - 2 * kMargin, room_y = kMapHeight - 2 * kMargin - kScaleRoom;
  f.scale = std::min(dx > 0 ? room_x / dx : std::numeric_limits<double>::infinity(),
                     dy > 0 ? room_y / dy : std::numeric_limits<double>::infinity());
  if (!std::isfinite(f.scale)) f.scale = 1.0;
  f.x_lo = x_lo;
  f.y_hi = y_hi;
  f.width = static_cast<int>(std::ceil(dx * f.scale + 2 * kMargin));
  f.height = static_cast<int>(std::ceil(dy * f.scale + 2 * kMargin + kScaleRoom));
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

void append_point(std::string& out, char command, const MapFrame& f, const nodes_type& n) {
  out.push_back(command);
  append_coordinate(out, f.px(n.x));
  out.push_back(' ');
  append_coordinate(out, f.py(n.y));
}

const nodes_type& corner(const Catchment& c, const element_type& e, int i) {
  return c.DS.Node[static_cast<std::size_t>(e.node[i] - 1)];
}

std::string whole_text(double value) {
  if (!std::isfinite(value)) return real_text(value);
  char text[64];
  std::snprintf(text, sizeof text, "%.0f", value);
  return text;
}

std::string value_text(const Quantity& q, double value) {
  return kJoinColumns[q.column].value == JoinValue::wet_count ? whole_text(value)
                                                              : real_text(value);
}

// ---- The mesh as paths --------------------------------------------------------------------

char class_letter(std::size_t quantity) {
  return static_cast<char>('a' + quantity);
}

// One path per element, with one class per quantity ("a3 b17 ..."), and a tooltip with its values
// on small meshes.
std::string mesh_paths(const Catchment& c, const MapFrame& f, const std::vector<Quantity>& qs) {
  const bool tooltips = c.DS.Ele.size() <= kTooltipLimit;
  std::string svg = "<svg class=\"map-mesh\" width=\"" + std::to_string(f.width) + "\" height=\"" +
                    std::to_string(f.height) + "\" viewBox=\"0 0 " + std::to_string(f.width) + " " +
                    std::to_string(f.height) + "\" role=\"img\">\n";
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

// ---- The river network, the outlet and the scale bar ---------------------------------------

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

std::string overlay(const Catchment& c, const MapFrame& f) {
  std::string svg = "<svg class=\"map-overlay\" width=\"" + std::to_string(f.width) +
                    "\" height=\"" + std::to_string(f.height) + "\" viewBox=\"0 0 " +
                    std::to_string(f.width) + " " + std::to_string(f.height) + "\">\n";
  if (c.river.ok() && !c.DS.Riv.empty()) {
    std::string d;
    for (const river_segment_type& s : c.DS.Riv) {
      append_point(d, 'M', f, c.DS.Node[static_cast<std::size_t>(s.FromNode - 1)]);
      append_point(d, 'L', f, c.DS.Node[static_cast<std::size_t>(s.ToNode - 1)]);
    }
    svg += "<path class=\"river-casing\" d=\"" + d + "\"/>\n";
    svg += "<path class=\"river\" data-segments=\"" + std::to_string(c.DS.Riv.size()) + "\" d=\"" +
           d + "\"/>\n";
  }
  if (c.river.ok() && c.outlet.ok()) {
    const river_segment_type& s = c.DS.Riv[static_cast<std::size_t>(c.chosen)];
    const nodes_type& from = c.DS.Node[static_cast<std::size_t>(s.FromNode - 1)];
    const nodes_type& to = c.DS.Node[static_cast<std::size_t>(s.ToNode - 1)];
    std::string d;
    append_point(d, 'M', f, from);
    append_point(d, 'L', f, to);
    svg += "<path class=\"outlet-segment\" d=\"" + d + "\"/>\n";
    std::string cx, cy;
    append_coordinate(cx, f.px(to.x));
    append_coordinate(cy, f.py(to.y));
    svg += "<circle class=\"outlet\" data-segment=\"" + std::to_string(c.chosen + 1) + "\" cx=\"" +
           cx + "\" cy=\"" + cy + "\" r=\"7\"><title>Outlet: segment " +
           std::to_string(c.chosen + 1) + "</title></circle>\n";
  }
  // A scale bar of a round length, at most a fifth of the frame's width, under the mesh.
  const double length = scale_bar_length((f.width - 2 * kMargin) / 5.0 / f.scale);
  if (length > 0.0) {
    std::string x1, x2, y, x_text;
    append_coordinate(x1, kMargin);
    append_coordinate(x2, kMargin + length * f.scale);
    append_coordinate(y, f.height - kScaleRoom / 2);
    append_coordinate(x_text, kMargin + length * f.scale + 6);
    svg += "<g class=\"scale-bar\"><path d=\"M" + x1 + " " + y + "H" + x2 + "\"/><text x=\"" +
           x_text + "\" y=\"" + std::to_string(static_cast<int>(f.height - kScaleRoom / 2 + 4)) +
           "\">" + length_text(length) + "</text></g>\n";
  }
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
           std::string(kNoValueColour) +
           "\"/><text x=\"44\" y=\"33\">no value for any element (nan)</text>\n</svg>\n";
    return svg;
  }
  const bool constant = q.lo == q.hi;
  const double step = kLegendBar / kColourClasses;
  for (int k = 0; k < kColourClasses; ++k) {
    const int shown = constant ? colour_class(q.lo, q.lo, q.hi) : k;
    // Each a little wider than its step, so that no seam shows between neighbours.
    std::string x, width;
    append_coordinate(x, x0 + k * step);
    append_coordinate(width, step + 0.3);
    svg += "<rect x=\"" + x + "\" y=\"22\" width=\"" + width + "\" height=\"14\" fill=\"" +
           class_colour(shown) + "\"/>";
  }
  svg += "\n";
  std::vector<Tick> ticks;
  if (constant) {
    ticks.push_back(Tick{q.lo, value_text(q, q.lo)});
  } else {
    ticks = linear_ticks(q.lo, q.hi, 5);
  }
  for (const Tick& tick : ticks) {
    const double x =
        constant ? x0 + kLegendBar / 2 : x0 + (tick.value - q.lo) / (q.hi - q.lo) * kLegendBar;
    if (x < x0 - 0.5 || x > x0 + kLegendBar + 0.5) continue;
    std::string xt;
    append_coordinate(xt, x);
    svg += "<path class=\"tick\" d=\"M" + xt + " " + std::to_string(y0 + h) + "v5\"/><text x=\"" +
           xt + "\" y=\"" + std::to_string(y0 + h + 17) + "\" text-anchor=\"middle\">" +
           escape_markup(tick.label) + "</text>\n";
  }
  std::string unit_x;
  append_coordinate(unit_x, x0 + kLegendBar + 10);
  svg += "<text x=\"" + unit_x + "\" y=\"33\">" + escape_markup(q.unit) + "</text>\n";
  if (q.has_nan) {
    svg += "<rect x=\"520\" y=\"22\" width=\"20\" height=\"14\" fill=\"" +
           std::string(kNoValueColour) + "\"/><text x=\"544\" y=\"33\">no value</text>\n";
  }
  svg += "</svg>\n";
  return svg;
}

std::string outlet_words(const Catchment& c) {
  if (!c.river.ok()) {
    return "The river network is not drawn: " + escape_markup(c.river.message()) + ".";
  }
  std::string words = "The river network of " + escape_markup(c.riv_name) + " (" +
                      std::to_string(c.DS.Riv.size()) +
                      " segments) is drawn over it, each segment from its FromNode to its "
                      "ToNode. ";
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

int colour_class(double value, double lo, double hi) {
  if (std::isnan(value) || std::isnan(lo) || std::isnan(hi)) return kColourClasses;
  if (!(hi > lo)) return kColourClasses / 2;
  const double t = (value - lo) / (hi - lo) * kColourClasses;
  return std::clamp(static_cast<int>(std::floor(t)), 0, kColourClasses - 1);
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
.map-tabs label { display: inline-block; padding: 4px 10px; margin-right: 2px; font-size: 13px;
  border: 1px solid #d4d4d4; border-bottom: none; background: #efefef; cursor: pointer; }
.map-frame { position: relative; background: #fff; border: 1px solid #e2e2e2; }
.map-frame > svg, .map-frame > img { position: absolute; left: 0; top: 0; }
.map-overlay { pointer-events: none; }
.map-mesh path { stroke-width: 0.6; stroke-linejoin: round; }
.river-casing { fill: none; stroke: #1b1b1b; stroke-width: 3.6; stroke-linecap: round; }
.river { fill: none; stroke: #ffffff; stroke-width: 1.8; stroke-linecap: round; }
.outlet-segment { fill: none; stroke: #e11d48; stroke-width: 3.2; stroke-linecap: round; }
.outlet { fill: none; stroke: #e11d48; stroke-width: 3; }
.scale-bar path { stroke: #222; stroke-width: 2; }
.scale-bar text, .map-legend text { font-size: 12px; fill: #333; }
.map-legend .legend-title { font-size: 13px; fill: #222; }
.map-legend .tick { stroke: #333; }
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
  const std::vector<Quantity> qs = map_quantities(c);
  const MapFrame f = map_frame(c);
  const bool paths = c.DS.Ele.size() <= vector_limit;
  html += "<p class=\"note\">Each of the " + std::to_string(c.DS.Ele.size()) + " elements of " +
          escape_markup(c.mesh_name) +
          " is drawn as its triangle, coloured by its value in jointable.txt; choose the "
          "quantity with the tabs. " +
          outlet_words(c) + "</p>\n";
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
  html += "</div>\n<div class=\"map-frame\" style=\"width:" + std::to_string(f.width) +
          "px;height:" + std::to_string(f.height) + "px\">\n";
  html += paths ? mesh_paths(c, f, qs) : mesh_images(c, f, qs);
  html += overlay(c, f);
  html += "</div>\n<div class=\"map-legends\">\n";
  for (std::size_t i = 0; i < qs.size(); ++i)
    html += legend(qs[i], i);
  html += "</div>\n</div>\n<p class=\"note\">Plan coordinates of " + escape_markup(c.mesh_name) +
          ", x to the right and y up, at one scale";
  if (!paths) {
    html += "; with more than " + std::to_string(vector_limit) +
            " elements the mesh is drawn as one image per quantity";
  }
  html += ". The colours step in " + std::to_string(kColourClasses) +
          " equal classes from the smallest to the largest value; grey is an element without "
          "a value (a run without steps).</p>\n</section>\n";
  return html;
}

}  // namespace basinpost::report
