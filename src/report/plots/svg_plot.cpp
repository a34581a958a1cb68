#include "report/plots/svg_plot.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <unordered_set>

#include "model/calendar.hpp"
#include "model/date_stamp.hpp"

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
    log_axis_range(range.lo, range.hi, range.lo, range.hi);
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
  if (!(hi > lo) || !std::isfinite(hi - lo)) return ticks;
  const double step = nice_step(lo, hi, target);
  // A span too narrow for a step of its own (or the bounds too far apart for their ticks to be
  // told apart) has no round ticks.
  if (!(step > 0.0) || !std::isfinite(step) || !(std::fabs(lo) / step < 1e15) ||
      !(std::fabs(hi) / step < 1e15))
    return ticks;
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
  const int first = static_cast<int>(std::floor(std::log10(lo) + 1e-9));
  const int last = static_cast<int>(std::ceil(std::log10(hi) - 1e-9));
  // The ticks at the given multiples of every `every`-th power of ten inside [lo, hi].
  auto ticks_of = [&](std::initializer_list<double> multiples, int every) {
    std::vector<Tick> out;
    for (int e = first; e <= last; ++e) {
      if (e % every != 0) continue;
      for (double m : multiples) {
        const double v = m * std::pow(10.0, e);
        if (v < lo * (1 - 1e-9) || v > hi * (1 + 1e-9)) continue;
        out.push_back({v, tick_text(v, e < 0 ? -e : 0)});
      }
    }
    return out;
  };
  ticks = ticks_of({1, 2, 5}, 1);
  if (ticks.size() < 3) return linear_ticks(lo, hi, 3);
  for (int every = 1; ticks.size() > 10; ++every)
    ticks = ticks_of({1}, every);
  return ticks;
}

