// The host's reduction of a layer for a preview at 1/N horizontally and 1/M
// vertically, done before the effect sees the layer.
#pragma once

#include "host/host_image.h"

namespace vox::cli {

// Each output pixel is the average of its N x M block of premultiplied source
// pixels (fewer at the right and bottom edges), halves rounded up; the size is
// the source's divided by N and M, rounded up. N = M = 1 copies.
host::HostImage Downsample(const host::HostImage& source, int nx, int ny);

}  // namespace vox::cli
