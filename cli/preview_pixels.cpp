#include "cli/preview_pixels.h"

#include <cstddef>
#include <stdexcept>

#include "image/parallel_rows.h"
#include "io/pixel_convert.h"

namespace vox::cli {

bool HasCanvasPixels(const image::HostImage& rendered) {
  return rendered.depth() == image::Depth::k8;
}

std::vector<unsigned char> CanvasPixels(const image::HostImage& rendered) {
  if (!HasCanvasPixels(rendered)) throw std::logic_error("canvas pixels of a deep render");
  constexpr std::size_t kChannels = 4;
  const A_long width = rendered.width();
  const std::size_t row_bytes = static_cast<std::size_t>(width) * kChannels;
  std::vector<unsigned char> pixels(row_bytes * static_cast<std::size_t>(rendered.height()));
  // The conversion an 8-bit PNG file's rows go through.
  image::ParallelRows(0, rendered.height(), 0, [&](A_long y) {
    io::HostToRow<std::uint8_t>(io::HostRow<PF_Pixel>(rendered, y), width, true, true, 255.0,
                                reinterpret_cast<std::byte*>(pixels.data() + y * row_bytes),
                                kChannels);
  });
  return pixels;
}

}  // namespace vox::cli
