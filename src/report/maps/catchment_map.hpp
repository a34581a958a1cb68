#pragma once

// The map of the catchment on the report page: every element of the mesh drawn as its triangle
// and coloured by its time mean from jointable.txt, one quantity at a time, chosen by tabs that
// need no script (radio buttons and CSS); a colour scale with the unit under it; the river
// network over it, each segment from its FromNode to its ToNode, as wide as its time-mean
// discharge (or, without river flux file 1, its stream order) makes it; the outlet segment whose
// discharge the report shows, marked; axes with the plan coordinates, a north arrow and a scale
// bar. Up to a number of elements the triangles are SVG paths; beyond it each quantity is one PNG
// image, embedded in the page, under the same SVG river. The map scales down with the page's
// width, so that it is whole in a narrow window.

#include <cstddef>
#include <string>

#include "report/inputs/catchment.hpp"
#include "textio/status.hpp"

namespace basinpost::report {

// Meshes of more elements than this are drawn as images: paths for all of them would make the
// page slow to load.
inline constexpr std::size_t kVectorMapLimit = 20000;

// Colour classes of the colour scale, equal steps between the smallest and the largest value.
inline constexpr int kColourClasses = 32;

// Whether the map of the catchment can be drawn: every node of an element (and of a segment of
// a river network that was read) lies at finite plan coordinates, and the nodes' span in x and in
// y is a finite number. Fails saying why not, naming the element, segment or node.
Status check_map_drawable(const Catchment& catchment);

// The stylesheet of the map: the tabs, the frame that scales with the page and, for meshes drawn
// as paths, the colour of every class of every quantity under its tab. Empty when the mesh has no
// elements.
std::string map_style(const Catchment& catchment, std::size_t vector_limit = kVectorMapLimit);

// The map section of the page. A catchment whose map cannot be drawn (check_map_drawable) gets a
// section that says why instead of a map.
std::string map_section(const Catchment& catchment, std::size_t vector_limit = kVectorMapLimit);

// The colour class of `value` on the scale from `lo` to `hi`: 0 to kColourClasses - 1, the
// middle one when lo equals hi, the first for -inf and the last for +inf (whatever the bounds),
// and kColourClasses for a value that is not a number or a finite value without bounds.
int colour_class(double value, double lo, double hi);

// The colour of a class as "#rrggbb" (kColourClasses: grey, for no value).
std::string class_colour(int colour_class);

}  // namespace basinpost::report
