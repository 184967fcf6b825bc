// Depths, their mapping and conversion.
#include "ofx_images.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "ofx_api/ofx_image_effect.h"

namespace vox::ofxtest {
namespace {

// ParseDepth knows only the depths listed here, so a new one has to be added to this list as well
// as to the switches, whose default branch treats it as float.
constexpr Depth kDepths[] = {Depth::kByte, Depth::kShort, Depth::kFloat};

// Brings integer channels to 0..1, so a byte of 51 gives 0.2, and returns floats unchanged. The
// wider types are read with memcpy because the buffer is plain bytes.
float ChannelAt(const std::byte* pixel, Depth depth, int channel) {
  switch (depth) {
    case Depth::kByte:
      return static_cast<float>(std::to_integer<std::uint8_t>(pixel[channel])) / 255.0f;
    case Depth::kShort: {
      std::uint16_t v;
      std::memcpy(&v, pixel + channel * 2, sizeof v);
      return static_cast<float>(v) / 65535.0f;
    }
    default: {
      float v;
      std::memcpy(&v, pixel + channel * 4, sizeof v);
      return v;
    }
  }
}

void PutChannel(std::byte* pixel, Depth depth, int channel, float value) {
  // Only the integer depths use the clamped value. A byte channel turns 0.5 into 127.5 and rounds
  // it to 128, and 1.3 becomes 255. The float branch stores the value as given, beyond 0..1 too.
  const float held = std::clamp(value, 0.0f, 1.0f);
  switch (depth) {
    case Depth::kByte:
      pixel[channel] = static_cast<std::byte>(std::lround(held * 255.0f));
      break;
    case Depth::kShort: {
      const auto v = static_cast<std::uint16_t>(std::lround(held * 65535.0f));
      std::memcpy(pixel + channel * 2, &v, sizeof v);
      break;
    }
    default:
      std::memcpy(pixel + channel * 4, &value, sizeof value);
      break;
  }
}

}  // namespace

std::size_t PixelBytes(Depth depth) {
  switch (depth) {
    case Depth::kByte:
      return 4;
    case Depth::kShort:
      return 8;
    default:
      return 16;
  }
}

const char* DepthName(Depth depth) {
  switch (depth) {
    case Depth::kByte:
      return kOfxBitDepthByte;
    case Depth::kShort:
      return kOfxBitDepthShort;
    default:
      return kOfxBitDepthFloat;
  }
}

bool ParseDepth(const std::string& name, Depth* depth) {
  for (const Depth d : kDepths) {
    if (name == DepthName(d)) {
      *depth = d;
      return true;
    }
  }
  // The caller's depth is left untouched.
  return false;
}

// Rows are packed without padding, and row_bytes must stay declared before pixels, whose size uses
// it. At 53 by 37 in kShort a row is 424 bytes and the buffer 15688, all zero at first.
Image::Image(OfxRectI b, Depth d)
    : bounds(b),
      depth(d),
      row_bytes(static_cast<int>(static_cast<std::size_t>(b.x2 - b.x1) * PixelBytes(d))),
      pixels(static_cast<std::size_t>(row_bytes) * static_cast<std::size_t>(b.y2 - b.y1)) {}

// Neither list may be empty, as the largest element of each is dereferenced. The search starts at
// the deepest supported depth and moves down while the input still fits: byte and short inputs
// with all three supported give short, and a float input with only byte supported stays at byte.
Depth CommonDepth(const std::vector<Depth>& inputs, const std::vector<Depth>& supported) {
  const Depth deepest_input = *std::max_element(inputs.begin(), inputs.end());
  Depth chosen = *std::max_element(supported.begin(), supported.end());
  for (const Depth d : supported) {
    if (d >= deepest_input && d < chosen) chosen = d;
  }
  return chosen;
}

Image Converted(const Image& image, Depth depth) {
  Image to(image.bounds, depth);
  const std::size_t from_bytes = PixelBytes(image.depth);
  const std::size_t to_bytes = PixelBytes(depth);
  // A flat pixel index works for both images because their rows have no padding and their bounds
  // are the same.
  const std::size_t count = image.pixels.size() / from_bytes;
  for (std::size_t i = 0; i < count; ++i) {
    for (int c = 0; c < 4; ++c) {
      PutChannel(to.pixels.data() + i * to_bytes, depth, c,
                 ChannelAt(image.pixels.data() + i * from_bytes, image.depth, c));
    }
  }
  return to;
}

void CopyWindow(const Image& from, Image& to, OfxRectI window) {
  const int x1 = std::max({window.x1, from.bounds.x1, to.bounds.x1});
  const int x2 = std::min({window.x2, from.bounds.x2, to.bounds.x2});
  const int y1 = std::max({window.y1, from.bounds.y1, to.bounds.y1});
  const int y2 = std::min({window.y2, from.bounds.y2, to.bounds.y2});
  // A negative width would turn into a huge size in the memcpy below. An empty y range needs no
  // test, as the loop then doesn't run.
  if (x1 >= x2) return;
  const std::size_t pixel = PixelBytes(from.depth);
  for (int y = y1; y < y2; ++y) {
    const std::byte* row =
        from.pixels.data() + static_cast<std::ptrdiff_t>(y - from.bounds.y1) * from.row_bytes +
        static_cast<std::ptrdiff_t>(x1 - from.bounds.x1) * static_cast<std::ptrdiff_t>(pixel);
    std::memcpy(to.At(x1, y), row, static_cast<std::size_t>(x2 - x1) * pixel);
  }
}

}  // namespace vox::ofxtest
