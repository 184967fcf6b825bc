// The frame the render benchmarks measure: a soft radial bump over a colour
// ramp, a surface with slopes, a rim and transparent corners under the
// default parameters.
#pragma once

#include "image/host_image.h"

namespace vox::bench {

inline image::HostImage SceneImage(A_long w, A_long h, image::Depth depth) {
  image::HostImage image(w, h, depth, 64);
  const auto at = [w, h](A_long x, A_long y) {
    const double cx = (x - w / 2) / (0.5 * w);
    const double cy = (y - h / 2) / (0.5 * h);
    const double r2 = cx * cx + cy * cy;
    const double bump = r2 >= 1.0 ? 0.0 : 1.0 - r2;
    return PF_Pixel{255, static_cast<A_u_char>(bump * 255.0), static_cast<A_u_char>(x * 255 / w),
                    static_cast<A_u_char>(y * 255 / h)};
  };
  if (depth == image::Depth::k8) {
    image.Fill(at);
  } else if (depth == image::Depth::k16) {
    image.Fill16([&](A_long x, A_long y) {
      const PF_Pixel p = at(x, y);
      const auto widen = [](A_u_char c) { return static_cast<A_u_short>((c * 32768 + 128) / 255); };
      return PF_Pixel16{widen(p.alpha), widen(p.red), widen(p.green), widen(p.blue)};
    });
  } else {
    image.FillFloat([&](A_long x, A_long y) {
      const PF_Pixel p = at(x, y);
      const auto unit = [](A_u_char c) { return static_cast<float>(c) / 255.0f; };
      return PF_PixelFloat{unit(p.alpha), unit(p.red), unit(p.green), unit(p.blue)};
    });
  }
  return image;
}

}  // namespace vox::bench
