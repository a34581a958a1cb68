#include "steps/step_reader.hpp"

#include "model/model_files.hpp"

namespace basinpost {

RecordEnd record_end(Scan result) {
  switch (result) {
    case Scan::ok:
      return RecordEnd::complete;
    case Scan::end_of_input:
      return RecordEnd::ends_early;
    case Scan::not_a_number:
    case Scan::out_of_range:
      return RecordEnd::not_a_number;
    case Scan::too_long:
      return RecordEnd::too_long;
    case Scan::read_error:
      return RecordEnd::read_error;
  }
  return RecordEnd::read_error;
}

RecordEnd read_element_record(TextReader& in, int j, std::span<double> values) {
  Scan result = next_step(in);
  if (result != Scan::ok) {
    if (j == 0 && (result == Scan::end_of_input || result == Scan::not_a_number)) {
      return RecordEnd::no_step;
    }
    return record_end(result);
  }
  in.read_reals(values.data(), values.size(), result);
  if (result != Scan::ok) return record_end(result);
  if (j == 0 && !in.skip_line()) return RecordEnd::read_error;
  return RecordEnd::complete;
}

RecordEnd read_river_record(TextReader& in, std::span<double> values) {
  Scan result = Scan::ok;
  in.read_reals(values.data(), values.size(), result);
  return record_end(result);
}

std::string describe_record_end(RecordEnd end, TextReader& in) {
  switch (end) {
    case RecordEnd::complete:
      return "complete";
    case RecordEnd::no_step:
      return "no further step";
    case RecordEnd::ends_early:
      return "the file ends";
    case RecordEnd::not_a_number:
      return "found \"" + in.excerpt() + "\" where a number belongs";
    case RecordEnd::too_long:
      return describe_scan(Scan::too_long, in);
    case RecordEnd::read_error:
      return "read error: " + system_reason(in.error_number());
  }
  return "unknown";
}

Status read_observation(Observations& o, std::int64_t step, double& observed,
                        std::optional<Warning>& warning) {
  observed = 0.0;
  if (o.noob || o.exhausted) return Status();
  double value = 0.0;
  const Scan result = o.obs.read_real(value);
  if (result == Scan::ok) {
    observed = value;
  } else if (result == Scan::read_error) {
    return Status::failure(std::string(kObservationFile) + ": " + describe_scan(result, o.obs));
  } else {
    o.exhausted = true;
    warning = Warning{std::string("warning: ") + kObservationFile +
                      ": no observed value for step " + std::to_string(step) + " (" +
                      (result == Scan::end_of_input ? std::string("the file ends")
                                                    : describe_scan(result, o.obs)) +
                      "); observed discharge is 0 from that step on"};
  }
  return Status();
}

}  // namespace basinpost
