// Whole float frames through the entry point and the software host: agreement
// with 16 bits, values beyond 0..1 kept, NaN and infinities handled.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "effect/param_index.h"
#include "effect/param_table.h"
#include "host/composition.h"
#include "image/host_image.h"
#include "host/software_host.h"
#include "shell/main_entry.h"
#include "tests/render/frame_fixture.h"

namespace vox {
namespace {

using host::SoftwareHost;
using image::Depth;
using image::HostImage;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

float Unit(A_u_short c) {
  return static_cast<float>(c) / 32768.0f;
}

// Colour waves over a bright bump, so the default parameters give slopes, a
// rim and highlights.
PF_Pixel16 Scene(A_long x, A_long y, A_long w, A_long h) {
  const double cx = (x * 2.0 - w) / w;
  const double cy = (y * 2.0 - h) / h;
  const double bump = std::max(0.0, 1.0 - (cx * cx + cy * cy) * 1.6);
  const auto channel = [](double v) {
    return static_cast<A_u_short>(std::clamp(v, 0.0, 1.0) * 32768.0);
  };
  return {32768, channel(bump), channel(0.5 + 0.5 * std::sin(x * 0.7)),
          channel(0.5 + 0.5 * std::cos(y * 0.45 + x * 0.2))};
}

HostImage Scene16(A_long w, A_long h) {
  HostImage image(w, h, Depth::k16, 8);
  image.Fill16([&](A_long x, A_long y) { return Scene(x, y, w, h); });
  return image;
}

// The same pixels as floats c / 32768.
HostImage AsFloat(const HostImage& deep) {
  HostImage image(deep.width(), deep.height(), Depth::kFloat, 16);
  image.FillFloat([&](A_long x, A_long y) {
    const PF_Pixel16& p = deep.At16(x, y);
    return PF_PixelFloat{Unit(p.alpha), Unit(p.red), Unit(p.green), Unit(p.blue)};
  });
  return image;
}

class FloatRenderTest : public FrameFixture {
 protected:
  // Unsmoothed, since the smoothing's float sums leave slopes of a few ulps:
  // every pixel is sampled where it stands.
  void FlatDrop(HostImage& drop) {
    FrameFixture::FlatDrop(drop);
    host_->SetFixed(kSoftness, 0);
  }

