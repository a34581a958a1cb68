#pragma once

// Line and point plots drawn as inline SVG: axes with ticks and units, calendar date ticks for
// time series, logarithmic value and x scales, gaps where values are missing, a shaded x range, the
// 1:1 line and a text box beside the plot area.

#include <string>
#include <string_view>
#include <vector>

namespace basinpost::report {

// One drawn series: a line through its points, broken wherever a value is not finite (or not
// positive on a log scale), a cloud of dots, bars at the categories of a bar chart, or a band
// filled between y_low and y.
struct Series {
  std::string label;
  std::string colour;
  std::vector<double> x;
  std::vector<double> y;
  bool dots = false;
  // A line that, when it holds more points than the plot has pixel columns, is drawn as the band
  // of each column's lowest to highest value and a line through the column means, so that two
  // dense series stay visible over one another.
  bool envelope = false;
  bool bars = false;        // a bar at each category x = 0, 1, ... of the plot, up or down from 0
  int stack = -1;           // bars of the same stack (0 or more) share a slot, one on the other
  bool right_axis = false;  // drawn against the value axis on the right
  double width = 1.4;       // the line's width in pixels
  double opacity = 1.0;     // the line's opacity
  std::vector<double> y_low = {};  // when not empty, the series is the band from y_low up to y
};

enum class Scale { linear, log };

struct Plot {
  std::string id;  // names the plot in the page (data-plot attribute)
  std::string x_label;
  std::string y_label;
  std::string y2_label;           // the label of the right value axis, when a series uses it
  std::string title;              // drawn above the plot area's left corner
  bool x_is_time = false;         // x in days since 1970-01-01, ticked at calendar dates
  Scale y_scale = Scale::linear;  // the value axis
  Scale x_scale = Scale::linear;  // the x axis, when it is neither time nor categories
  bool fixed_x = false;           // take x_lo and x_hi as the x range instead of the data's
  double x_lo = 0.0;
  double x_hi = 1.0;
  bool fixed_y = false;  // take y_lo and y_hi as the range of the left value axis
  double y_lo = 0.0;
  double y_hi = 1.0;
  // Linear value axes that reach down (or up) to zero: the y axes, and the x axis too when it is
  // neither time nor fixed.
  bool from_zero = false;
  bool one_to_one = false;  // equal x and y ranges and the 1:1 line
  // Both value axes reach zero, and zero lies at the same height on both, so that the series
  // of the two axes share their baseline.
  bool shared_zero = false;
  bool shaded = false;  // shade the x range shade_lo to shade_hi
  double shade_lo = 0.0;
  double shade_hi = 0.0;
  std::string shade_label;
  std::vector<std::string> categories;  // a bar chart's categories, at x = 0, 1, ...
  std::vector<bool> faded;              // per category: its bars drawn pale, set apart
  std::vector<std::string> box;         // lines of a text box to the right of the plot area
  bool box_margin = false;              // keep the box's margin free without a box, to align plots
  std::string note;      // drawn in the plot area's middle, e.g. why a series is absent
  bool legend = true;    // the legend of the labelled series along the top
  bool compact = false;  // narrow margins and no axis labels, for small multiples
  int max_x_ticks = 7;   // at most this many date ticks
  int width = 560;
  int height = 300;
  std::vector<Series> series;
};

// The plot as an <svg> element.
std::string render_plot(const Plot& plot);

// Whether `series`, an envelope series of `plot`, is drawn as bands and a line of column means:
// it holds more points than the plot area has pixel columns.
bool drawn_as_bands(const Plot& plot, const Series& series);

// An axis tick: its value and its label.
struct Tick {
  double value;
  std::string label;
};

// Ticks at multiples of 1, 2 or 5 times a power of ten covering [lo, hi], about `target` of them.
std::vector<Tick> linear_ticks(double lo, double hi, int target);
// Ticks of a log axis over [lo, hi] (lo > 0): at 1, 2 and 5 times the powers of ten inside
// it; at the powers of ten alone (or every other, ...) when those would be more than ten; at
// linear steps of 1, 2 or 5 times a power of ten when fewer than three fall inside.
std::vector<Tick> log_ticks(double lo, double hi);
// The range of a log axis that shows the positive values lo to hi: a little wider on either side
// (a twenty-fifth of the decades they span, at least a tenth of a decade in all), not rounded out
// to whole decades.
void log_axis_range(double lo, double hi, double& axis_lo, double& axis_hi);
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
// The "d" attributes of a dense line drawn by pixel columns: `band`, a closed outline from each
// column's lowest to its highest usable value, and `mean`, a line through each column's mean
// (at the mean x of its points). Both break where a value is not usable.
void envelope_paths(const std::vector<double>& x, const std::vector<double>& y, const PixelMap& px,
                    const PixelMap& py, std::string& band, std::string& mean);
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
