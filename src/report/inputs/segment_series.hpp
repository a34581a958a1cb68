#pragma once

// The discharge of chosen river segments at every output step, read from river flux file 1 as
// the post-processor reads it: front to back, one record of every segment's value per step,
// holding one record at a time.

#include <cstddef>
#include <string>
#include <vector>

#include "textio/status.hpp"

namespace basinpost::report {

// Reads the first `steps` records of river flux file 1 (the file `path`, named `name` in
// messages), each of `segments` values, and keeps the values of the 0-based segments `wanted`:
// series[k][t] is segment wanted[k]'s discharge at step t. Fails naming the step and the segment
// where the file ends or holds something that is not a number.
Status read_segment_series(const std::string& path, const std::string& name, std::size_t segments,
                           std::size_t steps, const std::vector<std::size_t>& wanted,
                           std::vector<std::vector<double>>& series);

}  // namespace basinpost::report
