#pragma once

// What the sections of the report page share: the colours of the two discharge series, the plot
// widths, figures with captions, and numbers in words.

#include <cstddef>
#include <string>

namespace basinpost::report {

inline constexpr const char* kSimColour = "#1f6fb4";
inline constexpr const char* kObsColour = "#111111";
// The recharge, in a hue of its own beside the blue of the simulated discharge.
inline constexpr const char* kRechargeColour = "#dc2626";

inline constexpr int kWideWidth = 1100;  // a plot across the page
inline constexpr int kHalfWidth = 540;   // a plot of the two-column grid

// Where a page comes from, for its footer: the program's version, the command line, when and in
// which directory it was made.
struct PageProvenance {
  std::string version;    // the build's version
  std::string command;    // the command line, as a shell would take it
  std::string date;       // "YYYY-MM-DD hh:mm UTC"
  std::string directory;  // the directory, absolute
};

// The footer's line of where the page comes from, with `directory_label` before the directory
// ("model directory"). A long command line is folded away, to be opened by a click.
std::string provenance_line(const PageProvenance& provenance, const char* directory_label);

// A plot (its <svg>) and its caption as a <figure>.
std::string figure(const std::string& svg, const std::string& caption);

// A value rounded to `decimals` decimals ("nan" when it is not a number; never "-0.000").
std::string short_real(double value, int decimals = 3);

// "1 step", "2 steps".
std::string plural(std::size_t count, const char* noun);

// A share of a count in percent with one decimal ("12.5 %").
std::string percent_text(std::size_t part, std::size_t whole);

}  // namespace basinpost::report
