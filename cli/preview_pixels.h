// The rendered picture as the preview page draws it into a canvas: for an
// 8-bit render, the RGBA bytes its PNG file holds (straight alpha, rows from
// the top), without the encoding and decoding a PNG file costs on each side.
#pragma once

#include <vector>

#include "image/host_image.h"

namespace vox::cli {

// Only an 8-bit render has bytes a canvas holds as they are; a deeper one is
// shown through its PNG file.
bool HasCanvasPixels(const image::HostImage& rendered);

// width x height x 4 bytes: red, green, blue, alpha. Requires an 8-bit render.
std::vector<unsigned char> CanvasPixels(const image::HostImage& rendered);

}  // namespace vox::cli
