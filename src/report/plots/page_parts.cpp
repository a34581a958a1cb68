/*
 * Turns provenance, plots and numbers into HTML fragments and short texts, escaping only the
 * provenance fields; other text arguments go in as given, so callers must pass them ready for
 * markup.
 */
#include "report/plots/page_parts.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "report/plots/svg_plot.hpp"

namespace basinpost::report {

std::string provenance_line(const PageProvenance& p, const char* directory_label) {
  // Beyond this length (an ensemble's thousand run directories) the command line is folded.
  constexpr std::size_t kOpenCommand = 240;
  std::string html = "<div class=\"origin\">basinpost-report <span class=\"version\">" +
                     escape_markup(p.version) + "</span>, " + escape_markup(p.date) + ", " +
                     directory_label + " <span class=\"directory\">" + escape_markup(p.directory) +
                     "</span>: ";
  const std::string command = "<code class=\"command\">" + escape_markup(p.command) + "</code>";
  // The length is taken before escaping, so an "&" counts as one character although it is written
  // as five.
  if (p.command.size() <= kOpenCommand) {
    html += command;
  } else {
    html += "<details><summary>the command line (" + std::to_string(p.command.size()) +
            " characters)</summary>" + command + "</details>";
  }
  return html + "</div>\n";
}

std::string figure(const std::string& svg, const std::string& caption) {
  return "<figure>\n" + svg + "<figcaption>" + caption + "</figcaption>\n</figure>\n";
}

std::string short_real(double value, int decimals) {
  // Tested first because printf may write a NaN with a sign.
  if (std::isnan(value)) return "nan";
  char text[400];
  // The largest double has 309 digits before the point, so with 3 decimals at most 314 characters
  // are needed.
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  // A value that rounds to zero from below would read "-0.000".
  if (text[0] == '-' && std::strtod(text, nullptr) == 0.0) return text + 1;
  return text;
}

std::string plural(std::size_t count, const char* noun) {
  // Only an "s" is appended, so the noun needs a regular plural; 0 gives "0 steps".
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

std::string percent_text(std::size_t part, std::size_t whole) {
  // Without this, 0 of 0 would divide to NaN and read "nan %".
  if (whole == 0) return "0 %";
  return short_real(100.0 * static_cast<double>(part) / static_cast<double>(whole), 1) + " %";
}

}  // namespace basinpost::report
