/*
 * Writes the report files as text, headers in one pass and a row per file for each output step in
 * another, with the slot number indexing both the table and the writers.
 */
#include "steps/report_files.hpp"

#include "model/date_stamp.hpp"

namespace basinpost {

void write_report_headers(const ReportFiles& output) {
  for (int slot = 0; slot < kReportFiles; ++slot) {
    CheckedWriter& file = *output[static_cast<std::size_t>(slot)];
    file.put(kReportTables[static_cast<std::size_t>(slot)].header);
    file.put('\n');
  }
}

void write_report_rows(const ReportFiles& output, const StepRecord& step, bool noob) {
  char text[kStampTextMax];
  const std::string_view stamp(text,
                               static_cast<std::size_t>(format_stamp(text, step.stamp) - text));
  for (int slot = 0; slot < kReportFiles; ++slot) {
    const ReportTable& table = kReportTables[static_cast<std::size_t>(slot)];
    // Without observations such a file keeps only its header line.
    if (table.needs_observations && noob) continue;
    CheckedWriter& file = *output[static_cast<std::size_t>(slot)];
    bool first = true;
    if (table.dated) {
      file.put(stamp);
      first = false;
    }
    // An undated row arrives here with `first` still true, so it gets no leading comma.
    for (const StepField field : table.columns) {
      if (!first) file.put(',');
      first = false;
      file.put_real(step.*field);
    }
    file.put('\n');
  }
}

}  // namespace basinpost
