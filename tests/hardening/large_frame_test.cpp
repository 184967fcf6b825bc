// Frames far wider (or taller) than any kernel or scratch line: a flat surface
// must give back every input pixel unchanged, at its own position.
#include <ostream>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "image/host_image.h"
#include "host/software_host.h"
#include "shell/main_entry.h"
#include "effect/param_index.h"
#include "effect/param_table.h"

namespace vox {
namespace {

using host::SoftwareHost;
using image::Depth;
using image::HostImage;

// A triangle wave: continuous, so that a sample moved by a fraction of a pixel
// changes by a fraction of the local ramp and never jumps.
A_long Triangle(A_long v, A_long period) {
  return std::abs(v % period - period / 2);
}

// Channels that differ from column to column and row to row, so that a pixel
// read from the wrong place shows.
PF_Pixel16 Pattern(A_long x, A_long y) {
  return {32768, static_cast<A_u_short>(std::min<A_long>(x, 32768)),
          static_cast<A_u_short>(Triangle(x * 7, 20000) + Triangle(y * 1001, 20000) / 2),
          static_cast<A_u_short>(std::min<A_long>(y * 4000, 32768))};
}

struct Case {
  A_long width, height;
  PF_Quality quality;
  double softness;
};
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.width << "x" << c.height << (c.quality == PF_Quality_HI ? " high" : " normal")
      << " softness " << c.softness;
}

// A smoothed flat field is flat only up to float rounding, and the displacement
// grows with the frame's diagonal (about 3000 here): the sample may move by a
// few thousandths of a pixel, a few units of the steepest ramp (4000 a row).
A_long Tolerance(const Case& c) {
  return c.softness > 0 ? 16 : 0;
}

class LargeFrameTest : public ::testing::TestWithParam<Case> {};

TEST_P(LargeFrameTest, FlatSurfaceAt16BitsReturnsTheInput) {
  const Case c = GetParam();
  SoftwareHost host(MainEntry);
  ASSERT_EQ(host.ParamsSetup(), PF_Err_NONE);
  HostImage input(c.width, c.height, Depth::k16, 8);
  input.Fill16(Pattern);
  HostImage drop(c.width, c.height, Depth::k16, 0);
  drop.Fill(PF_Pixel16{32768, 9, 9, 9});  // uniform alpha: no slope anywhere
  HostImage output(c.width, c.height, Depth::k16, 8);
  output.Fill(PF_Pixel16{7777, 11, 22, 33});

  host.SetDropLayer(drop);
  host.SetPopup(kProperty, kPropertyAlpha);
  host.SetFixed(kCutAway, 0);
  host.SetFixed(kSoftness, Fix(c.softness));  // both passes run over the long lines
  host.SetFixed(kAmbient, Fix(100));          // the lit colour is the sampled one
  host.SetFixed(kDiffuse, 0);
  host.SetFixed(kSpecular, 0);
  host.SetQuality(c.quality);
  ASSERT_EQ(host.Render(input, output), PF_Err_NONE);

  A_long wrong = 0;
  for (A_long y = 0; y < c.height; ++y) {
    for (A_long x = 0; x < c.width; ++x) {
      const PF_Pixel16& in = input.At16(x, y);
      const PF_Pixel16& out = output.At16(x, y);
      const auto off = [&](A_u_short a, A_u_short b) { return std::abs(a - b) > Tolerance(c); };
      if (out.alpha != in.alpha || off(out.red, in.red) || off(out.green, in.green) ||
          off(out.blue, in.blue)) {
        if (++wrong <= 5)
          ADD_FAILURE() << "pixel " << x << "," << y << " differs " << out.alpha << " " << out.red
                        << " " << out.green << " " << out.blue << " vs " << in.alpha << " "
                        << in.red << " " << in.green << " " << in.blue;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_TRUE(output.PaddingIntact());
  EXPECT_TRUE(host.Clean()) << host.Leaks();
}

INSTANTIATE_TEST_SUITE_P(Sizes, LargeFrameTest,
                         ::testing::Values(Case{30000, 8, PF_Quality_LO, 0},
                                           Case{30000, 8, PF_Quality_HI, 0},
                                           Case{30000, 8, PF_Quality_HI, 20},
                                           Case{8, 30000, PF_Quality_HI, 20}),
                         [](const ::testing::TestParamInfo<Case>& param_info) {
                           return std::to_string(param_info.param.width) + "x" +
                                  std::to_string(param_info.param.height) +
                                  (param_info.param.quality == PF_Quality_HI ? "High" : "Normal") +
                                  (param_info.param.softness > 0 ? "Smoothed" : "");
                         });

}  // namespace
}  // namespace vox
