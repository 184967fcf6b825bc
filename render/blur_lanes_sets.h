// The per-instruction-set entry points behind LaneKernel; each lives in its own
// translation unit compiled for that set.
#pragma once

#include <cstddef>

#include "render/blur_lanes.h"

namespace vox {

// Scratch lines start on a 64-byte boundary.
inline constexpr std::size_t kLaneAlignFloats = 16;

void SmoothBlockSse2(const LaneBlock& block);
void SmoothBlockAvx2(const LaneBlock& block);

}  // namespace vox
