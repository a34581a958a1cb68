#include "steps/report_files.hpp"

namespace basinpost {

void write_report_headers(ReportFiles output) {
  for (int slot = 0; slot < kReportFiles; ++slot)
    output[static_cast<std::size_t>(slot)].put(kReportHeaders[slot]);
}

namespace {

// A row of reals after an optional leading stamp: ",%f" for each value, then "\n".
void put_row(CheckedWriter& file, std::string_view stamp, std::initializer_list<double> values) {
  bool first = stamp.empty();
  file.put(stamp);
  for (double v : values) {
    if (!first) file.put(',');
    first = false;
    file.put_real(v);
  }
  file.put('\n');
}

}  // namespace

void write_report_rows(ReportFiles output, const std::array<double, 22>& out, double totalarea,
                       bool noob, const CalendarTime& timestamp) {
  char text[96];
  const std::string_view stamp(text,
                               static_cast<std::size_t>(format_stamp(text, timestamp) - text));
  put_row(output[0], stamp, {out[0], out[1]});
  put_row(output[1], stamp, {out[2], out[3], out[4]});
  put_row(output[2], stamp, {out[5], out[10] / totalarea});
  put_row(output[3], stamp, {out[6], out[7]});
  if (!noob) put_row(output[7], {}, {out[6], out[7]});
  put_row(output[4], {}, {out[0], out[1]});
  put_row(output[5], stamp, {out[3] + out[4]});
  // Baseflow and quickflow are the river exchange sums with their signs reversed.
  put_row(output[6], stamp, {-out[8], -out[9]});
}

}  // namespace basinpost
