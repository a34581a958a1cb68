#pragma once

// Line and point plots drawn as inline SVG: axes with ticks and units, calendar date ticks for
// time series, a logarithmic value scale, gaps where values are missing, a shaded x range, the
// 1:1 line and a text box beside the plot area.

#include <string>
#include <string_view>
#include <vector>

namespace basinpost::report {

// One drawn series: a line through its points, broken wherever a value is not finite (or not
// positive on a log scale), a cloud of dots, or a band filled between y_low and y.
struct Series {
  std::string label;
  std::string colour;
  std::vector<double> x;
  std::vector<double> y;
  bool dots = false;
  std::vector<double> y_low = {};  // when not empty, the series is the band from y_low up to y
};

enum class Scale { linear, log };

struct Plot {
  std::string id;  // names the plot in the page (data-plot attribute)
  std::string x_label;
  std::string y_label;
  bool x_is_time = false;         // x in days since 1970-01-01, ticked at calendar dates
  Scale y_scale = Scale::linear;  // the value axis; x is always linear
  bool fixed_x = false;           // take x_lo and x_hi as the x range instead of the data's
  double x_lo = 0.0;
  double x_hi = 1.0;
  // Linear value axes that reach down (or up) to zero: the y axis, and the x axis too when it is
  // neither time nor fixed.
  bool from_zero = false;
  bool one_to_one = false;  // equal x and y ranges and the 1:1 line
  bool shaded = false;      // shade the x range shade_lo to shade_hi
  double shade_lo = 0.0;
  double shade_hi = 0.0;
  std::string shade_label;
  std::vector<std::string> box;  // lines of a text box to the right of the plot area
  bool box_margin = false;       // keep the box's margin free without a box, to align plots
  std::string note;              // drawn in the plot area's middle, e.g. why a series is absent
  int width = 560;
  int height = 300;
  std::vector<Series> series;
};

// The plot as an <svg> element.
std::string render_plot(const Plot& plot);

// An axis tick: its value and its label.
struct Tick {
  double value;
  std::string label;
};

// Ticks at multiples of 1, 2 or 5 times a power of ten covering [lo, hi], about `target` of them.
std::vector<Tick> linear_ticks(double lo, double hi, int target);
// Ticks at the powers of ten in [lo, hi] (lo > 0); with 2 and 5 times them when the range spans
// two decades or less, and with every digit times them within one decade.
std::vector<Tick> log_ticks(double lo, double hi);
// Ticks at calendar boundaries (hours, days, months or years) inside [lo, hi], given in days since
// 1970-01-01: the finest spacing that gives at most `max_ticks` ticks.
std::vector<Tick> date_ticks(double lo, double hi, int max_ticks);

// The "d" attribute of a line through (x[i], y[i]) mapped by the given axis transforms into pixel
// space. Each run of finite points becomes one subpath; when a run holds more points than pixel
// columns, each column keeps its first, lowest, highest and last point, so peaks survive.
struct PixelMap {
  double lo, hi;      // data range
  double p_lo, p_hi;  // pixel range that lo and hi map to
  bool log = false;
  bool usable(double v) const;  // finite, and positive on a log scale
  double map(double v) const;
};
std::string line_path(const std::vector<double>& x, const std::vector<double>& y,
                      const PixelMap& px, const PixelMap& py);
// The "d" attribute of a dot at each usable point (a zero-length stroke, drawn round); points
// that fall on the same half pixel are drawn once.
std::string dot_path(const std::vector<double>& x, const std::vector<double>& y, const PixelMap& px,
                     const PixelMap& py);

// The "d" attribute of a band filled between (x[i], low[i]) and (x[i], high[i]): one closed
// outline per run of usable points, along the high values and back along the low ones. When a
// run holds more points than pixel columns, each column keeps the lowest low and the highest high
// of its points, so the band's extremes survive.
std::string band_path(const std::vector<double>& x, const std::vector<double>& low,
                      const std::vector<double>& high, const PixelMap& px, const PixelMap& py);

// Text made safe for HTML and SVG content and attribute values.
std::string escape_markup(std::string_view text);

}  // namespace basinpost::report
