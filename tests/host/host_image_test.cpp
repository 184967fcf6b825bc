// A host image starts as asked whatever memory it lands on: zero images come
// as the system's zeroed pages, every other start is written.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "image/host_image.h"

namespace vox::image {
namespace {

bool EveryPixelByteIs(const HostImage& image, std::uint8_t value) {
  const std::size_t used = static_cast<std::size_t>(image.width()) * PixelBytes(image.depth());
  std::vector<std::uint8_t> expected(used, value);
  for (A_long y = 0; y < image.height(); ++y) {
    const auto* row = static_cast<const std::uint8_t*>(image.world().data) +
                      static_cast<std::ptrdiff_t>(y) * image.rowbytes();
    if (std::memcmp(row, expected.data(), used) != 0) return false;
  }
  return true;
}

TEST(HostImageTest, StartsAsAskedOnReusedMemory) {
  struct Case {
    A_long width, height;
    Depth depth;
    std::size_t padding;
    std::uint8_t byte;
  };
  // Odd pixel counts leave a tail in the last storage word; 1500 x 1000 is
  // large enough to come from the system's pages rather than the heap.
  const Case cases[] = {{3, 5, Depth::k8, 0, 0},      {3, 5, Depth::k8, 4, 0},
                        {7, 3, Depth::k16, 0, 0},     {5, 2, Depth::kFloat, 16, 0x7f},
                        {3, 5, Depth::k8, 0, 0x11},   {1500, 1000, Depth::k8, 0, 0},
                        {1499, 999, Depth::k8, 8, 0}, {0, 0, Depth::k8, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " padding " << c.padding
                                    << " byte " << int{c.byte});
    // Memory just given back full of another value, for the image to land on.
    { const HostImage dirty(c.width, c.height, c.depth, c.padding, 0xC3); }
    const HostImage image(c.width, c.height, c.depth, c.padding, c.byte);
    EXPECT_TRUE(EveryPixelByteIs(image, c.byte));
    EXPECT_TRUE(image.PaddingIntact());
    const HostImage copy = image.Clone();
    EXPECT_TRUE(SamePixels(copy, image));
    EXPECT_TRUE(copy.PaddingIntact());
  }
}

}  // namespace
}  // namespace vox::image
