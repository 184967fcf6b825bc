// The test host's images: RGBA in OpenFX layout at one of three depths, the
// depth a host maps clips to, and the conversion it makes to get there.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "ofx_api/ofx_core.h"

namespace vox::ofxtest {

// In order of precision.
enum class Depth { kByte, kShort, kFloat };
std::size_t PixelBytes(Depth depth);
const char* DepthName(Depth depth);
// False for a name that is no depth of ours.
bool ParseDepth(const std::string& name, Depth* depth);

// An image in OpenFX layout; bounds in pixels, rows bottom-up.
struct Image {
  Image(OfxRectI bounds, Depth depth);
  OfxRectI bounds;
  Depth depth;
  int row_bytes;
  std::vector<std::byte> pixels;
  std::byte* At(int x, int y) {
    return pixels.data() + static_cast<std::ptrdiff_t>(y - bounds.y1) * row_bytes +
           static_cast<std::ptrdiff_t>(x - bounds.x1) *
               static_cast<std::ptrdiff_t>(PixelBytes(depth));
  }
  int width() const { return bounds.x2 - bounds.x1; }
  int height() const { return bounds.y2 - bounds.y1; }
};

// The depth a host maps every clip to when they must share one: of the
// depths the plug-in supports, the least that holds the deepest input, else
// the deepest it supports.
Depth CommonDepth(const std::vector<Depth>& inputs, const std::vector<Depth>& supported);

// The image at another depth: 0..1 floats against 0..255 and 0..65535, floats
// clamped and rounded to the nearest.
Image Converted(const Image& image, Depth depth);

// Copies the pixels of `window` that both images hold; both at one depth.
void CopyWindow(const Image& from, Image& to, OfxRectI window);

}  // namespace vox::ofxtest