void log_axis_range(double lo, double hi, double& axis_lo, double& axis_hi) {
  const double decades = std::log10(hi / lo);
  const double pad = std::max(decades / 25.0, (0.1 - decades) / 2.0);
  const double factor = std::pow(10.0, pad);
  axis_lo = lo / factor;
  axis_hi = hi * factor;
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

void envelope_paths(const std::vector<double>& x, const std::vector<double>& y, const PixelMap& px,
                    const PixelMap& py, std::string& band, std::string& mean) {
  band.clear();
  mean.clear();
  // One pixel column of a run: the mean x, and the lowest, highest and mean value.
  struct Column {
    double x, lo, hi, mean;
  };
  std::vector<Column> run;
  auto end_run = [&] {
    if (run.empty()) return;
    for (std::size_t k = 0; k < run.size(); ++k) {
      band += k == 0 ? 'M' : 'L';
      append_number(band, px.map(run[k].x));
      band += ' ';
      append_number(band, py.map(run[k].hi));
    }
    for (std::size_t k = run.size(); k-- > 0;) {
      band += 'L';
      append_number(band, px.map(run[k].x));
      band += ' ';
      append_number(band, py.map(run[k].lo));
    }
    band += 'Z';
    for (std::size_t k = 0; k < run.size(); ++k) {
      mean += k == 0 ? 'M' : 'L';
      append_number(mean, px.map(run[k].x));
      mean += ' ';
      append_number(mean, py.map(run[k].mean));
    }
    if (run.size() == 1) mean += "h0";
    run.clear();
  };

  const std::size_t n = std::min(x.size(), y.size());
  bool open_column = false;
  std::int64_t column = 0;
  double sum_x = 0.0, sum_y = 0.0, lo = 0.0, hi = 0.0;
  std::size_t count = 0;
  auto flush_column = [&] {
    if (!open_column) return;
    const double c = static_cast<double>(count);
    run.push_back({sum_x / c, lo, hi, sum_y / c});
    open_column = false;
  };
  for (std::size_t i = 0; i < n; ++i) {
    if (!px.usable(x[i]) || !py.usable(y[i])) {
      flush_column();
      end_run();
      continue;
    }
    const auto c = static_cast<std::int64_t>(std::floor(px.map(x[i])));
    if (!open_column || c != column) {
      flush_column();
      open_column = true;
      column = c;
      sum_x = sum_y = 0.0;
      lo = hi = y[i];
      count = 0;
    }
    sum_x += x[i];
    sum_y += y[i];
    lo = std::min(lo, y[i]);
    hi = std::max(hi, y[i]);
    ++count;
  }
  flush_column();
  end_run();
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
// top y0 to bottom y1) and the maps of its axes onto it; y2 is the right value axis.
struct Frame {
  Range xr, yr, y2r;
  double x0, x1, y0, y1;
  PixelMap px, py, py2;
  bool right_axis = false;
  std::string id;  // the plot's id, made safe for markup
};

// The slots of a bar chart's categories: one per bar series, or per stack of them; each series'
// slot in `slot_of`.
std::size_t bar_slots(const Plot& plot, std::vector<std::size_t>& slot_of) {
  std::vector<int> stacks;
  std::size_t slots = 0;
  slot_of.assign(plot.series.size(), 0);
  for (std::size_t k = 0; k < plot.series.size(); ++k) {
    const Series& s = plot.series[k];
    if (!s.bars) continue;
    if (s.stack >= 0) {
      const auto seen = std::find(stacks.begin(), stacks.end(), s.stack);
      if (seen != stacks.end()) {
        // The slot of the first series of the same stack.
        for (std::size_t j = 0; j < k; ++j) {
          if (plot.series[j].bars && plot.series[j].stack == s.stack) {
            slot_of[k] = slot_of[j];
            break;
          }
        }
        continue;
      }
      stacks.push_back(s.stack);
    }
    slot_of[k] = slots++;
  }
  return slots;
}

// The tops and bottoms of the bars, stacked: for each series, the value at which each of its bars
// starts (positive values stack upward from 0, negative ones downward).
std::vector<std::vector<double>> bar_bases(const Plot& plot) {
  std::vector<std::vector<double>> bases(plot.series.size());
  std::vector<std::size_t> slot_of;
  const std::size_t slots = bar_slots(plot, slot_of);
  const std::size_t n = plot.categories.size();
  std::vector<double> up(slots * n, 0.0), down(slots * n, 0.0);
  for (std::size_t k = 0; k < plot.series.size(); ++k) {
    const Series& s = plot.series[k];
    if (!s.bars) continue;
    bases[k].assign(n, 0.0);
    for (std::size_t c = 0; c < n && c < s.y.size(); ++c) {
      if (!std::isfinite(s.y[c])) continue;
      double& level = s.y[c] >= 0.0 ? up[slot_of[k] * n + c] : down[slot_of[k] * n + c];
      if (s.stack >= 0) {
        bases[k][c] = level;
        level += s.y[c];
      }
    }
  }
  return bases;
}

// Widens the range `r` (which holds 0) downward or upward until 0 lies at the share `below` of
// its height from the bottom.
void put_zero_at(Range& r, double below) {
  if (below <= 0.0) {
    r.lo = 0.0;
  } else if (below >= 1.0) {
    r.hi = 0.0;
  } else if (-r.lo / (r.hi - r.lo) < below) {
    r.lo = -below * r.hi / (1.0 - below);
  } else {
    r.hi = -r.lo * (1.0 - below) / below;
  }
}

// Puts zero at the same height on both value axes: each range is widened, never cut, to the
// larger of the two shares of its height that lie below zero.
void share_zero(Range& left, Range& right) {
  left.lo = std::min(left.lo, 0.0);
  left.hi = std::max(left.hi, 0.0);
  auto below = [](const Range& r) { return r.hi > r.lo ? -r.lo / (r.hi - r.lo) : 0.0; };
  const double share = std::max(below(left), below(right));
  put_zero_at(left, share);
  put_zero_at(right, share);
}

// The axis ranges of a plot: those of everything drawn, rounded out to whole ticks, or the fixed
// ranges. A time axis keeps the data's range (or one day around a single step); the 1:1 plot
// gets equal ranges that hold both axes' data; a bar chart's x axis holds its categories.
void plot_ranges(const Plot& plot, Frame& f) {
  Range& xr = f.xr;
  Range& yr = f.yr;
  const std::vector<std::vector<double>> bases = bar_bases(plot);
  for (std::size_t k = 0; k < plot.series.size(); ++k) {
    const Series& s = plot.series[k];
    Range& values = s.right_axis ? f.y2r : yr;
    const std::size_t n = std::min(s.x.size(), s.y.size());
    for (std::size_t i = 0; i < n; ++i) {
      if (!usable_on(plot.x_scale, s.x[i]) || !usable_on(plot.y_scale, s.y[i])) continue;
      xr.take(s.x[i]);
      values.take(s.bars ? bases[k][i] + s.y[i] : s.y[i]);
      if (s.bars) values.take(0.0);
    }
    for (std::size_t i = 0; i < std::min(n, s.y_low.size()); ++i) {
      if (usable_on(plot.x_scale, s.x[i]) && usable_on(plot.y_scale, s.y_low[i]))
        values.take(s.y_low[i]);
    }
  }
  if (!plot.categories.empty()) {
    xr.lo = -0.5;
    xr.hi = static_cast<double>(plot.categories.size()) - 0.5;
    xr.empty = false;
  } else if (plot.fixed_x) {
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
    round_out(xr, plot.x_scale, plot.from_zero);
  }
  if (plot.one_to_one) {
    yr = xr;
  } else if (plot.fixed_y) {
    yr.lo = plot.y_lo;
    yr.hi = plot.y_hi;
    yr.empty = false;
  } else {
    round_out(yr, plot.y_scale, plot.from_zero);
  }
  round_out(f.y2r, Scale::linear, plot.from_zero || plot.shared_zero);
  if (plot.shared_zero && plot.y_scale == Scale::linear) share_zero(yr, f.y2r);
}

// The plot area inside the margins: room for the tick labels at the left and the bottom (and at
// the right for a right value axis), for the legend or title at the top, and for the box at the
// right when there is one (or its margin is kept).
Frame plot_frame(const Plot& plot) {
  Frame f;
  for (const Series& s : plot.series)
    f.right_axis = f.right_axis || s.right_axis;
  plot_ranges(plot, f);
  double right = plot.box.empty() && !plot.box_margin ? 16.0 : 196.0;
  if (f.right_axis) right += 76.0;
  f.x0 = plot.compact ? 50.0 : 72.0;
  f.x1 = plot.width - (plot.compact ? 10.0 : right);
  f.y0 = plot.compact ? 22.0 : 30.0;
  f.y1 = plot.height - (plot.compact ? 24.0 : 46.0);
  f.px = PixelMap{f.xr.lo, f.xr.hi, f.x0, f.x1, plot.x_scale == Scale::log};
  f.py = PixelMap{f.yr.lo, f.yr.hi, f.y1, f.y0, plot.y_scale == Scale::log};
  f.py2 = PixelMap{f.y2r.lo, f.y2r.hi, f.y1, f.y0, false};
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

// The ticks of a bar chart's categories: every one, or every k-th when their labels would not
// fit side by side.
std::vector<Tick> category_ticks(const Plot& plot, const Frame& f) {
  std::vector<Tick> ticks;
  const std::size_t n = plot.categories.size();
  if (n == 0) return ticks;
  double widest = 0.0;
  for (const std::string& label : plot.categories)
    widest = std::max(widest, text_width(label) * 11.0 / 12.0 + 8.0);
  const double room = (f.x1 - f.x0) / static_cast<double>(n);
  const auto every = static_cast<std::size_t>(std::max(1.0, std::ceil(widest / room)));
  for (std::size_t c = 0; c < n; c += every)
    ticks.push_back({static_cast<double>(c), plot.categories[c]});
  return ticks;
}

// The grid lines at the ticks of the x axis and the left value axis, the tick labels (of the
// right value axis too), and the zero line of a linear y axis that crosses zero.
void draw_grid(std::string& svg, const Plot& plot, const Frame& f) {
  const std::vector<Tick> xt = !plot.categories.empty() ? category_ticks(plot, f)
                               : plot.x_is_time ? date_ticks(f.xr.lo, f.xr.hi, plot.max_x_ticks)
                                                : axis_ticks(f.xr, plot.x_scale);
  const std::vector<Tick> yt = axis_ticks(f.yr, plot.y_scale);
  const std::vector<Tick> y2t =
      f.right_axis ? axis_ticks(f.y2r, Scale::linear) : std::vector<Tick>{};
  svg += "<g class=\"axes\" stroke=\"#e3e3e3\">\n";
  if (plot.categories.empty()) {
    for (const Tick& t : xt) {
      const double x = f.px.map(t.value);
      svg += "<line";
      append_line(svg, x, f.y0, x, f.y1 + 4.0);
      svg += "/>";
    }
  }
  for (const Tick& t : yt) {
    const double y = f.py.map(t.value);
    svg += "<line";
    append_line(svg, f.x0 - 4.0, y, f.x1, y);
    svg += "/>";
  }
  for (const Tick& t : y2t) {
    const double y = f.py2.map(t.value);
    svg += "<line";
    append_line(svg, f.x1, y, f.x1 + 4.0, y);
    svg += " stroke=\"#888888\"/>";
  }
  svg += "\n</g>\n<g class=\"ticks\" fill=\"#333333\" font-size=\"11\">\n";
  for (const Tick& t : xt) {
    // A label that would run over the plot's edge ends (or begins) at its tick instead.
    const double x = f.px.map(t.value);
    const double half = text_width(t.label) * 11.0 / 24.0;
    const char* anchor = x + half > plot.width - 2.0 ? "end" : x - half < 2.0 ? "start" : "middle";
    svg += "<text";
    append_attribute(svg, "x", x);
    append_attribute(svg, "y", f.y1 + 17.0);
    svg += " text-anchor=\"" + std::string(anchor) + "\">" + escape_markup(t.label) + "</text>";
  }
  for (const Tick& t : yt) {
    svg += "<text";
    append_attribute(svg, "x", f.x0 - 7.0);
    append_attribute(svg, "y", f.py.map(t.value) + 4.0);
    svg += " text-anchor=\"end\">" + escape_markup(t.label) + "</text>";
  }
  for (const Tick& t : y2t) {
    svg += "<text";
    append_attribute(svg, "x", f.x1 + 7.0);
    append_attribute(svg, "y", f.py2.map(t.value) + 4.0);
    svg += " text-anchor=\"start\">" + escape_markup(t.label) + "</text>";
  }
  svg += "\n</g>\n";
  if (plot.y_scale == Scale::linear && f.yr.lo < 0.0 && f.yr.hi > 0.0) {
    svg += "<line class=\"zero\"";
    append_line(svg, f.x0, f.py.map(0.0), f.x1, f.py.map(0.0));
    svg += " stroke=\"#888888\"/>\n";
  }
}

// The "d" attribute of a bar series: a rectangle per category from its base to its top, of the
// categories that are faded or of those that are not, as `faded_ones` says.
std::string bar_path(const Series& s, const std::vector<double>& base, std::size_t slot,
                     std::size_t slots, const PixelMap& px, const PixelMap& py,
                     const std::vector<bool>& faded, bool faded_ones) {
  std::string d;
  // The bars of a category fill 0.8 of its width, but none is wider than 40 pixels.
  const double per_pixel = std::fabs(px.hi - px.lo) / std::fabs(px.p_hi - px.p_lo);
  const double n_slots = static_cast<double>(std::max<std::size_t>(slots, 1));
  const double group = std::min(0.8, 40.0 * per_pixel * n_slots);
  const double width = group / n_slots;
  for (std::size_t c = 0; c < s.y.size() && c < base.size(); ++c) {
    if (!std::isfinite(s.y[c])) continue;
    if ((c < faded.size() && faded[c]) != faded_ones) continue;
    const double left = static_cast<double>(c) - group / 2.0 + width * static_cast<double>(slot);
    const double a = px.map(left + 0.08 * width);
    const double b = px.map(left + 0.92 * width);
    const double from = py.map(base[c]);
    // A bar of 0 is drawn as a hairline, so that a value of 0 is seen to be there.
    double to = py.map(base[c] + s.y[c]);
    if (std::fabs(to - from) < 0.6) to = from - 0.6;
    d += 'M';
    append_number(d, a);
    d += ' ';
    append_number(d, from);
    d += 'H';
    append_number(d, b);
    d += 'V';
    append_number(d, to);
    d += 'H';
    append_number(d, a);
    d += 'Z';
  }
  return d;
}

void append_series_path(std::string& svg, const std::string& css_class, const Series& s,
                        const std::string& d, const std::string& style) {
  svg += "<path class=\"" + css_class + "\" data-series=\"" + escape_markup(s.label) + "\" d=\"" +
         d + "\" " + style + "/>\n";
}

std::string stroke_style(const Series& s, double width, double opacity) {
  std::string style = "fill=\"none\" stroke=\"" + escape_markup(s.colour) + "\" stroke-width=\"" +
                      number_text(width) + "\" stroke-linecap=\"round\" stroke-linejoin=\"round\"";
  if (opacity < 1.0) style += " stroke-opacity=\"" + number_text(opacity, 2) + "\"";
  return style;
}

bool more_points_than_columns(const Series& s, const Frame& f) {
  return static_cast<double>(std::min(s.x.size(), s.y.size())) > std::fabs(f.x1 - f.x0);
}

// The 1:1 line and the series, clipped to the plot area; later series are drawn over earlier
// ones, except that the bands of dense series all lie under every line. A series without a
// drawable point gets no path.
void draw_data(std::string& svg, const Plot& plot, const Frame& f) {
  svg += "<g clip-path=\"url(#" + f.id + "-area)\">\n";
  if (plot.one_to_one) {
    svg += "<line class=\"one-to-one\"";
    append_line(svg, f.px.map(f.xr.lo), f.py.map(f.xr.lo), f.px.map(f.xr.hi), f.py.map(f.xr.hi));
    svg += " stroke=\"#666666\" stroke-dasharray=\"5 4\"/>\n";
  }
  const std::vector<std::vector<double>> bases = bar_bases(plot);
  std::vector<std::size_t> slot_of;
  const std::size_t slots = bar_slots(plot, slot_of);
  std::vector<std::string> lines;
  for (std::size_t k = 0; k < plot.series.size(); ++k) {
    const Series& s = plot.series[k];
    const PixelMap& py = s.right_axis ? f.py2 : f.py;
    if (!s.y_low.empty()) {
      const std::string d = band_path(s.x, s.y_low, s.y, f.px, py);
      if (!d.empty()) {
        append_series_path(
            svg, "series band", s, d,
            "fill=\"" + escape_markup(s.colour) + "\" fill-opacity=\"0.35\" stroke=\"none\"");
      }
      continue;
    }
    if (s.bars) {
      // The bars of faded categories are drawn pale, as a path of their own.
      for (const bool faded : {false, true}) {
        const std::string d = bar_path(s, bases[k], slot_of[k], slots, f.px, py, plot.faded, faded);
        if (d.empty()) continue;
        append_series_path(svg, faded ? "series faded" : "series", s, d,
                           "fill=\"" + escape_markup(s.colour) + "\" stroke=\"none\"" +
                               (faded ? " fill-opacity=\"0.35\"" : ""));
      }
      continue;
    }
    if (s.envelope && more_points_than_columns(s, f)) {
      std::string band, mean;
      envelope_paths(s.x, s.y, f.px, py, band, mean);
      if (mean.empty()) continue;
      append_series_path(
          svg, "band", s, band,
          "fill=\"" + escape_markup(s.colour) + "\" fill-opacity=\"0.22\" stroke=\"none\"");
      std::string line;
      append_series_path(line, "series", s, mean, stroke_style(s, s.width, s.opacity));
      lines.push_back(line);
      continue;
    }
    const std::string d = s.dots ? dot_path(s.x, s.y, f.px, py) : line_path(s.x, s.y, f.px, py);
    if (d.empty()) continue;
    std::string line;
    append_series_path(line, "series", s, d,
                       s.dots ? stroke_style(s, 4.0, 0.6) : stroke_style(s, s.width, s.opacity));
    lines.push_back(line);
  }
  for (const std::string& line : lines)
    svg += line;
  svg += "</g>\n";
}

// The labels of the axes, below the x axis and upright along the y axes; none on a compact plot.
void draw_axis_labels(std::string& svg, const Plot& plot, const Frame& f) {
  if (plot.compact) return;
  svg += "<text class=\"x-label\"";
  append_attribute(svg, "x", (f.x0 + f.x1) / 2.0);
  append_attribute(svg, "y", plot.height - 8.0);
  svg += " text-anchor=\"middle\" fill=\"#222222\">" + escape_markup(plot.x_label) + "</text>\n";
  svg += "<text class=\"y-label\" transform=\"translate(16 " + number_text((f.y0 + f.y1) / 2.0) +
         ") rotate(-90)\" text-anchor=\"middle\" fill=\"#222222\">" + escape_markup(plot.y_label) +
         "</text>\n";
  if (f.right_axis) {
    svg += "<text class=\"y2-label\" transform=\"translate(" + number_text(f.x1 + 70.0) + " " +
           number_text((f.y0 + f.y1) / 2.0) +
           ") rotate(-90)\" text-anchor=\"middle\" fill=\"#222222\">" +
           escape_markup(plot.y2_label) + "</text>\n";
  }
}

// The legend along the top: a line, a dot or a square in each labelled series' colour and its
// label; or the title instead.
void draw_legend(std::string& svg, const Plot& plot, const Frame& f) {
  const double y = f.y0 - 14.0;
  double lx = f.x0;
  if (!plot.title.empty()) {
    svg += "<text class=\"title\"";
    append_attribute(svg, "x", f.x0);
    append_attribute(svg, "y", f.y0 - 7.0);
    svg += " fill=\"#222222\" font-weight=\"bold\">" + escape_markup(plot.title) + "</text>\n";
    return;
  }
  if (!plot.legend) return;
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
    } else if (s.bars) {
      svg += "<rect";
      append_rect(svg, lx + 4.0, y - 5.0, 10.0, 10.0);
      svg += " fill=\"" + escape_markup(s.colour) + "\"/>";
    } else {
      // The line as the series draws it, a little wider.
      svg += "<line";
      append_line(svg, lx, y, lx + 18.0, y);
      svg += " stroke=\"" + escape_markup(s.colour) + "\" stroke-width=\"" +
             number_text(std::max(2.5, s.width)) + "\"";
      if (s.opacity < 1.0) svg += " stroke-opacity=\"" + number_text(s.opacity, 2) + "\"";
      svg += "/>";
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
    svg += " fill=\"#222222\" font-family=\"monospace\" style=\"white-space:pre\">" +
           escape_markup(line) + "</text>";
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

bool drawn_as_bands(const Plot& plot, const Series& series) {
  return series.envelope && more_points_than_columns(series, plot_frame(plot));
}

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
