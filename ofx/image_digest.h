// What tells one fetched image from another: its bounds, depth and a 128-bit
// digest of its pixels, so that renders can recognise the same frame's images
// whatever buffers the host hands them in.
#pragma once

#include <array>
#include <cstdint>

#include "adapter/pixel_iteration.h"
#include "ofx/images.h"

namespace vox::ofx {

struct ImageDigest {
  std::array<int, 4> bounds{};  // x1, y1, x2, y2
  PixelDepth depth = PixelDepth::kNone;
  std::uint64_t first = 0;  // two independent chains over every pixel byte
  std::uint64_t second = 0;
  friend bool operator==(const ImageDigest&, const ImageDigest&) = default;
};

// Rows digested side by side through `rows`, then joined in order; bytes
// beyond a row's pixels are not read.
ImageDigest DigestOf(const FetchedImage& image, const adapter::RowRunner& rows);

}  // namespace vox::ofx
