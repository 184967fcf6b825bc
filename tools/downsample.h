// The host's reduction of a layer for a preview at 1/N horizontally and 1/M
// vertically, done before the effect sees the layer.
#pragma once

#include "host/host_image.h"

namespace vox::cli {

// The length of a side reduced by a factor; a partial last block counts.
inline A_long Reduced(A_long side, int factor) {
  return (side + factor - 1) / factor;
}

// Each output pixel is the average of its N x M block of premultiplied source
// pixels (fewer at the right and bottom edges), halves rounded up; the size is
// the source's divided by N and M, rounded up. N = M = 1 copies.
host::HostImage Downsample(const host::HostImage& source, int nx, int ny);

}  // namespace vox::cli
