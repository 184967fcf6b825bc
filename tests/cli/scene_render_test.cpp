// One frame through the host: a point light stands where its position says,
// at every downsampling.
#include "cli/scene_render.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <vector>

#include "io/downsample.h"

namespace vox::cli {
namespace {

struct Reduction {
  int x, y;
};
void PrintTo(const Reduction& r, std::ostream* os) {
  *os << r.x << "," << r.y;
}

class PointLightTest : public testing::TestWithParam<Reduction> {};

// A flat surface over a grey picture is brightest right beneath a low point
// light: the light's position, in the reduced buffer's pixels.
TEST_P(PointLightTest, LightsTheSpotBeneathIt) {
  const Reduction r = GetParam();
  constexpr A_long kWidth = 72;
  constexpr A_long kHeight = 48;
  image::HostImage input(io::Reduced(kWidth, r.x), io::Reduced(kHeight, r.y));
  image::HostImage drop(input.width(), input.height());
  for (A_long y = 0; y < input.height(); ++y) {
    for (A_long x = 0; x < input.width(); ++x) {
      input.At8(x, y) = {255, 128, 128, 128};
      drop.At8(x, y) = {255, 255, 255, 255};
    }
  }
  const std::vector<ParamSetting> settings{
      ParseSetting("light_type=point"), ParseSetting("light_position=48,12"),
      ParseSetting("light_height=5"), ParseSetting("softness=0")};
  FrameScene frame;
  frame.input = &input;
  frame.drop = &drop;
  frame.full_width = kWidth;
  frame.full_height = kHeight;
  frame.settings = &settings;
  frame.downsample_x = r.x;
  frame.downsample_y = r.y;
  frame.threads = 1;
  const image::HostImage output = RenderScene(frame);

  const A_long lit_x = 48 / r.x;
  const A_long lit_y = 12 / r.y;
  const int brightest = output.At8(lit_x, lit_y).red;
  for (A_long y = 0; y < output.height(); ++y) {
    for (A_long x = 0; x < output.width(); ++x) {
      const int red = output.At8(x, y).red;
      const bool far = std::abs(x - lit_x) > 2 || std::abs(y - lit_y) > 2;
      if (far) {
        ASSERT_LT(red, brightest) << x << "," << y;
      } else {
        ASSERT_LE(red, brightest) << x << "," << y;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Reductions, PointLightTest,
                         testing::Values(Reduction{1, 1}, Reduction{2, 2}, Reduction{1, 2},
                                         Reduction{2, 1}, Reduction{3, 4}));

}  // namespace
}  // namespace vox::cli
