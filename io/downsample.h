// The host's reduction of a layer for a preview at 1/N horizontally and 1/M
// vertically, done while the layer is read, before the effect sees it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "io/pixel_convert.h"

namespace vox::io {

// A reduced size: the full size divided by the factor, rounded up.
inline A_long Reduced(A_long size, int factor) {
  return (size + factor - 1) / factor;
}

// One reduced row from `rows` full rows (rows_used <= M, fewer at the bottom
// edge) that lie `stride` pixels apart: each output pixel is the average of
// its N x rows_used block of premultiplied pixels (fewer at the right edge),
// integer halves rounded up, floats averaged in double.
template <typename Pixel>
void ReduceRow(const Pixel* rows, std::size_t stride, A_long width, A_long rows_used, int nx,
               Pixel* out) {
  using Channel = typename HostPixel<Pixel>::Channel;
  const A_long out_width = Reduced(width, nx);
  for (A_long x = 0; x < out_width; ++x) {
    const A_long x0 = x * nx;
    const A_long x1 = std::min<A_long>(x0 + nx, width);
    using Sum = std::conditional_t<kFloatPixel<Pixel>, double, std::uint64_t>;
    Sum sum[4] = {0, 0, 0, 0};
    for (A_long y = 0; y < rows_used; ++y) {
      const Pixel* row = rows + static_cast<std::size_t>(y) * stride;
      for (A_long i = x0; i < x1; ++i) {
        sum[0] += static_cast<Sum>(row[i].alpha), sum[1] += static_cast<Sum>(row[i].red);
        sum[2] += static_cast<Sum>(row[i].green), sum[3] += static_cast<Sum>(row[i].blue);
      }
    }
    const std::uint64_t count =
        static_cast<std::uint64_t>(x1 - x0) * static_cast<std::uint64_t>(rows_used);
    const auto mean = [&](Sum s) {
      if constexpr (kFloatPixel<Pixel>) {
        return static_cast<Channel>(s / static_cast<double>(count));
      } else {
        return static_cast<Channel>((2 * s + count) / (2 * count));
      }
    };
    out[x] = {mean(sum[0]), mean(sum[1]), mean(sum[2]), mean(sum[3])};
  }
}

}  // namespace vox::io
