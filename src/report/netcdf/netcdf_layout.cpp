/*
 * Settles the steps of a chunk first, by balance and then by memory, and derives the face and edge
 * extents from that count, each at least 1 even for an empty run.
 */
#include "report/netcdf/netcdf_layout.hpp"

#include <algorithm>
#include <cmath>

namespace basinpost::report {

ChunkShape chunk_shape(std::size_t steps, std::size_t faces, std::size_t edges) {
  ChunkShape shape;
  const std::size_t width = std::max<std::size_t>(faces, 1);
  const std::size_t all_steps = std::max<std::size_t>(steps, 1);
  // steps : faces as all_steps : width, and steps × faces = kChunkValues.
  const double balanced = std::sqrt(static_cast<double>(kChunkValues) *
                                    static_cast<double>(all_steps) / static_cast<double>(width));
  const std::size_t step_bytes = sizeof(double) * kElementFiles * (faces + edges);
  // The inner maximum avoids dividing by zero when there are no faces or edges.
  const std::size_t by_memory =
      std::max<std::size_t>(1, kBlockBytes / std::max<std::size_t>(step_bytes, 1));
  shape.steps = std::clamp<std::size_t>(static_cast<std::size_t>(balanced), 1, all_steps);
  shape.steps = std::min(shape.steps, by_memory);
  // Uses the capped step count, so fewer steps widen the chunk: 256 steps give 256 across, 64 give
  // 1024. Beyond 65536 steps the quotient is 0, hence the floor.
  const std::size_t across = std::max<std::size_t>(1, kChunkValues / shape.steps);
  shape.faces = std::clamp<std::size_t>(across, 1, std::max<std::size_t>(faces, 1));
  shape.edges = std::clamp<std::size_t>(across, 1, std::max<std::size_t>(edges, 1));
  return shape;
}

}  // namespace basinpost::report
