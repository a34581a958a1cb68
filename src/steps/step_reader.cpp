/*
 * Takes the next observed value from a sequential reader on each call, so calls must follow step
 * order, one per step; only a read error is returned as a failure.
 */
#include "steps/step_reader.hpp"

#include <string>

#include "model/model_files.hpp"

namespace basinpost {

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
    // Later calls now return early with 0, so the warning is given once; a malformed value in
    // mid-file also drops the numbers after it.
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
