#include "report/svg_plot.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <unordered_set>

#include "steps/model_run.hpp"

namespace basinpost::report {

namespace {

void append_number(std::string& out, double value, int decimals = 1) {
  char text[64];
  const auto result =
      std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  // A coordinate that rounds to zero from below would read "-0.0".
  if (result.ptr - text >= 4 && text[0] == '-' && std::strtod(text, nullptr) == 0.0) {
    out.append(text + 1, result.ptr);
    return;
  }
  out.append(text, result.ptr);
}

std::string number_text(double value, int decimals = 1) {
  std::string text;
  append_number(text, value, decimals);
  return text;
}

// 1, 2 or 5 times a power of ten, near (hi - lo) / target.
double nice_step(double lo, double hi, int target) {
  const double raw = (hi - lo) / std::max(target, 1);
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  const double r = raw / magnitude;
  return (r < 1.5 ? 1.0 : r < 3.0 ? 2.0 : r < 7.0 ? 5.0 : 10.0) * magnitude;
}

int decimals_for(double step) {
  const int d = -static_cast<int>(std::floor(std::log10(step) + 1e-9));
  return std::clamp(d, 0, 12);
}

std::string tick_text(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::int64_t ceil_div(std::int64_t a, std::int64_t b) {
  return -floor_div(-a, b);
}

const char* const kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

enum class Unit { minute, day, month, year };

struct Spacing {
  Unit unit;
  int step;
};

constexpr Spacing kSpacings[] = {
    {Unit::minute, 60}, {Unit::minute, 180}, {Unit::minute, 360}, {Unit::minute, 720},
    {Unit::day, 1},     {Unit::day, 2},      {Unit::day, 7},      {Unit::day, 14},
    {Unit::month, 1},   {Unit::month, 2},    {Unit::month, 3},    {Unit::month, 6},
    {Unit::year, 1},    {Unit::year, 2},     {Unit::year, 5},     {Unit::year, 10},
    {Unit::year, 20},   {Unit::year, 50},    {Unit::year, 100},   {Unit::year, 200},
    {Unit::year, 500},  {Unit::year, 1000}};

// The ticks of one spacing in [lo, hi]; stops early once there are more than `limit`.
std::vector<Tick> ticks_at(Spacing spacing, double lo, double hi, std::size_t limit) {
  std::vector<Tick> ticks;
  const std::int64_t step = spacing.step;
  switch (spacing.unit) {
    case Unit::minute: {
      const auto first = static_cast<std::int64_t>(std::ceil(lo * 1440.0 / step));
      for (std::int64_t k = first; k * step <= hi * 1440.0 && ticks.size() <= limit; ++k) {
        const std::int64_t minutes = k * step;
        const std::int64_t day = floor_div(minutes, 1440);
        const std::int64_t in_day = minutes - day * 1440;
        const CalendarTime t = civil_from_days(day);
        char text[64];
        std::snprintf(text, sizeof text, "%02lld/%02lld %02lld:%02lld",
                      static_cast<long long>(t.month), static_cast<long long>(t.day),
                      static_cast<long long>(in_day / 60), static_cast<long long>(in_day % 60));
        ticks.push_back({static_cast<double>(minutes) / 1440.0, text});
      }
      break;
    }
    case Unit::day: {
      const auto first = static_cast<std::int64_t>(std::ceil(lo / step));
      for (std::int64_t k = first; k * step <= hi && ticks.size() <= limit; ++k)
        ticks.push_back({static_cast<double>(k * step), day_text(civil_from_days(k * step))});
      break;
    }
    case Unit::month: {
      const CalendarTime start = civil_from_days(static_cast<std::int64_t>(std::floor(lo)));
      std::int64_t index = start.year * 12 + (start.month - 1);
      if (static_cast<double>(days_from_civil(start.year, start.month, 1)) < lo) ++index;
      index = ceil_div(index, step) * step;
      for (;; index += step) {
        const std::int64_t year = floor_div(index, 12);
        const std::int64_t month = index - year * 12 + 1;
        const double day = static_cast<double>(days_from_civil(year, month, 1));
        if (day > hi || ticks.size() > limit) break;
        ticks.push_back({day, std::string(kMonthNames[month - 1]) + " " + std::to_string(year)});
      }
      break;
    }
    case Unit::year: {
      const CalendarTime start = civil_from_days(static_cast<std::int64_t>(std::floor(lo)));
      std::int64_t year = start.year;
      if (static_cast<double>(days_from_civil(year, 1, 1)) < lo) ++year;
      year = ceil_div(year, step) * step;
      for (;; year += step) {
        const double day = static_cast<double>(days_from_civil(year, 1, 1));
        if (day > hi || ticks.size() > limit) break;
        ticks.push_back({day, std::to_string(year)});
      }
      break;
    }
  }
  return ticks;
}

struct Range {
  double lo = 0.0;
  double hi = 1.0;
  bool empty = true;
  void take(double v) {
    if (empty) {
      lo = hi = v;
      empty = false;
    } else {
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  }
};

bool usable_on(Scale scale, double v) {
  return std::isfinite(v) && (scale == Scale::linear || v > 0.0);
}

// Widens a data range to whole ticks of its axis (decades on a log scale); a range of one value
// is opened around it.
void round_out(Range& range, Scale scale, bool from_zero) {
  if (range.empty) {
    range.lo = scale == Scale::log ? 1.0 : 0.0;
    range.hi = scale == Scale::log ? 10.0 : 1.0;
    return;
  }
  if (scale == Scale::log) {
    // Out to the nearest 1, 2 or 5 times a power of ten on either side.
    const double lo_decade = std::pow(10.0, std::floor(std::log10(range.lo)));
    double lo = lo_decade;
    for (double m : {5.0, 2.0}) {
      if (m * lo_decade <= range.lo * (1 + 1e-9)) {
        lo = m * lo_decade;
        break;
      }
    }
    const double hi_decade = std::pow(10.0, std::floor(std::log10(range.hi)));
    double hi = 10.0 * hi_decade;
    for (double m : {1.0, 2.0, 5.0}) {
      if (m * hi_decade >= range.hi * (1 - 1e-9)) {
        hi = m * hi_decade;
        break;
      }
    }
    range.lo = lo;
    range.hi = hi > lo ? hi : lo * 10.0;
    return;
  }
  if (from_zero) {
    range.lo = std::min(range.lo, 0.0);
    range.hi = std::max(range.hi, 0.0);
  }
  if (range.hi <= range.lo) {
    const double pad = range.lo == 0.0 ? 1.0 : std::fabs(range.lo) * 0.1;
    range.lo -= pad;
    range.hi += pad;
  }
  const double step = nice_step(range.lo, range.hi, 5);
  range.lo = std::floor(range.lo / step + 1e-9) * step;
  range.hi = std::ceil(range.hi / step - 1e-9) * step;
}

// The ticks of a value axis.
std::vector<Tick> axis_ticks(const Range& range, Scale scale) {
  if (scale == Scale::log) return log_ticks(range.lo, range.hi);
  return linear_ticks(range.lo, range.hi, 5);
}

void append_attribute(std::string& out, const char* name, double value) {
  out += ' ';
  out += name;
  out += "=\"";
  append_number(out, value);
  out += '"';
}

// An approximate text width in pixels at the plots' font size, for laying out the legend.
double text_width(std::string_view text) {
  return 6.6 * static_cast<double>(text.size());
}

}  // namespace

std::string escape_markup(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::vector<Tick> linear_ticks(double lo, double hi, int target) {
  std::vector<Tick> ticks;
  if (!(hi > lo) || !std::isfinite(lo) || !std::isfinite(hi)) return ticks;
  const double step = nice_step(lo, hi, target);
  const int decimals = decimals_for(step);
  const double first = std::ceil(lo / step - 1e-9);
  for (int i = 0;; ++i) {
    double v = (first + i) * step;
    if (v > hi + step * 1e-9) break;
    if (std::fabs(v) < step * 1e-9) v = 0.0;
    ticks.push_back({v, tick_text(v, decimals)});
  }
  return ticks;
}

std::vector<Tick> log_ticks(double lo, double hi) {
  std::vector<Tick> ticks;
  if (!(lo > 0.0) || !(hi > lo) || !std::isfinite(hi)) return ticks;
  // Within a decade every digit is ticked, within two decades 1, 2 and 5, beyond that the powers
  // of ten alone.
  const double decades = std::log10(hi / lo);
  const std::vector<double> steps = decades <= 1.0 + 1e-9
                                        ? std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9}
                                    : decades <= 2.0 + 1e-9 ? std::vector<double>{1, 2, 5}
                                                            : std::vector<double>{1};
  const int first = static_cast<int>(std::floor(std::log10(lo) + 1e-9));
  const int last = static_cast<int>(std::ceil(std::log10(hi) - 1e-9));
  for (int e = first; e <= last; ++e) {
    for (double m : steps) {
      const double v = m * std::pow(10.0, e);
      if (v < lo * (1 - 1e-9) || v > hi * (1 + 1e-9)) continue;
      ticks.push_back({v, tick_text(v, e < 0 ? -e : 0)});
    }
  }
  return ticks;
}

std::vector<Tick> date_ticks(double lo, double hi, int max_ticks) {
  const auto limit = static_cast<std::size_t>(std::max(max_ticks, 2));
  std::vector<Tick> ticks;
  if (!(hi >= lo) || !std::isfinite(lo) || !std::isfinite(hi)) return ticks;
  for (const Spacing& spacing : kSpacings) {
    ticks = ticks_at(spacing, lo, hi, limit);
    if (ticks.size() <= limit) return ticks;
  }
  ticks.resize(limit);
  return ticks;
}

bool PixelMap::usable(double v) const {
  return std::isfinite(v) && (!log || v > 0.0);
}

double PixelMap::map(double v) const {
  const double t = log ? (std::log10(v) - std::log10(lo)) / (std::log10(hi) - std::log10(lo))
                       : (v - lo) / (hi - lo);
  return p_lo + t * (p_hi - p_lo);
}

std::string line_path(const std::vector<double>& x, const std::vector<double>& y,
                      const PixelMap& px, const PixelMap& py) {
  const std::size_t n = std::min(x.size(), y.size());
  const double columns = std::fabs(px.p_hi - px.p_lo);
  const bool thin_out = static_cast<double>(n) > 4.0 * columns;
  std::string d;
  bool in_run = false;
  std::size_t run_length = 0;

  auto emit = [&](std::size_t i) {
    d += in_run ? 'L' : 'M';
    append_number(d, px.map(x[i]));
    d += ' ';
    append_number(d, py.map(y[i]));
    in_run = true;
    ++run_length;
  };
  auto end_run = [&] {
    // A lone point of a run between gaps is drawn as a dot by the round line cap.
    if (in_run && run_length == 1) d += "h0";
    in_run = false;
    run_length = 0;
  };

  // A pixel column's points while thinning out: its first, lowest, highest and last.
  bool open_column = false;
  std::int64_t column = 0;
  std::size_t first = 0, low = 0, high = 0, last = 0;
  auto flush_column = [&] {
    if (!open_column) return;
    std::size_t keep[4] = {first, low, high, last};
    std::sort(keep, keep + 4);
    for (std::size_t k = 0; k < 4; ++k) {
      if (k == 0 || keep[k] != keep[k - 1]) emit(keep[k]);
    }
    open_column = false;
  };

  for (std::size_t i = 0; i < n; ++i) {
    if (!px.usable(x[i]) || !py.usable(y[i])) {
      flush_column();
      end_run();
      continue;
    }
    if (!thin_out) {
      emit(i);
      continue;
    }
    const auto c = static_cast<std::int64_t>(std::floor(px.map(x[i])));
    if (open_column && c == column) {
      if (y[i] < y[low]) low = i;
      if (y[i] > y[high]) high = i;
      last = i;
      continue;
    }
    flush_column();
    open_column = true;
    column = c;
    first = low = high = last = i;
  }
  flush_column();
  end_run();
  return d;
}

std::string band_path(const std::vector<double>& x, const std::vector<double>& low,
                      const std::vector<double>& high, const PixelMap& px, const PixelMap& py) {
  const std::size_t n = std::min({x.size(), low.size(), high.size()});
  const bool thin_out = static_cast<double>(n) > 2.0 * std::fabs(px.p_hi - px.p_lo);
  // The outline of one run, in pixels: x, the top (high) and the bottom (low) of each point.
  struct Point {
    double x, top, bottom;
  };
  std::vector<Point> run;
  std::string d;
  auto close_run = [&] {
    if (run.empty()) return;
    for (std::size_t i = 0; i < run.size(); ++i) {
      d += i == 0 ? 'M' : 'L';
      append_number(d, run[i].x);
      d += ' ';
      append_number(d, run[i].top);
    }
    for (std::size_t i = run.size(); i-- > 0;) {
      d += 'L';
      append_number(d, run[i].x);
      d += ' ';
      append_number(d, run[i].bottom);
    }
    d += 'Z';
    run.clear();
  };
  std::int64_t column = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (!px.usable(x[i]) || !py.usable(low[i]) || !py.usable(high[i])) {
      close_run();
      continue;
    }
    const double cx = px.map(x[i]);
    const double top = py.map(high[i]);
    const double bottom = py.map(low[i]);
    const auto c = static_cast<std::int64_t>(std::floor(cx));
    if (thin_out && !run.empty() && c == column) {
      // Pixel y grows downwards: the top is the smallest y, the bottom the largest.
      run.back().top = std::min(run.back().top, top);
      run.back().bottom = std::max(run.back().bottom, bottom);
      continue;
    }
    column = c;
    run.push_back({cx, top, bottom});
  }
  close_run();
  return d;
}

std::string dot_path(const std::vector<double>& x, const std::vector<double>& y, const PixelMap& px,
                     const PixelMap& py) {
  std::string d;
  std::unordered_set<std::int64_t> drawn;
  const std::size_t n = std::min(x.size(), y.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (!px.usable(x[i]) || !py.usable(y[i])) continue;
    const double cx = px.map(x[i]);
    const double cy = py.map(y[i]);
    const std::int64_t key = static_cast<std::int64_t>(std::floor(cx * 2.0)) * 100000 +
                             static_cast<std::int64_t>(std::floor(cy * 2.0));
    if (!drawn.insert(key).second) continue;
    d += 'M';
    append_number(d, cx);
    d += ' ';
    append_number(d, cy);
    d += "h0";
  }
  return d;
}

namespace {

// Where a plot is drawn: the ranges of its axes, its plot area in pixels (left x0 to right x1,
// top y0 to bottom y1) and the maps of both axes onto it.
struct Frame {
  Range xr, yr;
  double x0, x1, y0, y1;
  PixelMap px, py;
  std::string id;  // the plot's id, made safe for markup
};

// The axis ranges of a plot: those of everything drawn, rounded out to whole ticks, or the fixed
// x range. A time axis keeps the data's range (or one day around a single step); the 1:1 plot
// gets equal ranges that hold both axes' data.
void plot_ranges(const Plot& plot, Range& xr, Range& yr) {
  for (const Series& s : plot.series) {
    const std::size_t n = std::min(s.x.size(), s.y.size());
    for (std::size_t i = 0; i < n; ++i) {
      if (!std::isfinite(s.x[i]) || !usable_on(plot.y_scale, s.y[i])) continue;
      xr.take(s.x[i]);
      yr.take(s.y[i]);
    }
    for (std::size_t i = 0; i < std::min(n, s.y_low.size()); ++i) {
      if (std::isfinite(s.x[i]) && usable_on(plot.y_scale, s.y_low[i])) yr.take(s.y_low[i]);
    }
  }
  if (plot.fixed_x) {
    xr.lo = plot.x_lo;
    xr.hi = plot.x_hi;
    xr.empty = false;
  } else if (plot.x_is_time) {
    if (xr.empty) xr.take(0.0);
    if (xr.hi <= xr.lo) {
      xr.lo -= 0.5;
      xr.hi += 0.5;
    }
  } else {
    if (plot.one_to_one && !xr.empty) {
      xr.take(yr.lo);
      xr.take(yr.hi);
    }
    round_out(xr, Scale::linear, plot.from_zero);
  }
  if (plot.one_to_one) {
    yr = xr;
  } else {
    round_out(yr, plot.y_scale, plot.from_zero);
  }
}

// The plot area inside the margins: room for the tick labels at the left and the bottom, for the
// legend at the top, and for the box at the right when there is one (or its margin is kept).
Frame plot_frame(const Plot& plot) {
  Frame f;
  plot_ranges(plot, f.xr, f.yr);
  const double right = plot.box.empty() && !plot.box_margin ? 16.0 : 196.0;
  f.x0 = 72.0;
  f.x1 = plot.width - right;
  f.y0 = 30.0;
  f.y1 = plot.height - 46.0;
  f.px = PixelMap{f.xr.lo, f.xr.hi, f.x0, f.x1, false};
  f.py = PixelMap{f.yr.lo, f.yr.hi, f.y1, f.y0, plot.y_scale == Scale::log};
  f.id = escape_markup(plot.id);
  return f;
}

void append_rect(std::string& svg, double x, double y, double width, double height) {
  append_attribute(svg, "x", x);
  append_attribute(svg, "y", y);
  append_attribute(svg, "width", width);
  append_attribute(svg, "height", height);
}

void append_line(std::string& svg, double x1, double y1, double x2, double y2) {
  append_attribute(svg, "x1", x1);
  append_attribute(svg, "y1", y1);
  append_attribute(svg, "x2", x2);
  append_attribute(svg, "y2", y2);
}

// The <svg> element's opening tag, the clip path of the plot area and the area itself.
void draw_area(std::string& svg, const Plot& plot, const Frame& f) {
  svg += "<svg class=\"plot\" data-plot=\"" + f.id + "\" width=\"" + std::to_string(plot.width) +
         "\" height=\"" + std::to_string(plot.height) + "\" viewBox=\"0 0 " +
         std::to_string(plot.width) + " " + std::to_string(plot.height) +
         "\" font-family=\"sans-serif\" font-size=\"12\" role=\"img\">\n";
  svg += "<defs><clipPath id=\"" + f.id + "-area\"><rect";
  append_rect(svg, f.x0, f.y0, f.x1 - f.x0, f.y1 - f.y0);
  svg += "/></clipPath></defs>\n";
  svg += "<rect class=\"area\"";
  append_rect(svg, f.x0, f.y0, f.x1 - f.x0, f.y1 - f.y0);
  svg += " fill=\"#ffffff\" stroke=\"#b0b0b0\"/>\n";
}

// The shaded x range with its label, behind everything else.
void draw_shade(std::string& svg, const Plot& plot, const Frame& f) {
  if (!plot.shaded || plot.shade_hi < plot.shade_lo) return;
  const double a = std::clamp(f.px.map(plot.shade_lo), f.x0, f.x1);
  const double b = std::clamp(f.px.map(plot.shade_hi), f.x0, f.x1);
  svg += "<rect class=\"shade\"";
  append_rect(svg, a, f.y0, std::max(b - a, 1.0), f.y1 - f.y0);
  svg += " fill=\"#f6e7b0\" fill-opacity=\"0.55\"/>\n";
  if (!plot.shade_label.empty()) {
    svg += "<text";
    append_attribute(svg, "x", a + 4.0);
    append_attribute(svg, "y", f.y0 + 14.0);
    svg += " fill=\"#8a6d00\" font-size=\"11\">" + escape_markup(plot.shade_label) + "</text>\n";
  }
}

// The grid lines at the ticks of both axes, the tick labels, and the zero line of a linear y
// axis that crosses zero.
void draw_grid(std::string& svg, const Plot& plot, const Frame& f) {
  const std::vector<Tick> xt =
      plot.x_is_time ? date_ticks(f.xr.lo, f.xr.hi, 7) : axis_ticks(f.xr, Scale::linear);
  const std::vector<Tick> yt = axis_ticks(f.yr, plot.y_scale);
  svg += "<g class=\"axes\" stroke=\"#e3e3e3\">\n";
  for (const Tick& t : xt) {
    const double x = f.px.map(t.value);
    svg += "<line";
    append_line(svg, x, f.y0, x, f.y1 + 4.0);
    svg += "/>";
  }
  for (const Tick& t : yt) {
    const double y = f.py.map(t.value);
    svg += "<line";
    append_line(svg, f.x0 - 4.0, y, f.x1, y);
    svg += "/>";
  }
  svg += "\n</g>\n<g class=\"ticks\" fill=\"#333333\" font-size=\"11\">\n";
  for (const Tick& t : xt) {
    svg += "<text";
    append_attribute(svg, "x", f.px.map(t.value));
    append_attribute(svg, "y", f.y1 + 17.0);
    svg += " text-anchor=\"middle\">" + escape_markup(t.label) + "</text>";
  }
  for (const Tick& t : yt) {
    svg += "<text";
    append_attribute(svg, "x", f.x0 - 7.0);
    append_attribute(svg, "y", f.py.map(t.value) + 4.0);
    svg += " text-anchor=\"end\">" + escape_markup(t.label) + "</text>";
  }
  svg += "\n</g>\n";
  if (plot.y_scale == Scale::linear && f.yr.lo < 0.0 && f.yr.hi > 0.0) {
    svg += "<line class=\"zero\"";
    append_line(svg, f.x0, f.py.map(0.0), f.x1, f.py.map(0.0));
    svg += " stroke=\"#888888\"/>\n";
  }
}

// The 1:1 line and the series, clipped to the plot area; later series are drawn over earlier
// ones. A series without a drawable point gets no path.
void draw_data(std::string& svg, const Plot& plot, const Frame& f) {
  svg += "<g clip-path=\"url(#" + f.id + "-area)\">\n";
  if (plot.one_to_one) {
    svg += "<line class=\"one-to-one\"";
    append_line(svg, f.px.map(f.xr.lo), f.py.map(f.xr.lo), f.px.map(f.xr.hi), f.py.map(f.xr.hi));
    svg += " stroke=\"#666666\" stroke-dasharray=\"5 4\"/>\n";
  }
  for (const Series& s : plot.series) {
    if (!s.y_low.empty()) {
      const std::string d = band_path(s.x, s.y_low, s.y, f.px, f.py);
      if (d.empty()) continue;
      svg += "<path class=\"series band\" data-series=\"" + escape_markup(s.label) + "\" d=\"" + d +
             "\" fill=\"" + escape_markup(s.colour) +
             "\" fill-opacity=\"0.35\" stroke=\"none\"/>\n";
      continue;
    }
    const std::string d = s.dots ? dot_path(s.x, s.y, f.px, f.py) : line_path(s.x, s.y, f.px, f.py);
    if (d.empty()) continue;
    svg += "<path class=\"series\" data-series=\"" + escape_markup(s.label) + "\" d=\"" + d +
           "\" fill=\"none\" stroke=\"" + escape_markup(s.colour) + "\" stroke-width=\"" +
           (s.dots ? "4" : "1.4") + "\" stroke-linecap=\"round\" stroke-linejoin=\"round\"" +
           (s.dots ? " stroke-opacity=\"0.6\"" : "") + "/>\n";
  }
  svg += "</g>\n";
}

// The labels of both axes, below the x axis and upright along the y axis.
void draw_axis_labels(std::string& svg, const Plot& plot, const Frame& f) {
  svg += "<text class=\"x-label\"";
  append_attribute(svg, "x", (f.x0 + f.x1) / 2.0);
  append_attribute(svg, "y", plot.height - 8.0);
  svg += " text-anchor=\"middle\" fill=\"#222222\">" + escape_markup(plot.x_label) + "</text>\n";
  svg += "<text class=\"y-label\" transform=\"translate(16 " + number_text((f.y0 + f.y1) / 2.0) +
         ") rotate(-90)\" text-anchor=\"middle\" fill=\"#222222\">" + escape_markup(plot.y_label) +
         "</text>\n";
}

// The legend along the top: a line (or a dot) in each labelled series' colour and its label.
void draw_legend(std::string& svg, const Plot& plot, const Frame& f) {
  const double y = f.y0 - 14.0;
  double lx = f.x0;
  for (const Series& s : plot.series) {
    if (s.label.empty()) continue;
    svg += "<g class=\"legend\">";
    if (!s.y_low.empty()) {
      svg += "<rect";
      append_rect(svg, lx, y - 5.0, 18.0, 10.0);
      svg += " fill=\"" + escape_markup(s.colour) + "\" fill-opacity=\"0.35\"/>";
    } else if (s.dots) {
      svg += "<circle";
      append_attribute(svg, "cx", lx + 9.0);
      append_attribute(svg, "cy", y);
      svg += " r=\"3\" fill=\"" + escape_markup(s.colour) + "\"/>";
    } else {
      svg += "<line";
      append_line(svg, lx, y, lx + 18.0, y);
      svg += " stroke=\"" + escape_markup(s.colour) + "\" stroke-width=\"2.5\"/>";
    }
    svg += "<text";
    append_attribute(svg, "x", lx + 23.0);
    append_attribute(svg, "y", y + 4.0);
    svg += " fill=\"#222222\">" + escape_markup(s.label) + "</text></g>\n";
    lx += 23.0 + text_width(s.label) + 18.0;
  }
}

// The text box to the right of the plot area, one line of monospace text per entry.
void draw_box(std::string& svg, const Plot& plot, const Frame& f) {
  if (plot.box.empty()) return;
  const double bx = f.x1 + 14.0;
  const double line_height = 17.0;
  svg += "<g class=\"box\"><rect";
  append_rect(svg, bx, f.y0, plot.width - bx - 6.0,
              12.0 + line_height * static_cast<double>(plot.box.size()));
  svg += " fill=\"#f7f7f7\" stroke=\"#b0b0b0\" rx=\"4\"/>";
  double by = f.y0 + 20.0;
  for (const std::string& line : plot.box) {
    svg += "<text";
    append_attribute(svg, "x", bx + 10.0);
    append_attribute(svg, "y", by);
    svg += " fill=\"#222222\" font-family=\"monospace\">" + escape_markup(line) + "</text>";
    by += line_height;
  }
  svg += "</g>\n";
}

// The note in the middle of the plot area.
void draw_note(std::string& svg, const Plot& plot, const Frame& f) {
  if (plot.note.empty()) return;
  svg += "<text class=\"note\"";
  append_attribute(svg, "x", (f.x0 + f.x1) / 2.0);
  append_attribute(svg, "y", (f.y0 + f.y1) / 2.0);
  svg += " text-anchor=\"middle\" fill=\"#9a3412\" font-size=\"13\">" + escape_markup(plot.note) +
         "</text>\n";
}

}  // namespace

std::string render_plot(const Plot& plot) {
  const Frame frame = plot_frame(plot);
  std::string svg;
  draw_area(svg, plot, frame);
  draw_shade(svg, plot, frame);
  draw_grid(svg, plot, frame);
  draw_data(svg, plot, frame);
  draw_axis_labels(svg, plot, frame);
  draw_legend(svg, plot, frame);
  draw_box(svg, plot, frame);
  draw_note(svg, plot, frame);
  svg += "</svg>\n";
  return svg;
}

}  // namespace basinpost::report
