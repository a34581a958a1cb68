/*
 * Turns a file laid out step by step into one time series per wanted segment, reading each record
 * whole into a reused buffer.
 */
#include "report/inputs/segment_series.hpp"

#include "textio/input_file.hpp"
#include "textio/text_reader.hpp"

namespace basinpost::report {

Status read_segment_series(const std::string& path, const std::string& name, std::size_t segments,
                           std::size_t steps, const std::vector<std::size_t>& wanted,
                           std::vector<std::vector<double>>& series) {
  // Earlier contents are dropped even when opening fails; steps not reached stay 0.0.
  series.assign(wanted.size(), std::vector<double>(steps, 0.0));
  int fd = -1;
  if (Status s = open_input_file(path, fd, nullptr, name); !s.ok()) return s;
  TextReader river_file(fd, kReaderChunk);
  std::vector<double> record(segments);
  for (std::size_t step = 0; step < steps; ++step) {
    Scan last = Scan::ok;
    const std::size_t read = river_file.read_reals(record.data(), segments, last);
    // The count read is also the 0-based index of the failing value: after 3 good values, segment
    // 4 is named.
    if (read < segments) {
      return Status::failure(name + ": step " + std::to_string(step + 1) + ", segment " +
                             std::to_string(read + 1) + ": " + describe_scan(last, river_file));
    }
    // Every index in `wanted` must be below `segments`; a repeated one fills its own row again.
    for (std::size_t k = 0; k < wanted.size(); ++k)
      series[k][step] = record[wanted[k]];
  }
  return Status();
}

}  // namespace basinpost::report
