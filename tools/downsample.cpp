// Box reduction of host images for previews.
#include "tools/downsample.h"

#include <algorithm>
#include <cstdint>

namespace vox::cli {
namespace {

// Averages the block from (x0, y0) up to but not including (x1, y1), which must hold at least one
// pixel or the division is by zero. The accessor is passed as a member pointer so that one body
// serves both depths.
template <typename Pixel, typename Channel>
Pixel Average(const host::HostImage& source, A_long x0, A_long y0, A_long x1, A_long y1,
              const Pixel& (host::HostImage::*at)(A_long, A_long) const) {
  std::uint64_t sum[4] = {0, 0, 0, 0};
  for (A_long y = y0; y < y1; ++y) {
    for (A_long x = x0; x < x1; ++x) {
      const Pixel& p = (source.*at)(x, y);
      sum[0] += p.alpha, sum[1] += p.red, sum[2] += p.green, sum[3] += p.blue;
    }
  }
  const std::uint64_t count =
      static_cast<std::uint64_t>(x1 - x0) * static_cast<std::uint64_t>(y1 - y0);
  // Integer form of s / count + 1/2, rounded down: a sum of 10 over 4 pixels gives 24 / 8 = 3.
  auto mean = [&](std::uint64_t s) { return static_cast<Channel>((2 * s + count) / (2 * count)); };
  return {mean(sum[0]), mean(sum[1]), mean(sum[2]), mean(sum[3])};
}

}  // namespace

// Both factors must be at least 1, since Reduced divides by them.
host::HostImage Downsample(const host::HostImage& source, int nx, int ny) {
  const A_long width = Reduced(source.width(), nx);
  const A_long height = Reduced(source.height(), ny);
  host::HostImage out(width, height, source.depth());
  for (A_long y = 0; y < height; ++y) {
    const A_long y0 = y * ny;
    // The last block is cut at the edge and averaged over the pixels it has: a side of 10 reduced
    // by 4 gives 3 blocks, the last covering 8 and 9.
    const A_long y1 = std::min<A_long>(y0 + ny, source.height());
    for (A_long x = 0; x < width; ++x) {
      const A_long x0 = x * nx;
      const A_long x1 = std::min<A_long>(x0 + nx, source.width());
      if (source.deep()) {
        out.At16(x, y) =
            Average<PF_Pixel16, A_u_short>(source, x0, y0, x1, y1, &host::HostImage::At16);
      } else {
        out.At8(x, y) = Average<PF_Pixel, A_u_char>(source, x0, y0, x1, y1, &host::HostImage::At8);
      }
    }
  }
  return out;
}

}  // namespace vox::cli
