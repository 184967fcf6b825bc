/*
 * Packs a rendered image into one block of four-channel rows without padding, 8 bits a channel for
 * an 8-bit image and 16 for any other depth, converting the rows in parallel.
 */
#include "cli/preview_pixels.h"

#include <cstddef>
#include <cstdint>

#include "image/parallel_rows.h"
#include "io/pixel_convert.h"

namespace vox::cli {

PreviewPixels PixelsOf(const image::HostImage& image) {
  constexpr std::size_t kChannels = 4;
  const A_long width = image.width();
  PreviewPixels pixels{{}, image.depth() == image::Depth::k8 ? 8 : 16, width, image.height()};
  // An 8-bit pixel takes 4 bytes and a 16-bit one 8, so a row of 100 pixels takes 400 or 800.
  const std::size_t pixel_bytes = kChannels * static_cast<std::size_t>(pixels.bits / 8);
  const std::size_t row_bytes = static_cast<std::size_t>(width) * pixel_bytes;
  // Sized before the parallel loop, so the buffer never moves while rows write to their own
  // separate ranges.
  pixels.bytes.resize(row_bytes * static_cast<std::size_t>(image.height()));
  // The conversion the rows of an 8- or 16-bit PNG file go through.
  io::WithPixelType(image.depth(), [&]<typename Pixel>() {
    image::ParallelRows(0, image.height(), 0, [&](A_long y) {
      auto* row = reinterpret_cast<std::byte*>(pixels.bytes.data() + y * row_bytes);
      if (pixels.bits == 8) {
        io::HostToRow<std::uint8_t>(io::HostRow<Pixel>(image, y), width, true, true, 255.0, row,
                                    pixel_bytes);
      } else {
        io::HostToRow<std::uint16_t>(io::HostRow<Pixel>(image, y), width, true, true, 65535.0, row,
                                     pixel_bytes);
      }
    });
  });
  return pixels;
}

}  // namespace vox::cli
