#include "report/plots/page_parts.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace basinpost::report {

std::string figure(const std::string& svg, const std::string& caption) {
  return "<figure>\n" + svg + "<figcaption>" + caption + "</figcaption>\n</figure>\n";
}

std::string short_real(double value, int decimals) {
  if (std::isnan(value)) return "nan";
  char text[400];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  // A value that rounds to zero from below would read "-0.000".
  if (text[0] == '-' && std::strtod(text, nullptr) == 0.0) return text + 1;
  return text;
}

std::string plural(std::size_t count, const char* noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

std::string percent_text(std::size_t part, std::size_t whole) {
  if (whole == 0) return "0 %";
  return short_real(100.0 * static_cast<double>(part) / static_cast<double>(whole), 1) + " %";
}

}  // namespace basinpost::report
