// Colour conversion of integer images: every channel on the nearest step.
#include "io/color_spaces.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>

namespace vox::io {
namespace {

double SrgbToLinear(double v) {
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

struct DepthCase {
  image::Depth depth;
  A_long steps;  // of the channels, as values 0..steps
  double slack;  // past half a step: the library's float curve
};
void PrintTo(const DepthCase& c, std::ostream* os) {
  *os << c.steps << " steps";
}

class ColorConvertTest : public testing::TestWithParam<DepthCase> {};

// Every integer value through sRGB to linear: the result is the step nearest
// the exact curve (up to the float the library computes in), never the one
// below it, and alpha is kept.
TEST_P(ColorConvertTest, IntegerChannelsRoundToTheNearestStep) {
  const DepthCase& c = GetParam();
  // Wide enough for every value of 8 bits, and a stride through 16 bits' values.
  const A_long count = 256;
  const A_long stride = c.steps / 255;
  image::HostImage image(count, 1, c.depth);
  const auto value_of = [&](A_long x) { return x * stride + (stride > 1 ? x % 7 : 0); };
  for (A_long x = 0; x < count; ++x) {
    const A_long v = std::min(value_of(x), c.steps);
    if (c.depth == image::Depth::k8) {
      image.At8(x, 0) = {255, static_cast<A_u_char>(v), static_cast<A_u_char>(v / 2), 0};
    } else {
      image.At16(x, 0) = {32768, static_cast<A_u_short>(v), static_cast<A_u_short>(v / 2), 0};
    }
  }
  ColorSpaces spaces("");
  spaces.Convert(image, kSrgbSpace, kLinearSpace);
  for (A_long x = 0; x < count; ++x) {
    const A_long v = std::min(value_of(x), c.steps);
    const double full = c.steps;
    const double red = SrgbToLinear(v / full) * full;
    const double green = SrgbToLinear((v / 2) / full) * full;
    A_long got_alpha = 0, got_red = 0, got_green = 0, got_blue = 0;
    if (c.depth == image::Depth::k8) {
      const PF_Pixel& p = image.At8(x, 0);
      got_alpha = p.alpha, got_red = p.red, got_green = p.green, got_blue = p.blue;
    } else {
      const PF_Pixel16& p = image.At16(x, 0);
      got_alpha = p.alpha, got_red = p.red, got_green = p.green, got_blue = p.blue;
    }
    SCOPED_TRACE("value " + std::to_string(v));
    EXPECT_EQ(got_alpha, c.steps);
    EXPECT_LE(std::fabs(got_red - red), 0.5 + c.slack) << red;
    EXPECT_LE(std::fabs(got_green - green), 0.5 + c.slack) << green;
    EXPECT_EQ(got_blue, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Depths, ColorConvertTest,
                         testing::Values(DepthCase{image::Depth::k8, 255, 0.01},
                                         DepthCase{image::Depth::k16, 32768, 0.25}),
                         [](const auto& depth) { return depth.param.steps == 255 ? "8" : "16"; });

}  // namespace
}  // namespace vox::io
