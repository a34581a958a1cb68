#pragma once

// The observation file: one observed discharge per output step, read alongside the model output
// files (whose records the step source assembles).

#include <cstdint>
#include <optional>

#include "textio/status.hpp"
#include "textio/text_reader.hpp"

namespace basinpost {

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
