// Small helpers shared by the host's tests: a do-nothing effect and image fillers.
#pragma once

#include <cstdint>
#include <random>

#include "image/host_image.h"
#include "host_api/effect_api.h"

namespace vox::host::testing {

inline PF_Err NoEffect(PF_Cmd, PF_InData*, PF_OutData*, PF_ParamDef**, PF_LayerDef*, void*) {
  return PF_Err_NONE;
}

// Fixed-seed noise in every channel; float channels reach beyond 0..1.
inline void FillNoise(image::HostImage& image, std::uint32_t seed) {
  std::mt19937 rng(seed);
  if (image.depth() == image::Depth::kFloat) {
    std::uniform_real_distribution<float> d(-2.0f, 5.0f);
    image.FillFloat([&](A_long, A_long) { return PF_PixelFloat{d(rng), d(rng), d(rng), d(rng)}; });
  } else if (image.deep()) {
    std::uniform_int_distribution<int> d(0, 32768);
    image.Fill16([&](A_long, A_long) {
      return PF_Pixel16{static_cast<A_u_short>(d(rng)), static_cast<A_u_short>(d(rng)),
                        static_cast<A_u_short>(d(rng)), static_cast<A_u_short>(d(rng))};
    });
  } else {
    std::uniform_int_distribution<int> d(0, 255);
    image.Fill([&](A_long, A_long) {
      return PF_Pixel{static_cast<A_u_char>(d(rng)), static_cast<A_u_char>(d(rng)),
                      static_cast<A_u_char>(d(rng)), static_cast<A_u_char>(d(rng))};
    });
  }
}

}  // namespace vox::host::testing
