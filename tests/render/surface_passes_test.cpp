// The surface's passes are true to the result: the ST map, applied with our own
// sampler, gives the unlit result; the normals give its diffuse light; on a
// paraboloid the height and normals are the closed form; and asking for passes
// leaves the result as the render command makes it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "adapter/area_sampling.h"
#include "effect/effect_context.h"
#include "effect/param_index.h"
#include "effect/scale_factors.h"
#include "image/host_image.h"
#include "shading/light_setup.h"
#include "shading/shading_model.h"
#include "shell/passes_entry.h"
#include "tests/render/frame_fixture.h"

namespace vox {
namespace {

using image::Depth;
using image::HostImage;

constexpr A_long kWidth = 72;
constexpr A_long kHeight = 54;

// A colour ramp in all three channels, alpha a dome: slopes, a rim, and
// colours that show where each pixel was sampled.
PF_Pixel Scene(A_long x, A_long y) {
  const A_long dx = x * 2 - kWidth;
  const A_long dy = y * 2 - kHeight;
  const A_long dome = 300 - (dx * dx + dy * dy) * 300 / (kWidth * kWidth / 2);
  return {static_cast<A_u_char>(std::clamp<A_long>(dome, 0, 255)),
          static_cast<A_u_char>(x * 255 / kWidth), static_cast<A_u_char>(y * 255 / kHeight),
          static_cast<A_u_char>((x * 7 + y * 3) % 256)};
}

// A paraboloid of heights in the alpha of a float drop layer, buffer pixels.
constexpr double kTop = 0.9;
constexpr double kCurve = 0.0004;
double Paraboloid(double x, double y) {
  const double dx = x - kWidth * 0.45;
  const double dy = y - kHeight * 0.55;
  return kTop - kCurve * (dx * dx + dy * dy);
}

// The scene at any depth.
HostImage SceneImage(Depth depth) {
  HostImage image(kWidth, kHeight, depth);
  switch (depth) {
    case Depth::k8:
      image.Fill([](A_long x, A_long y) { return Scene(x, y); });
      break;
    case Depth::k16:
      image.Fill16([](A_long x, A_long y) {
        const PF_Pixel p = Scene(x, y);
        const auto widen = [](A_u_char c) { return static_cast<A_u_short>(c * 128 + c / 2); };
        return PF_Pixel16{widen(p.alpha), widen(p.red), widen(p.green), widen(p.blue)};
      });
      break;
    case Depth::kFloat:
      image.FillFloat([](A_long x, A_long y) {
        const PF_Pixel p = Scene(x, y);
        return PF_PixelFloat{p.alpha / 255.0f, p.red / 255.0f, p.green / 255.0f, p.blue / 255.0f};
      });
      break;
  }
  return image;
}

class SurfacePassesTest : public FrameFixture {
 protected:
  PF_Err RenderPasses(HostImage& output, const FramePasses& passes) {
    return host_->RenderThrough(
        [&](PF_InData* in, PF_OutData* out, PF_ParamDef** params, PF_LayerDef* world) {
          return RenderPassesEntry(in, out, params, world, passes);
        },
        output);
  }

  // The input as its own drop layer, heights from its alpha.
  void SceneInput(HostImage& input) {
    host_->SetInputLayer(input);
    host_->SetDropLayerMyself();
    host_->SetPopup(kProperty, kPropertyAlpha);
  }
  void SceneInput() { SceneInput(input_); }

  // A grey float input as its own drop layer, the paraboloid in its alpha.
  void ParaboloidInput(float grey) {
    float_input_.FillFloat([grey](A_long x, A_long y) {
      return PF_PixelFloat{static_cast<float>(Paraboloid(x, y)), grey, grey, grey};
    });
    host_->SetInputLayer(float_input_);
    host_->SetDropLayerMyself();
    host_->SetPopup(kProperty, kPropertyAlpha);
  }

