// Which pixels a world holds, as its flags mark them, and which a pixel type is.
#pragma once

#include "host_api/effect_api.h"

namespace vox::image {

enum class PixelDepth { k8, k16, kFloat };

template <typename Pixel>
inline constexpr PixelDepth kPixelDepthOf = PixelDepth::k8;
template <>
inline constexpr PixelDepth kPixelDepthOf<PF_Pixel16> = PixelDepth::k16;
template <>
inline constexpr PixelDepth kPixelDepthOf<PF_PixelFloat> = PixelDepth::kFloat;

inline PixelDepth WorldPixelDepth(const PF_EffectWorld& world) {
  if ((world.world_flags & PF_WorldFlag_FLOAT) != 0) return PixelDepth::kFloat;
  return (world.world_flags & PF_WorldFlag_DEEP) != 0 ? PixelDepth::k16 : PixelDepth::k8;
}

}  // namespace vox::image
