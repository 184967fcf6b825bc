// Which lane kernel this processor runs, and the scratch every kernel shares.
#include "render/blur_lanes.h"

#include "render/blur_lanes_sets.h"

namespace vox {

std::size_t LaneScratchFloats(std::int32_t row_length, std::int32_t column_length) {
  // Rows: one group gathered and one filtered; columns: a whole panel of each.
  const std::size_t rows = 2 * lanes::GroupFloats(row_length);
  const std::size_t columns = 2 * kPanelGroups * lanes::GroupFloats(column_length);
  return (rows > columns ? rows : columns) + kLaneAlignFloats;
}

const LaneKernel& Sse2Lanes() {
  static const LaneKernel kernel{4, SmoothBlockSse2};
  return kernel;
}

const LaneKernel* Avx2Lanes() {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
  // The builtin also asks the system whether it saves the wide registers.
  static const bool supported = __builtin_cpu_supports("avx2") != 0;
  static const LaneKernel kernel{8, SmoothBlockAvx2};
  return supported ? &kernel : nullptr;
#else
  return nullptr;
#endif
}

const LaneKernel& BestLanes() {
  static const LaneKernel& best = Avx2Lanes() != nullptr ? *Avx2Lanes() : Sse2Lanes();
  return best;
}

}  // namespace vox