  HostImage input_ = SceneImage(Depth::k8);
  HostImage float_input_{kWidth, kHeight, Depth::kFloat};
};

TEST_F(SurfacePassesTest, StMapAppliedWithOurSamplerGivesTheUnlitResult) {
  SceneInput();
  PlainShading();
  HostImage result(kWidth, kHeight, Depth::k8);
  ASSERT_EQ(host_->Render(result), PF_Err_NONE);
  HostImage st(kWidth, kHeight, Depth::kFloat);
  HostImage unused(kWidth, kHeight, Depth::k8);
  ASSERT_EQ(RenderPasses(unused, {.result = false, .st_map = &st.world()}), PF_Err_NONE);

  int compared = 0;
  int displaced = 0;
  for (A_long y = 0; y < kHeight; ++y) {
    for (A_long x = 0; x < kWidth; ++x) {
      const PF_Pixel& want = result.At8(x, y);
      if (want.alpha == 0) continue;  // no surface: the colour is not written
      const PF_PixelFloat& map = st.AtFloat(x, y);
      // s, t: fractions of the input, pixel centres at (i + 0.5) / size, t up.
      const double sx = static_cast<double>(map.red) * kWidth - 0.5;
      const double sy = (1.0 - static_cast<double>(map.green)) * kHeight - 0.5;
      displaced += std::abs(sx - x) > 1.0 || std::abs(sy - y) > 1.0;
      PF_Pixel got{};
      ASSERT_EQ(adapter::SampleArea8(input_.world(), static_cast<PF_Fixed>(std::lround(sx * 65536)),
                                     static_cast<PF_Fixed>(std::lround(sy * 65536)), 0, 0, &got),
                PF_Err_NONE);
      EXPECT_LE(std::abs(got.red - want.red), 1) << x << "," << y;
      EXPECT_LE(std::abs(got.green - want.green), 1) << x << "," << y;
      EXPECT_LE(std::abs(got.blue - want.blue), 1) << x << "," << y;
      ++compared;
    }
  }
  EXPECT_GT(compared, kWidth * kHeight / 3);
  EXPECT_GT(displaced, compared / 4);  // the refraction moved most of what was compared
  ExpectClean();
}

TEST_F(SurfacePassesTest, NormalsAndTheEffectLightGiveTheDiffuseLight) {
  // A white input, so that the result is the diffuse light itself.
  ParaboloidInput(1.0f);
  host_->SetFixed(kAmbient, 0);
  host_->SetFixed(kDiffuse, Fix(100));
  host_->SetFixed(kSpecular, 0);
  host_->SetPopup(kLightType, kLightDistant);
  host_->SetAngle(kLightDirection, Fix(120));
  host_->SetFixed(kLightHeight, Fix(45));

  HostImage result(kWidth, kHeight, Depth::kFloat);
  HostImage normals(kWidth, kHeight, Depth::kFloat);
  ASSERT_EQ(RenderPasses(result, {.normals = &normals.world()}), PF_Err_NONE);

  const std::unique_ptr<ShadingModel> model = [&] {
    EffectContext context(&host_->in_data(), &host_->out_data(), host_->params(), &result.world());
    return BuildShadingModel(context, ComputeScaleFactors(host_->in_data()), ColorDepth::k16);
  }();
  ASSERT_EQ(model->light_count(), 1);
  const LightSlot& light = model->slot(0);
  ASSERT_EQ(light.type, kLightKindDistant);

  // Float normals and a float result: a few float roundings apart.
  constexpr double kTolerance = 1e-5;
  double brightest = 0.0;
  for (A_long y = 0; y < kHeight; ++y) {
    for (A_long x = 0; x < kWidth; ++x) {
      const PF_PixelFloat& n = normals.AtFloat(x, y);
      // The pass's y runs up the picture, the light's down the rows.
      const Vec3 normal{static_cast<double>(n.red), -static_cast<double>(n.green),
                        static_cast<double>(n.blue)};
      const double lambert =
          std::max(0.0, normal.x * light.direction.x + normal.y * light.direction.y +
                            normal.z * light.direction.z);
      const PF_PixelFloat& got = result.AtFloat(x, y);
      EXPECT_NEAR(got.red, lambert * light.diffuse_color.red, kTolerance) << x << "," << y;
      EXPECT_NEAR(got.green, lambert * light.diffuse_color.green, kTolerance) << x << "," << y;
      EXPECT_NEAR(got.blue, lambert * light.diffuse_color.blue, kTolerance) << x << "," << y;
      brightest = std::max(brightest, lambert);
    }
  }
  EXPECT_GT(brightest, 0.5);
  ExpectClean();
}

// The cut-away level at Cut Away 0.
constexpr double kCutAwayZero = 0.0001;

// Heights straight from the drop layer (softness 0), so that the closed form
// holds; the normal's slope is the height difference to the left and upper
// neighbour, which on a paraboloid is the derivative half a pixel back.
struct ClosedFormCase {
  const char* name;
  A_u_long downsample;  // of both axes
  bool high_quality;
};

class ParaboloidTest : public SurfacePassesTest,
                       public ::testing::WithParamInterface<ClosedFormCase> {};

TEST_P(ParaboloidTest, HeightAndNormalsAreTheClosedForm) {
  const ClosedFormCase& c = GetParam();
  ParaboloidInput(0.5f);
  host_->SetFixed(kSoftness, 0);
  host_->SetFixed(kCutAway, 0);
  host_->SetDownsample({1, c.downsample}, {1, c.downsample});
  host_->SetQuality(c.high_quality ? PF_Quality_HI : PF_Quality_LO);

  HostImage result(kWidth, kHeight, Depth::kFloat);
  HostImage normals(kWidth, kHeight, Depth::kFloat);
  HostImage height(kWidth, kHeight, Depth::kFloat);
  ASSERT_EQ(RenderPasses(result,
                         {.result = false, .normals = &normals.world(), .height = &height.world()}),
            PF_Err_NONE);

  // Float heights and float channels: a few float roundings apart.
  constexpr double kHeightTolerance = 1e-6;
  constexpr double kNormalTolerance = 1e-5;
  const double gain = 4.0 / c.downsample;  // slope per buffer pixel to the normal
  constexpr A_long kBorder = 2;
  for (A_long y = kBorder; y < kHeight - kBorder; ++y) {
    for (A_long x = kBorder; x < kWidth - kBorder; ++x) {
      const double h = Paraboloid(x, y) - kCutAwayZero;
      EXPECT_NEAR(height.AtFloat(x, y).red, h, kHeightTolerance) << x << "," << y;
      // dh/dx = -2 kCurve (x - cx), taken at x - 1/2.
      const double slope_x = -2.0 * kCurve * (x - 0.5 - kWidth * 0.45);
      const double slope_y = -2.0 * kCurve * (y - 0.5 - kHeight * 0.55);
      const double nx = -gain * slope_x;
      const double ny = -gain * slope_y;  // down the rows
      const double length = std::sqrt(nx * nx + ny * ny + h * h) + 0.00001;
      const PF_PixelFloat& n = normals.AtFloat(x, y);
      EXPECT_NEAR(n.red, nx / length, kNormalTolerance) << x << "," << y;
      EXPECT_NEAR(n.green, -ny / length, kNormalTolerance) << x << "," << y;  // up the picture
      EXPECT_NEAR(n.blue, h / length, kNormalTolerance) << x << "," << y;
    }
  }
  ExpectClean();
}

INSTANTIATE_TEST_SUITE_P(Cases, ParaboloidTest,
                         ::testing::Values(ClosedFormCase{"full", 1, false},
                                           ClosedFormCase{"half", 2, true}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(SurfacePassesTest, ResultBesideThePassesIsTheRenderCommandsOwn) {
  for (const Depth depth : {Depth::k8, Depth::k16, Depth::kFloat}) {
    SCOPED_TRACE(static_cast<int>(depth));
    HostImage input = SceneImage(depth);
    SceneInput(input);
    host_->SetQuality(PF_Quality_HI);
    HostImage want(kWidth, kHeight, depth);
    ASSERT_EQ(host_->Render(want), PF_Err_NONE);
    HostImage got(kWidth, kHeight, depth);
    HostImage st(kWidth, kHeight, Depth::kFloat);
    HostImage normals(kWidth, kHeight, Depth::kFloat);
    HostImage height(kWidth, kHeight, Depth::kFloat);
    ASSERT_EQ(
        RenderPasses(
            got, {.normals = &normals.world(), .st_map = &st.world(), .height = &height.world()}),
        PF_Err_NONE);
    EXPECT_TRUE(SamePixels(got, want));
    ExpectClean();
  }
}

TEST_F(SurfacePassesTest, PassesAreTheSameOnAnyNumberOfThreads) {
  SceneInput();
  host_->SetQuality(PF_Quality_HI);
  HostImage output(kWidth, kHeight, Depth::k8);
  auto render = [&](int threads) {
    host_->SetIterationThreads(threads);
    std::array<HostImage, 3> passes{HostImage(kWidth, kHeight, Depth::kFloat),
                                    HostImage(kWidth, kHeight, Depth::kFloat),
                                    HostImage(kWidth, kHeight, Depth::kFloat)};
    EXPECT_EQ(RenderPasses(output, {.normals = &passes[0].world(),
                                    .st_map = &passes[1].world(),
                                    .height = &passes[2].world()}),
              PF_Err_NONE);
    return passes;
  };
  const auto one = render(1);
  const auto many = render(5);
  for (std::size_t i = 0; i < one.size(); ++i) EXPECT_TRUE(SamePixels(one[i], many[i])) << i;
}

// The channels side by side that the renderer's files take, written by the
// result's own iteration, hold the values of the passes rendered alone into
// float images, bit for bit, at any output depth and number of threads; the
// result stays the render command's.
TEST_F(SurfacePassesTest, ChannelsBesideTheResultHoldThePassImagesValues) {
  const auto bits = [](float value) { return std::bit_cast<std::uint32_t>(value); };
  for (const Depth depth : {Depth::k8, Depth::k16, Depth::kFloat}) {
    SCOPED_TRACE(static_cast<int>(depth));
    HostImage input = SceneImage(depth);
    SceneInput(input);
    host_->SetQuality(PF_Quality_HI);
    host_->SetIterationThreads(1);
    HostImage want(kWidth, kHeight, depth);
    ASSERT_EQ(host_->Render(want), PF_Err_NONE);
    HostImage unused(kWidth, kHeight, depth);
    HostImage normals(kWidth, kHeight, Depth::kFloat);
    HostImage st(kWidth, kHeight, Depth::kFloat);
    HostImage height(kWidth, kHeight, Depth::kFloat);
    ASSERT_EQ(RenderPasses(unused, {.result = false,
                                    .normals = &normals.world(),
                                    .st_map = &st.world(),
                                    .height = &height.world()}),
              PF_Err_NONE);

    for (const int threads : {1, 5}) {
      SCOPED_TRACE(threads);
      host_->SetIterationThreads(threads);
      // In another order than the images', with the height between the others.
      constexpr int kChannels = 6;
      std::vector<float> values(static_cast<std::size_t>(kWidth) * kHeight * kChannels, -7.0f);
      const PassChannels channels{values.data(), kChannels, 3, 0, 2};
      HostImage got(kWidth, kHeight, depth);
      ASSERT_EQ(RenderPasses(got, {.channels = channels}), PF_Err_NONE);
      EXPECT_TRUE(SamePixels(got, want));
      int differing = 0;
      for (A_long y = 0; y < kHeight; ++y) {
        for (A_long x = 0; x < kWidth; ++x) {
          const float* pixel = values.data() + (y * kWidth + x) * kChannels;
          const PF_PixelFloat& n = normals.AtFloat(x, y);
          const PF_PixelFloat& s = st.AtFloat(x, y);
          differing += bits(pixel[3]) != bits(n.red) || bits(pixel[4]) != bits(n.green) ||
                       bits(pixel[5]) != bits(n.blue) || bits(pixel[0]) != bits(s.red) ||
                       bits(pixel[1]) != bits(s.green) ||
                       bits(pixel[2]) != bits(height.AtFloat(x, y).red);
        }
      }
      EXPECT_EQ(differing, 0);
      ExpectClean();
    }
  }
}

TEST_F(SurfacePassesTest, PassOfAnotherSizeOrMixedDepthsIsRefusedAndAllIsGivenBack) {
  SceneInput();
  HostImage output(kWidth, kHeight, Depth::k8);
  HostImage small(kWidth - 1, kHeight, Depth::kFloat);
  EXPECT_EQ(RenderPasses(output, {.height = &small.world()}), PF_Err_BAD_CALLBACK_PARAM);
  ExpectClean();
  HostImage floats(kWidth, kHeight, Depth::kFloat);
  HostImage deep(kWidth, kHeight, Depth::k16);
  EXPECT_EQ(RenderPasses(output, {.normals = &floats.world(), .height = &deep.world()}),
            PF_Err_BAD_CALLBACK_PARAM);
  ExpectClean();
}

}  // namespace
}  // namespace vox
