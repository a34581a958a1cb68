#pragma once

// The map of the catchment on the report page: every element of the mesh drawn as its triangle
// and coloured by its time mean from jointable.txt, one quantity at a time, chosen by tabs that
// need no script (radio buttons and CSS); a colour scale with the unit under it; the river
// network over it, each segment from its FromNode to its ToNode; and the outlet segment whose
// discharge the report shows, marked. Up to a number of elements the triangles are SVG paths;
// beyond it each quantity is one PNG image, embedded in the page, under the same SVG river.

#include <cstddef>
#include <string>

#include "report/inputs/catchment.hpp"

namespace basinpost::report {

// Meshes of more elements than this are drawn as images: paths for all of them would make the
// page slow to load.
inline constexpr std::size_t kVectorMapLimit = 20000;

// Colour classes of the colour scale, equal steps between the smallest and the largest value.
inline constexpr int kColourClasses = 32;

// The stylesheet of the map: the tabs and, for meshes drawn as paths, the colour of every class of
// every quantity under its tab. Empty when the mesh has no elements.
std::string map_style(const Catchment& catchment, std::size_t vector_limit = kVectorMapLimit);

// The map section of the page.
std::string map_section(const Catchment& catchment, std::size_t vector_limit = kVectorMapLimit);

// The colour class of `value` on the scale from `lo` to `hi`: 0 to kColourClasses - 1, the
// middle one when lo equals hi, and kColourClasses for a value that is not a number.
int colour_class(double value, double lo, double hi);

// The colour of a class as "#rrggbb" (kColourClasses: grey, for no value).
std::string class_colour(int colour_class);

}  // namespace basinpost::report