  HostImage Render(HostImage& input, Depth depth) {
    HostImage output = SentinelImage(input.width(), input.height(), depth);
    EXPECT_EQ(host_->Render(input, output), PF_Err_NONE);
    EXPECT_TRUE(host_->Clean()) << host_->Leaks();
    return output;
  }
};

// The 16-bit sampler rounds (half a unit) and the lit colour is truncated (one
// unit); float keeps both, and what lies beyond 1 is where 16 bits clamp.
TEST_F(FloatRenderTest, AgreesWithSixteenBitsWithinTwoUnits) {
  struct Case {
    const char* name;
    std::function<void(SoftwareHost&)> setup;
  };
  const Case cases[] = {
      {"distant effect light", [](SoftwareHost&) {}},
      {"point light, luminance, no softness",
       [](SoftwareHost& host) {
         host.SetPopup(kLightType, kLightPoint);
         host.SetFixed(kLightIntensity, Fix(140));
         host.SetPopup(kProperty, kPropertyLuminance);
         host.SetFixed(kSoftness, 0);
       }},
      {"composition spot and ambient, metal",
       [](SoftwareHost& host) {
         host.SetPopup(kUsing, kUsingCompLights);
         host.SetFixed(kMetal, Fix(60));
         host::Layer spot =
             host::Layer::Light(AEGP_LightType_SPOT, scene::LookAtMatrix({10, 8, -40}, {20, 12, 0}),
                                120.0, {1.0, 1.0, 0.85, 0.7});
         spot.cone_angle = 70.0;
         host.composition().Add(spot);
         host.composition().Add(host::Layer::Light(AEGP_LightType_AMBIENT, scene::IdentityMatrix(),
                                                   40.0, {1.0, 0.5, 0.6, 0.9}));
       }},
  };
  constexpr A_long kW = 40;
  constexpr A_long kH = 28;
  for (const Case& c : cases) {
    for (const PF_Quality quality : {PF_Quality_LO, PF_Quality_HI}) {
      SCOPED_TRACE(::testing::Message() << c.name << (quality == PF_Quality_HI ? ", high" : ""));
      Reset();
      c.setup(*host_);
      host_->SetQuality(quality);
      HostImage input16 = Scene16(kW, kH);
      HostImage input_float = AsFloat(input16);
      const HostImage out16 = Render(input16, Depth::k16);
      const HostImage out_float = Render(input_float, Depth::kFloat);
      double worst = 0.0;
      for (A_long y = 0; y < kH; ++y) {
        for (A_long x = 0; x < kW; ++x) {
          const PF_Pixel16& d = out16.At16(x, y);
          const PF_PixelFloat& f = out_float.AtFloat(x, y);
          const auto units = [](float v) {
            return static_cast<double>(std::clamp(v, 0.0f, 1.0f)) * 32768.0;
          };
          for (const auto& [deep, flt] : {std::pair{d.alpha, f.alpha}, std::pair{d.red, f.red},
                                          std::pair{d.green, f.green}, std::pair{d.blue, f.blue}}) {
            worst = std::max(worst, std::fabs(units(flt) - deep));
          }
        }
      }
      EXPECT_LE(worst, 2.0);
    }
  }
}

// Colours to 4 and below 0 on a flat surface with plain shading: the pixel
// is read where it stands and comes back as it was, at both qualities.
TEST_F(FloatRenderTest, UnlitUndisplacedValuesBeyondRangeComeBackUnchanged) {
  for (const PF_Quality quality : {PF_Quality_LO, PF_Quality_HI}) {
    SCOPED_TRACE(quality);
    Reset();
    HostImage input(9, 7, Depth::kFloat, 16);
    input.FillFloat([](A_long x, A_long y) {
      return PF_PixelFloat{0.25f * static_cast<float>(y % 5), 4.0f - 0.625f * static_cast<float>(x),
                           0.5f - 0.75f * static_cast<float>(y),
                           1.0f / 3.0f + static_cast<float>(x - y)};
    });
    HostImage drop(9, 7, Depth::kFloat, 0);
    FlatDrop(drop);
    PlainShading();
    host_->SetQuality(quality);
    const HostImage output = Render(input, Depth::kFloat);
    EXPECT_TRUE(image::SamePixels(output, input));
    EXPECT_TRUE(output.PaddingIntact());
  }
}

// Without highlights every step after the heights is linear in the colour, so
// four times the input, or its negative, lights to four times the output.
TEST_F(FloatRenderTest, LightingScalesValuesBeyondRangeAsAnyOther) {
  constexpr A_long kW = 24;
  constexpr A_long kH = 18;
  for (const PF_Quality quality : {PF_Quality_LO, PF_Quality_HI}) {
    for (const float factor : {4.0f, -1.0f}) {
      SCOPED_TRACE(::testing::Message() << quality << " x" << factor);
      Reset();
      host_->SetQuality(quality);
      host_->SetFixed(kSpecular, 0);
      HostImage drop = AsFloat(Scene16(kW, kH));
      host_->SetDropLayer(drop);
      HostImage input = AsFloat(Scene16(kW, kH));
      const HostImage base = Render(input, Depth::kFloat);
      input.FillFloat([&](A_long x, A_long y) {
        PF_PixelFloat p = drop.AtFloat(x, y);
        p.red *= factor, p.green *= factor, p.blue *= factor;
        return p;
      });
      const HostImage scaled = Render(input, Depth::kFloat);
      int beyond = 0;
      for (A_long y = 0; y < kH; ++y) {
        for (A_long x = 0; x < kW; ++x) {
          const PF_PixelFloat& b = base.AtFloat(x, y);
          const PF_PixelFloat& s = scaled.AtFloat(x, y);
          ASSERT_EQ(s.alpha, b.alpha) << x << "," << y;
          if (b.alpha == 0.0f) continue;
          for (const auto& [bv, sv] :
               {std::pair{b.red, s.red}, std::pair{b.green, s.green}, std::pair{b.blue, s.blue}}) {
            EXPECT_NEAR(sv, factor * bv, 1e-5f * std::fabs(factor * bv) + 1e-7f) << x << "," << y;
            beyond += (sv > 1.0f || sv < 0.0f) ? 1 : 0;
          }
        }
      }
      EXPECT_GT(beyond, 0);
    }
  }
}

// NaN and infinities in the drop layer give finite heights (NaN as 0, the
// infinities held), so the frame stays finite; in the input they stay in the
// pixels that read them, not finite. No integer conversion sees them (the sanitizer
// builds run this too).
TEST_F(FloatRenderTest, NanAndInfinityGiveADefinedFrame) {
  constexpr A_long kW = 16;
  constexpr A_long kH = 12;
  const auto spoil = [](HostImage& image) {
    image.AtFloat(3, 2) = {kNaN, kNaN, kNaN, kNaN};
    image.AtFloat(9, 5) = {1.0f, kInf, kInf, kInf};
    image.AtFloat(12, 9) = {1.0f, -kInf, kNaN, kInf};
  };
  for (const PF_Quality quality : {PF_Quality_LO, PF_Quality_HI}) {
    SCOPED_TRACE(quality);
    // In the drop layer: every output channel is finite.
    Reset();
    host_->SetQuality(quality);
    HostImage drop = AsFloat(Scene16(kW, kH));
    spoil(drop);
    host_->SetDropLayer(drop);
    HostImage input = AsFloat(Scene16(kW, kH));
    const HostImage from_drop = Render(input, Depth::kFloat);
    for (A_long y = 0; y < kH; ++y) {
      for (A_long x = 0; x < kW; ++x) {
        const PF_PixelFloat& p = from_drop.AtFloat(x, y);
        ASSERT_TRUE(std::isfinite(p.alpha) && std::isfinite(p.red) && std::isfinite(p.green) &&
                    std::isfinite(p.blue))
            << x << "," << y;
      }
    }

    // In the input, on a flat surface with plain shading: each pixel as it was.
    Reset();
    host_->SetQuality(quality);
    spoil(input);
    HostImage flat(kW, kH, Depth::kFloat, 0);
    FlatDrop(flat);
    PlainShading();
    const HostImage from_input = Render(input, Depth::kFloat);
    for (A_long y = 0; y < kH; ++y) {
      for (A_long x = 0; x < kW; ++x) {
        const PF_PixelFloat& in = input.AtFloat(x, y);
        const PF_PixelFloat& out = from_input.AtFloat(x, y);
        for (const auto& [i, o] : {std::pair{in.alpha, out.alpha}, std::pair{in.red, out.red},
                                   std::pair{in.green, out.green}, std::pair{in.blue, out.blue}}) {
          // An infinity meets the highlight's zero: NaN, as IEEE has it.
          if (std::isfinite(i)) {
            EXPECT_EQ(o, i) << x << "," << y;
          } else {
            EXPECT_FALSE(std::isfinite(o)) << x << "," << y;
          }
        }
      }
    }

    // Displaced and lit, the result is the same at every thread count.
    host_->SetFixed(kDiffuse, Fix(80));
    host_->SetDropLayer(drop);
    host_->SetPopup(kProperty, kPropertyBrightness);
    host_->faults().iterate_threads = 1;
    const HostImage serial = Render(input, Depth::kFloat);
    host_->faults().iterate_threads = 0;
    EXPECT_TRUE(image::SamePixels(Render(input, Depth::kFloat), serial));
  }
}

// The float suites are acquired for float frames only; without them the
// render fails with 516 and gives everything back.
TEST_F(FloatRenderTest, MissingFloatSuiteFailsAndGivesEverythingBack) {
  for (const char* suite : {kPFIterateFloatSuite, kPFSamplingFloatSuite}) {
    SCOPED_TRACE(suite);
    Reset();
    host_->faults().suites.push_back({suite});
    HostImage input = AsFloat(Scene16(8, 6));
    HostImage output = SentinelImage(8, 6, Depth::kFloat);
    EXPECT_EQ(host_->Render(input, output), PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_TRUE(host_->Clean()) << host_->Leaks();

    // An 16-bit frame does not ask for them.
    HostImage input16 = Scene16(8, 6);
    HostImage output16 = SentinelImage(8, 6, Depth::k16);
    EXPECT_EQ(host_->Render(input16, output16), PF_Err_NONE);
  }
}

// A failing float sample ends the frame with its status, as at 8 and 16 bits.
TEST_F(FloatRenderTest, SamplerFailureIsTheFramesStatus) {
  HostImage input = AsFloat(Scene16(8, 6));
  host_->faults().fail_area_sample_at = 5;
  host_->faults().area_sample_status = 91;
  HostImage output = SentinelImage(8, 6, Depth::kFloat);
  EXPECT_EQ(host_->Render(input, output), 91);
  EXPECT_TRUE(host_->Clean()) << host_->Leaks();
}

// A drop layer of another size is fitted into the float output first.
TEST_F(FloatRenderTest, DropLayerOfAnotherSizeIsFitted) {
  HostImage input = AsFloat(Scene16(12, 8));
  HostImage drop(5, 3, Depth::kFloat, 0);
  FlatDrop(drop);
  PlainShading();
  const HostImage output = Render(input, Depth::kFloat);
  EXPECT_TRUE(image::SamePixels(output, input));
  EXPECT_EQ(host_->records().copy_calls, 1);
}

}  // namespace
}  // namespace vox
