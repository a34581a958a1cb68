#pragma once

// Reading one output step's record of a model output file. A record of an element output file
// holds a leading time value, which is discarded, and then one value per element; a record of a
// river flux file holds one value per segment. The groundwater file's records decide how many
// steps there are, and the rest of each groundwater line after its last value is discarded.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "textio/status.hpp"
#include "textio/text_reader.hpp"

namespace basinpost {

enum class RecordEnd : std::uint8_t {
  complete,      // every value of the record was read
  no_step,       // the groundwater file holds no further record: the steps end here
  ends_early,    // the file ends within (or before) the record
  not_a_number,  // text that is not a number stands where a value belongs
  too_long,      // a number longer than the reader's limit stands where a value belongs
  read_error,    // the system failed to read the file
};

// How a record ends after a scan that stopped with `result` (complete when it is ok).
RecordEnd record_end(Scan result);

// The step loop's condition: reads and discards the groundwater record's leading time value.
// True when a number was found.
inline Scan next_step(TextReader& groundwater) {
  double time = 0.0;
  return groundwater.read_real(time);
}

// Reads one record of element output file `j` into `values` (one per element). For the
// groundwater file (j = 0) a missing leading time value means no_step, and after the last value
// the rest of the line is discarded.
RecordEnd read_element_record(TextReader& in, int j, std::span<double> values);

// Reads one record of a river flux file into `values` (one per segment).
RecordEnd read_river_record(TextReader& in, std::span<double> values);

// A phrase for a record that did not complete, for the message: "the file ends", "found \"x\"
// where a number belongs" or "a number longer than 4096 characters".
std::string describe_record_end(RecordEnd end, TextReader& in);

// The observation file: one observed discharge per step, 0 once it holds no further value.
struct Observations {
  TextReader obs;
  bool noob = true;        // no observation file
  bool exhausted = false;  // the file holds no further value
};

// Reads step `step`'s observed value into `observed` (0 without one). The first step without a
// value gives `warning`, naming the step; a read error fails.
Status read_observation(Observations& o, std::int64_t step, double& observed,
                        std::optional<Warning>& warning);

}  // namespace basinpost
