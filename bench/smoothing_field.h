// A random height field of any size, shared by the smoothing benchmarks and
// their peers so that both filter the same values.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "host_api/effect_api.h"

namespace vox::bench {

struct SmoothingField {
  SmoothingField(std::int32_t width, std::int32_t height)
      : heights(static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> value(-0.1f, 1.0f);
    for (float& h : heights) h = value(random);
    world.data = heights.data();
    world.rowbytes = width * 4;
    world.width = width;
    world.height = height;
  }
  std::vector<float> heights;
  PF_EffectWorld world{};
};

}  // namespace vox::bench
