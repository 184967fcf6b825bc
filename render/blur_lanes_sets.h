// The per-instruction-set entry points behind LaneKernel; each lives in its own
// translation unit compiled for that set.
#pragma once

#include <cstddef>

#include "render/blur_lanes.h"

namespace vox {

// Scratch lines start on a 64-byte boundary.
inline constexpr std::size_t kLaneAlignFloats = 16;

// Internal linkage, as everything the instruction sets' units share.
namespace lanes {
namespace {

// Floats of the scratch one group of kMaxLanes lanes takes: a whole number of
// cache lines.
inline std::size_t GroupFloats(std::int32_t length) {
  return (static_cast<std::size_t>(length) * kMaxLanes + kLaneAlignFloats - 1) / kLaneAlignFloats *
         kLaneAlignFloats;
}

}  // namespace
}  // namespace lanes

void SmoothBlockSse2(const LaneBlock& block);
void SmoothBlockAvx2(const LaneBlock& block);

}  // namespace vox
