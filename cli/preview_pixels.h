// The rendered picture as the preview page receives it: the RGBA values its
// PNG file stores (straight alpha, rows from the top), 8 bits a channel for an
// 8-bit render and 16 for a deeper one, in this machine's byte order (the
// page runs on this machine), without the encoding and decoding a PNG file
// costs on each side.
#pragma once

#include <vector>

#include "image/host_image.h"

namespace vox::cli {

struct PreviewPixels {
  std::vector<unsigned char> bytes;  // width x height x 4 channels
  int bits = 8;                      // a channel's: 8 or 16
  long width = 0;
  long height = 0;
};

PreviewPixels PixelsOf(const image::HostImage& image);

}  // namespace vox::cli
