// Whole frames through the entry point and the software host: what the render
// writes, which host calls it makes, and that every failure gives everything back.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "adapter/area_sampling.h"
#include "effect/effect_context.h"
#include "effect/scale_factors.h"
#include "host/composition.h"
#include "image/host_image.h"
#include "host/software_host.h"
#include "tests/render/frame_fixture.h"
#include "render/height_field.h"
#include "render/smoothing.h"
#include "render/surface_pixel.h"
#include "shading/light_setup.h"
#include "shading/shading_model.h"
#include "shell/main_entry.h"
#include "effect/param_index.h"
#include "effect/param_table.h"

// Fails the next allocation of exactly this many bytes (failing_new.cpp).
void ArmFailingAllocation(std::size_t size);
// True while an armed allocation has not yet been reached. The failure table reads it after the
// render to tell a failure that was met from one that was never triggered.
bool FailingAllocationArmed();

namespace vox {
namespace {

using host::SoftwareHost;
using image::Depth;
using image::HostImage;

// Adds 128, about half the divisor, so the division rounds to nearest: 1 gives 32896 / 255 = 129
// and 255 gives 32768. The product stays below 2^23 and fits an int.
A_u_short Widen(A_u_char c) {
  return static_cast<A_u_short>((c * 32768 + 128) / 255);
}

// A smooth colour ramp with a bump of brightness in the middle, so the default
// parameters give a surface with slopes and a rim.
PF_Pixel Scene(A_long x, A_long y, A_long w, A_long h) {
  // Twice the distance from the centre, which keeps the arithmetic in integers when the centre
  // falls between pixels.
  const A_long cx = x * 2 - w;
  const A_long cy = y * 2 - h;
  // Falls from 255 at the centre to 0 and stays there. At 8 x 6 the divisor is 32 + 18 = 50; the
  // corner has 64 + 36 = 100, giving 510, which std::min holds at 255. Without that limit the
  // result would be negative and wrap in the cast to a byte. The divisor is 0 for a 1 x 1 image,
  // so at least one side must be longer than one pixel.
  const A_long bump =
      255 - std::min<A_long>(255, (cx * cx + cy * cy) * 255 / (w * w / 2 + h * h / 2));
  return {255, static_cast<A_u_char>(bump), static_cast<A_u_char>(x * 255 / w),
          static_cast<A_u_char>(y * 255 / h)};
}

// The 16-bit scene is the 8-bit one widened, not a finer ramp, so both depths start from the same
// picture and a difference between their outputs arises in the render.
HostImage SceneImage(A_long w, A_long h, Depth depth) {
  HostImage image(w, h, depth, 8);
  if (depth == Depth::k8) {
    image.Fill([&](A_long x, A_long y) { return Scene(x, y, w, h); });
  } else {
    image.Fill16([&](A_long x, A_long y) {
      const PF_Pixel p = Scene(x, y, w, h);
      return PF_Pixel16{Widen(p.alpha), Widen(p.red), Widen(p.green), Widen(p.blue)};
    });
  }
  return image;
}

// Holds a pixel of either depth in a type wide enough for both, so one comparison loop serves 8
// and 16 bits.
struct Px {
  A_long alpha, red, green, blue;
};
// Channels come back unscaled, 0 to 255 or 0 to 32768, so pixels of different depths cannot be
// compared without converting first.
Px At(const HostImage& image, A_long x, A_long y) {
  if (image.deep()) {
    const PF_Pixel16& p = image.At16(x, y);
    return {p.alpha, p.red, p.green, p.blue};
  }
  const PF_Pixel& p = image.At8(x, y);
  return {p.alpha, p.red, p.green, p.blue};
}

using RenderFrameTest = FrameFixture;

TEST_F(RenderFrameTest, FlatSurfaceReadsEachPixelsOwnColour) {
  for (const Depth depth : {Depth::k8, Depth::k16}) {
    SCOPED_TRACE(depth == Depth::k8 ? "8-bit" : "16-bit");
    for (const PF_Quality quality : {PF_Quality_LO, PF_Quality_HI}) {
      SCOPED_TRACE(quality);
      // A new host for each combination, so settings and records of the previous one do not carry
      // over. FlatDrop, PlainShading and SetQuality must follow it, since they write to the new
      // host.
      Reset();
      HostImage input = SceneImage(8, 6, depth);
      HostImage drop(8, 6, depth, 4);
      HostImage output = SentinelImage(8, 6, depth);
      FlatDrop(drop);
      PlainShading();
      host_->SetQuality(quality);
      ASSERT_EQ(host_->Render(input, output), PF_Err_NONE);
      // 8-bit channels may lose one step through 1/255 and back.
      const A_long tolerance = depth == Depth::k8 ? 1 : 0;
      for (A_long y = 0; y < 6; ++y) {
        for (A_long x = 0; x < 8; ++x) {
          const Px in = At(input, x, y);
          const Px out = At(output, x, y);
          // Exact at both depths: the tolerance is for colours, which pass through the lighting.
          EXPECT_EQ(out.alpha, in.alpha) << x << "," << y;
          EXPECT_NEAR(out.red, in.red, tolerance) << x << "," << y;
          EXPECT_NEAR(out.green, in.green, tolerance) << x << "," << y;
          EXPECT_NEAR(out.blue, in.blue, tolerance) << x << "," << y;
        }
      }
      // The render may write only the pixels of a row, not the bytes between its end and the next
      // row.
      EXPECT_TRUE(output.PaddingIntact());
      ExpectClean();
    }
  }
}

TEST_F(RenderFrameTest, CutAwayAllMakesEveryPixelTransparent) {
  for (const Depth depth : {Depth::k8, Depth::k16}) {
    Reset();
    HostImage input = SceneImage(8, 6, depth);
    HostImage output = SentinelImage(8, 6, depth);
    host_->SetFixed(kCutAway, Fix(100));
    // Switched on before the render, so that the zero checked below is a counted one.
    host_->faults().count_area_samples = true;
    ASSERT_EQ(host_->Render(input, output), PF_Err_NONE);
    // Only alpha is written where there is no surface, so the sentinel {77, 1, 2, 3} is expected
    // to become {0, 1, 2, 3}.
    const Px sentinel = depth == Depth::k8 ? Px{0, 1, 2, 3} : Px{0, 11, 22, 33};
    for (A_long y = 0; y < 6; ++y) {
      for (A_long x = 0; x < 8; ++x) {
        const Px out = At(output, x, y);
        EXPECT_EQ(out.alpha, 0);
        EXPECT_EQ(out.red, sentinel.red);  // colour left as it was
        EXPECT_EQ(out.green, sentinel.green);
        EXPECT_EQ(out.blue, sentinel.blue);
      }
    }
    // The cut is decided before the input is sampled, so a pixel without surface costs no sampler
    // call.
    EXPECT_EQ(host_->records().area_sample_calls.load(), 0);
    ExpectClean();
  }
}

// The 8-bit path truncates on the way back and samples an input already
// rounded to 8 bits: up to two steps apart.
TEST_F(RenderFrameTest, DepthsAgreeWithinTwoQuantisationSteps) {
  const A_long w = 32;
  const A_long h = 24;
  for (const PF_Quality quality : {PF_Quality_LO, PF_Quality_HI}) {
    SCOPED_TRACE(quality);
    Reset();
    host_->SetQuality(quality);
    // No drop layer is set, so the heights are read from the input layer itself, the host's
    // default.
    HostImage input8 = SceneImage(w, h, Depth::k8);
    HostImage output8 = SentinelImage(w, h, Depth::k8);
    ASSERT_EQ(host_->Render(input8, output8), PF_Err_NONE);
    HostImage input16 = SceneImage(w, h, Depth::k16);
    HostImage output16 = SentinelImage(w, h, Depth::k16);
    ASSERT_EQ(host_->Render(input16, output16), PF_Err_NONE);
    A_long transparent = 0;
    for (A_long y = 0; y < h; ++y) {
      for (A_long x = 0; x < w; ++x) {
        const Px p8 = At(output8, x, y);
        const Px p16 = At(output16, x, y);
        // Kept as a double, so that the comparison adds no rounding of its own: 16384 becomes
        // 127.5.
        const auto to8 = [](A_long c16) { return static_cast<double>(c16) * 255.0 / 32768.0; };
        EXPECT_NEAR(p8.alpha, to8(p16.alpha), 2.0) << x << "," << y;
        // Colours of a transparent pixel are untouched sentinels, which do not correspond between
        // depths. Blue is 3 at 8 bits and 33 at 16, or 0.26 after conversion, so it would fail the
        // limit of 2.
        if (p8.alpha == 0) {
          ++transparent;
          continue;
        }
        EXPECT_NEAR(p8.red, to8(p16.red), 2.0) << x << "," << y;
        EXPECT_NEAR(p8.green, to8(p16.green), 2.0) << x << "," << y;
        EXPECT_NEAR(p8.blue, to8(p16.blue), 2.0) << x << "," << y;
      }
    }
    // The scene has both a surface and a rim around it.
    EXPECT_GT(transparent, 0);
    // With both bounds the frame is neither all surface nor all transparent, so the alpha and the
    // colour comparisons have each had pixels to work on.
    EXPECT_LT(transparent, w * h);
  }
}

// Softness above 500 layer units smooths as 500 does; at or below 0 nothing is smoothed.
TEST_F(RenderFrameTest, SoftnessIsCappedAndNonPositiveSkipsSmoothing) {
  HostImage input = SceneImage(32, 24, Depth::k16);
  // Every frame uses the same host and input with only Softness changed, so a difference between
  // two frames comes from the smoothing alone.
  const auto frame_at = [&](PF_Fixed softness) {
    host_->SetFixed(kSoftness, softness);
    HostImage output = SentinelImage(32, 24, Depth::k16);
    // EXPECT and not ASSERT, since a fatal assertion returns without a value and cannot stand in a
    // function that returns an image.
    EXPECT_EQ(host_->Render(input, output), PF_Err_NONE);
    return output;
  };
  const HostImage at500 = frame_at(Fix(500));
  EXPECT_TRUE(image::SamePixels(frame_at(Fix(750)), at500));
  // Guards against an empty pass: if Softness had no effect at all, the comparison of 750 with 500
  // would succeed as well.
  EXPECT_FALSE(image::SamePixels(frame_at(Fix(30)), at500));
  const HostImage at0 = frame_at(0);
  EXPECT_TRUE(image::SamePixels(frame_at(Fix(-5)), at0));
  // One unit already changes the frame, so the equality of -5 and 0 is not due to small values
  // being lost.
  EXPECT_FALSE(image::SamePixels(frame_at(Fix(1)), at0));
  ExpectClean();
}

// ---- the frame from its pieces -------------------------------------------------------

// The frame assembled by hand: heights from the drop layer, smoothed with the
// given radii in buffer pixels, then the surface function over every pixel.
HostImage FrameByHand(SoftwareHost& host, HostImage& input, const HostImage& drop, double radius_x,
                      double radius_y) {
  const A_long w = input.width();
  const A_long h = input.height();
  HostImage heights(w, h, Depth::k8, 12);  // one float per four-byte pixel
  // Property, cut and lights are read from the host as they stand, so this has to run before any
  // parameter is changed after the render it is compared with.
  const A_long property = host.param(kProperty).u.pd.value;
  const float cut_bias = CutBias(host.param(kCutAway).u.fd.value);
  if (drop.deep()) {
    FillHeightField16(drop.world(), heights.world(), property, cut_bias);
  } else {
    FillHeightField8(drop.world(), heights.world(), property, cut_bias);
  }
  // Smooths the heights in place. It must come after the fill and before the surface state is
  // used, because slopes are taken from the smoothed heights.
  SmoothHeightField(radius_x, radius_y, &heights.world());

  // Starts from the same sentinel as the rendered output. Pixels without surface keep their
  // colours, so any other start would make the two frames differ there.
  HostImage output = SentinelImage(w, h, input.deep() ? Depth::k16 : Depth::k8);
  EffectContext context(&host.in_data(), &host.out_data(), host.params(), &output.world());
  const ScaleFactors scale = ComputeScaleFactors(host.in_data());
  const std::unique_ptr<ShadingModel> model =
      BuildShadingModel(context, scale, input.deep() ? ColorDepth::k16 : ColorDepth::k8);
  // The state is given bare pointers to the input, the heights and the model. The locals that own
  // them have to live until the pixel loop is done.
  SurfaceRenderState state = MakeSurfaceRenderState(
      &host.in_data(), scale, &input.world(), &heights.world(), model.get(), context.high_quality);
  for (A_long y = 0; y < h; ++y) {
    for (A_long x = 0; x < w; ++x) {
      // The argument for the current input pixel is null: colour is read through the input world
      // in the state, at a position that the surface may displace.
      const PF_Err err = input.deep() ? SurfacePixel16(&state, x, y, nullptr, &output.At16(x, y))
                                      : SurfacePixel8(&state, x, y, nullptr, &output.At8(x, y));
      EXPECT_EQ(err, PF_Err_NONE);
    }
  }
  return output;
}

// A point-lit, displaced frame at 1/2 x 1/4 resolution with 4:3 pixels: a
// layer unit is 0.375 buffer pixels across and 0.25 down, and Softness is
// held at 500 layer units.
TEST_F(RenderFrameTest, DownsampledNonSquareFrameEqualsItsPieces) {
  const struct {
    // Softness times 0.375 across and 0.25 down: 8 gives 3 and 2, and 499 gives 187.125 and
    // 124.75. From 500 on the radii stay at 187.5 and 125, so 750 shares the row values of 500.
    // The limit applies in layer units, before scaling to buffer pixels.
    double softness;
    double radius_x, radius_y;  // buffer pixels
  } cases[] = {{8, 3, 2}, {499, 187.125, 124.75}, {500, 187.5, 125}, {750, 187.5, 125}};
  for (const Depth depth : {Depth::k8, Depth::k16}) {
    SCOPED_TRACE(depth == Depth::k8 ? "8-bit" : "16-bit");
    for (const auto& c : cases) {
      SCOPED_TRACE(c.softness);
      Reset();
      // One half across, divided by the pixel aspect of 4/3, gives 0.375; one quarter down is not
      // touched by the aspect.
      host_->SetDownsample({1, 2}, {1, 4});
      host_->SetPixelAspectRatio({4, 3});
      host_->SetQuality(PF_Quality_HI);
      host_->SetPopup(kProperty, kPropertyLuminance);
      host_->SetFixed(kSoftness, Fix(c.softness));
      host_->SetPopup(kLightType, kLightPoint);
      host_->SetPoint(kLightPosition, Fix(6), Fix(4));
      host_->SetFixed(kLightHeight, Fix(20));
      host_->SetColor(kLightColor, {255, 250, 190, 120});
      HostImage input = SceneImage(20, 14, depth);
      HostImage drop = SceneImage(20, 14, depth);
      host_->SetDropLayer(drop);
      HostImage output = SentinelImage(20, 14, depth);
      ASSERT_EQ(host_->Render(input, output), PF_Err_NONE);
      // Checked before the hand-made frame, so anything still held here belongs to the render and
      // not to FrameByHand.
      ExpectClean();

      const HostImage by_hand = FrameByHand(*host_, input, drop, c.radius_x, c.radius_y);
      // Compared without tolerance: both frames run the same functions on the same data, so a
      // difference means that the render passes other radii, scales or settings, or takes the
      // steps in another order.
      EXPECT_TRUE(image::SamePixels(output, by_hand));
      ExpectClean();
    }
  }
}

// ---- lights of the composition --------------------------------------------------

// Renders the scene at one depth with the parameters as they stand.
HostImage RenderScene(SoftwareHost& host, Depth depth, HostImage& input) {
  // Takes the host by reference and changes no setting, so callers can alter one parameter between
  // two calls and compare the frames.
  HostImage output = SentinelImage(input.width(), input.height(), depth);
  EXPECT_EQ(host.Render(input, output), PF_Err_NONE);
  EXPECT_TRUE(host.Clean()) << host.Leaks();
  return output;
}

TEST_F(RenderFrameTest, CompositionWithoutLightsLooksLikeTheEffectLight) {
  for (const Depth depth : {Depth::k8, Depth::k16}) {
    Reset();
    HostImage input = SceneImage(16, 12, depth);
    const HostImage effect_light = RenderScene(*host_, depth, input);
    host_->SetPopup(kUsing, kUsingCompLights);
    // Makes the composition non-empty while still offering no light. It is the absence of lights,
    // not of layers, that brings the effect's own light back.
    host_->composition().Add(host::Layer::Av("plate"));
    const HostImage comp_lights = RenderScene(*host_, depth, input);
    EXPECT_TRUE(image::SamePixels(effect_light, comp_lights));
  }
}

TEST_F(RenderFrameTest, AmbientOnlyAndBlackLightCompositions) {
  for (const Depth depth : {Depth::k8, Depth::k16}) {
    SCOPED_TRACE(depth == Depth::k8 ? "8-bit" : "16-bit");
    // A white ambient light alone at 100 %: the lit colour is the sampled one.
    Reset();
    HostImage input = SceneImage(8, 6, depth);
    HostImage drop(8, 6, depth, 0);
    FlatDrop(drop);
    // Sets Diffuse to 0, so it must come before the line that raises Diffuse to 100.
    PlainShading();
    host_->SetFixed(kAmbient, Fix(100));
    host_->SetFixed(kDiffuse, Fix(100));  // no light would reach it
    host_->SetPopup(kUsing, kUsingCompLights);
    host_->composition().Add(host::Layer::Light(AEGP_LightType_AMBIENT, scene::IdentityMatrix()));
    const HostImage ambient = RenderScene(*host_, depth, input);
    const A_long tolerance = depth == Depth::k8 ? 1 : 0;
    for (A_long y = 0; y < 6; ++y) {
      for (A_long x = 0; x < 8; ++x) {
        EXPECT_NEAR(At(ambient, x, y).red, At(input, x, y).red, tolerance);
        EXPECT_NEAR(At(ambient, x, y).blue, At(input, x, y).blue, tolerance);
      }
    }

    // One black light: offered, so no effect light and no ambient: black.
    host_->composition().layer(1) =
        host::Layer::Light(AEGP_LightType_POINT, scene::IdentityMatrix(), 100.0, {1, 0, 0, 0});
    const HostImage black = RenderScene(*host_, depth, input);
    for (A_long y = 0; y < 6; ++y) {
      for (A_long x = 0; x < 8; ++x) {
        const Px p = At(black, x, y);
        // A light of no strength takes away the colour only; alpha still follows the input, so the
        // surface is black and not transparent.
        EXPECT_EQ(p.alpha, At(input, x, y).alpha);
        EXPECT_EQ(p.red, 0);
        EXPECT_EQ(p.green, 0);
        EXPECT_EQ(p.blue, 0);
      }
    }
  }
}

TEST_F(RenderFrameTest, LightsPastTheNineteenthAreDropped) {
  HostImage input = SceneImage(8, 6, Depth::k16);
  std::vector<HostImage> frames;
  // One count below the limit, the limit itself and one above it.
  for (const int lights : {18, 19, 20}) {
    Reset();
    host_->SetPopup(kUsing, kUsingCompLights);
    host_->SetFixed(kAmbient, 0);
    host_->SetFixed(kDiffuse, Fix(100));
    host_->SetFixed(kSpecular, 0);
    // Each light has intensity 5, so even twenty add up to no more than 100. Stronger lights could
    // drive the colours to their upper limit, and then frames of 19 and 20 lights would be equal
    // whether or not the last was dropped.
    for (int i = 0; i < lights; ++i) {
      host_->composition().Add(
          host::Layer::Light(AEGP_LightType_PARALLEL, scene::IdentityMatrix(), 5.0));
    }
    frames.push_back(RenderScene(*host_, Depth::k16, input));
  }
  EXPECT_FALSE(image::SamePixels(frames[0], frames[1]));  // the 19th counts
  EXPECT_TRUE(image::SamePixels(frames[1], frames[2]));   // the 20th does not
}

// ---- the drop layer ------------------------------------------------------------------

TEST_F(RenderFrameTest, DropLayerOfAnotherSizeIsFittedFirst) {
  for (const Depth depth : {Depth::k8, Depth::k16}) {
    Reset();
    HostImage input = SceneImage(8, 6, depth);
    // Half the output's size on both axes, so the drop layer cannot be read pixel for pixel and
    // has to be fitted.
    HostImage small = SceneImage(4, 3, depth);
    host_->SetDropLayer(small);
    HostImage fitted_output = SentinelImage(8, 6, depth);
    ASSERT_EQ(host_->Render(input, fitted_output), PF_Err_NONE);
    EXPECT_EQ(host_->records().copy_calls, 1);
    ExpectClean();

    // The same frame from a drop layer already at the output's size.
    HostImage fitted = SentinelImage(8, 6, depth);
    // Repeats by hand the fitting that the render did into its output, giving both a drop layer of
    // the right size and the colours expected where no surface is drawn.
    ASSERT_EQ(adapter::CopyFitted(small.world(), fitted.world(), nullptr, nullptr), PF_Err_NONE);
    host_->SetDropLayer(fitted);
    // Without this the copy of the first render would still be counted and the zero expected below
    // would read 1.
    host_->ClearRecords();
    HostImage same_size_output = SentinelImage(8, 6, depth);
    ASSERT_EQ(host_->Render(input, same_size_output), PF_Err_NONE);
    EXPECT_EQ(host_->records().copy_calls, 0);
    // Equal where a surface was drawn; where there is none only alpha was
    // written, over the fitted drop layer that the output received first.
    A_long transparent = 0;
    for (A_long y = 0; y < 6; ++y) {
      for (A_long x = 0; x < 8; ++x) {
        const Px a = At(fitted_output, x, y);
        const Px b = At(same_size_output, x, y);
        EXPECT_EQ(a.alpha, b.alpha) << x << "," << y;
        // The second render had no copy, so its transparent pixels still hold the sentinel and
        // cannot serve as the expected colour. There the fitted drop layer is used; elsewhere the
        // two outputs must match.
        const Px expected = a.alpha == 0 ? At(fitted, x, y) : b;
        if (a.alpha == 0) ++transparent;
        EXPECT_EQ(a.red, expected.red) << x << "," << y;
        EXPECT_EQ(a.green, expected.green) << x << "," << y;
        EXPECT_EQ(a.blue, expected.blue) << x << "," << y;
      }
    }
    // Makes sure that the transparent case above was reached at least once.
    EXPECT_GT(transparent, 0);
  }
}

TEST_F(RenderFrameTest, NoDropLayerLeavesTheOutputAlone) {
  HostImage input = SceneImage(8, 6, Depth::k8);
  HostImage output = SentinelImage(8, 6, Depth::k8);
  // A copy taken before the render, since the output itself is what might be changed.
  const HostImage before = output.Clone();
  host_->SetNoDropLayer();
  // A missing drop layer is not an error: the render succeeds and leaves early, before it
  // allocates, reports progress or iterates.
  ASSERT_EQ(host_->Render(input, output), PF_Err_NONE);
  EXPECT_TRUE(image::SamePixels(output, before));
  EXPECT_EQ(host_->worlds().allocations(), 0);
  EXPECT_TRUE(host_->records().progress.empty());
  EXPECT_EQ(host_->records().iterate_calls, 0);
  // The one checkout is the drop layer's own, so no light or colour parameter was asked for. It is
  // still given back, as the last check shows.
  EXPECT_EQ(host_->records().checkouts.size(), 1u);
  ExpectClean();
}

TEST_F(RenderFrameTest, ProgressIsAnEighthAHalfThenTheRows) {
  HostImage input = SceneImage(8, 6, Depth::k16);
  HostImage output = SentinelImage(8, 6, Depth::k16);
  ASSERT_EQ(host_->Render(input, output), PF_Err_NONE);
  const auto& progress = host_->records().progress;
  // Two reports from the render itself, then one for each of the six rows. Fatal, because the
  // entries are indexed below.
  ASSERT_EQ(progress.size(), 2u + 6u);
  // 8192 of 65536 is an eighth, and 32768 of 65536 below is a half.
  EXPECT_EQ(progress[0].current, 8192);
  EXPECT_EQ(progress[0].total, 65536);
  EXPECT_FALSE(progress[0].from_iteration);
  EXPECT_EQ(progress[1].current, 32768);
  EXPECT_EQ(progress[1].total, 65536);
  EXPECT_FALSE(progress[1].from_iteration);
  for (std::size_t i = 2; i < progress.size(); ++i) {
    EXPECT_TRUE(progress[i].from_iteration);
    EXPECT_EQ(progress[i].total, 6);  // counted up to the output's height
  }
}

// Each depth iterates with its own callback, counting rows from 0 to the height.
TEST_F(RenderFrameTest, IterationCountsFromZeroToTheHeight) {
  for (const Depth depth : {Depth::k8, Depth::k16}) {
    SCOPED_TRACE(depth == Depth::k8 ? "8-bit" : "16-bit");
    Reset();
    HostImage input = SceneImage(8, 6, depth);
    HostImage output = SentinelImage(8, 6, depth);
    ASSERT_EQ(host_->Render(input, output), PF_Err_NONE);
    // A single pass over the image, with no separate one for the heights recorded here. Fatal,
    // since the first entry is read next.
    ASSERT_EQ(host_->records().iterations.size(), 1u);
    const host::IterationCall& iteration = host_->records().iterations[0];
    EXPECT_EQ(iteration.progress_base, 0);
    EXPECT_EQ(iteration.progress_final, 6);
    EXPECT_EQ(iteration.depth, depth);
  }
}

// ---- failures --------------------------------------------------------------------

TEST_F(RenderFrameTest, EveryFailureGivesEverythingBack) {
  // One way to make a frame fail: arrange sets the fault on a fresh host, and expected is the
  // status the entry point must return. small_drop asks for a drop layer of another size and may
  // be left out of a row.
  struct Row {
    const char* where;
    Depth depth;
    std::function<void(SoftwareHost&)> arrange;
    PF_Err expected;
    bool small_drop = false;
  };
  const std::vector<Row> rows = {
      {"checkout of the drop layer", Depth::k8,
       [](SoftwareHost& h) {
         h.faults().refuse_checkout_at = 1;
         // Limits the refusal to the drop layer, so the fault cannot strike the checkout of
         // another parameter.
         h.faults().refuse_checkout_index = kDropLayer;
       },
       PF_Err_INTERNAL_STRUCT_DAMAGED},
      {"copy of a drop layer of another size", Depth::k8,
       [](SoftwareHost& h) { h.faults().copy_status = PF_Err_INVALID_CALLBACK; },
       PF_Err_INVALID_CALLBACK, true},
      {"allocation of the height image", Depth::k16,
       [](SoftwareHost& h) { h.faults().refuse_new_world_at = 1; }, PF_Err_OUT_OF_MEMORY},
      {"world suite refused", Depth::k8,
       [](SoftwareHost& h) {
         h.faults().suites.push_back({kPFWorldSuite, -1});
       },
       PF_Err_BAD_CALLBACK_PARAM},
      {"height image without pixels", Depth::k16,
       [](SoftwareHost& h) { h.faults().new_world_without_pixels = true; }, PF_Err_OUT_OF_MEMORY},
      {"check-in of the drop layer", Depth::k8,
       [](SoftwareHost& h) { h.faults().refuse_checkin_at = 1; }, PF_Err_INTERNAL_STRUCT_DAMAGED},
      {"first progress report", Depth::k16,
       [](SoftwareHost& h) { h.faults().interrupt_progress_at = 1; }, PF_Interrupt_CANCEL},
      {"second progress report", Depth::k8,
       [](SoftwareHost& h) { h.faults().interrupt_progress_at = 2; }, PF_Interrupt_CANCEL},
      {"colour suite refused while lighting", Depth::k16,
       [](SoftwareHost& h) {
         // This row is 16-bit because ReadColor16 needs the suite and raises without it; the raise
         // must arrive at the host as a plain status.
         h.faults().suites.push_back({kPFColorParamSuite, -1});
       },
       PF_Err_BAD_CALLBACK_PARAM},
      {"composition suite refused while lighting", Depth::k8,
       [](SoftwareHost& h) {
         // The composition is looked at only when its lights are chosen, so the refused suite
         // would go unnoticed without this setting.
         h.SetPopup(kUsing, kUsingCompLights);
         h.faults().suites.push_back({kAEGPLayerSuite, -1});
       },
       PF_Err_BAD_CALLBACK_PARAM},
      {"out of memory while lighting", Depth::k8,
       [](SoftwareHost&) { ArmFailingAllocation(sizeof(ShadingModel)); }, PF_Err_OUT_OF_MEMORY},
      {"iteration", Depth::k16,
       [](SoftwareHost& h) { h.faults().iterate_status = PF_Err_INVALID_INDEX; },
       PF_Err_INVALID_INDEX},
      {"a pixel's sample", Depth::k8, [](SoftwareHost& h) { h.faults().fail_area_sample_at = 5; },
       PF_Err_INTERNAL_STRUCT_DAMAGED},
      {"disposal of the height image (dropped)", Depth::k16,
       [](SoftwareHost& h) { h.faults().refuse_dispose_world_at = 1; }, PF_Err_NONE},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.where);
    Reset();
    HostImage input = SceneImage(8, 6, row.depth);
    HostImage small = SceneImage(4, 3, row.depth);
    HostImage output = SentinelImage(8, 6, row.depth);
    // Only with a drop layer of another size does the render copy at all, so the copy fault needs
    // this to be reached.
    if (row.small_drop) host_->SetDropLayer(small);
    host_->SetInputLayer(input);
    // Comes last before the render: Reset() would discard the fault with the old host, and an
    // armed allocation should have as little as possible between it and the render.
    row.arrange(*host_);
    EXPECT_EQ(host_->Render(output), row.expected);
    EXPECT_FALSE(FailingAllocationArmed()) << "the armed allocation was not reached";
    // Disarms whatever is left, so that an allocation not reached in this row cannot fail in the
    // next one.
    ArmFailingAllocation(0);
    // Checked for the failing rows and for the last one, whose refused disposal is dropped and
    // leaves the frame successful. The two counts name the kind of leak before the general check.
    EXPECT_EQ(host_->outstanding_checkouts(), 0);
    EXPECT_EQ(host_->worlds().outstanding(), 0u);
    ExpectClean();
  }
}

// ---- sizes the host may hand over ------------------------------------------------------

TEST_F(RenderFrameTest, OutputOfAnotherSizeIsRefusedBeforeAnythingIsTaken) {
  HostImage input = SceneImage(8, 6, Depth::k8);
  // One size differs from 8 x 6 in width only, one in height only and one in both, so neither axis
  // can go unchecked.
  for (const auto& [w, h] : {std::pair<A_long, A_long>{7, 6}, {8, 7}, {16, 12}}) {
    HostImage output = SentinelImage(w, h, Depth::k8);
    const HostImage before = output.Clone();
    // One host serves all three sizes, so the records are emptied for each.
    host_->ClearRecords();
    EXPECT_EQ(host_->Render(input, output), PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_TRUE(image::SamePixels(output, before));
    // The size is compared before the drop layer is checked out, so a refusal has nothing to undo.
    EXPECT_TRUE(host_->records().checkouts.empty());
    EXPECT_EQ(host_->worlds().allocations(), 0);
    ExpectClean();
  }
}

// A layer one pixel across has no tile period on that axis: both qualities
// read its one column or row rather than leaving the pixels unwritten.
TEST_F(RenderFrameTest, LayerOnePixelAcross) {
  // Each axis is reduced to one pixel in turn while the other keeps its length, so SceneImage
  // still has a divisor above 0.
  for (const auto& [w, h] : {std::pair<A_long, A_long>{1, 6}, {8, 1}}) {
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
    for (const PF_Quality quality : {PF_Quality_LO, PF_Quality_HI}) {
      SCOPED_TRACE(quality);
      Reset();
      HostImage input = SceneImage(w, h, Depth::k16);
      HostImage drop(w, h, Depth::k16);
      HostImage output = SentinelImage(w, h, Depth::k16);
      FlatDrop(drop);
      PlainShading();
      host_->SetQuality(quality);
      ASSERT_EQ(host_->Render(input, output), PF_Err_NONE);
      ExpectClean();
      for (A_long y = 0; y < h; ++y) {
        for (A_long x = 0; x < w; ++x) {
          const Px out = At(output, x, y);
          const Px expected = At(input, x, y);
          // An unwritten pixel would show the sentinel alpha of 7777 where the scene has 32768.
          EXPECT_EQ(out.alpha, expected.alpha) << x << "," << y;
          EXPECT_EQ(out.red, expected.red) << x << "," << y;
          EXPECT_EQ(out.green, expected.green) << x << "," << y;
          EXPECT_EQ(out.blue, expected.blue) << x << "," << y;
        }
      }
    }
  }
}

// Row offsets of the height image pass 2^31 bytes: a tall, narrow frame with
// wide padded rows. Cut Away 100 sends every pixel through the early exit.
TEST_F(RenderFrameTest, TallFrameAddressesPastTwoGigabytes) {
  const A_long rowbytes = 512;
  // 2^31 / 512 is 4194304 rows, and 1000 more make 4195304. The last row then starts at byte
  // 2147995136, which as a signed 32-bit offset would wrap to a negative number. The shift is done
  // in 64 bits because 2^31 does not fit an int.
  const auto height = static_cast<A_long>((std::int64_t{1} << 31) / rowbytes + 1000);
  // Padding of 496 on top of the 16 bytes gives the 512 assumed in the height above; changing one
  // without the other would move the last rows back below 2^31.
  host_->faults().world_row_padding = rowbytes - 16;  // width 1: 16 bytes, rounded
  HostImage input(1, height, Depth::k8);
  input.Fill(PF_Pixel{255, 255, 255, 255});
  HostImage output(1, height, Depth::k8);
  output.Fill(kSentinel8);
  // Turns the smoothing off, so the heights go from the fill straight to the surface pass.
  host_->SetFixed(kSoftness, 0);
  host_->SetFixed(kCutAway, Fix(100));
  ASSERT_EQ(host_->Render(input, output), PF_Err_NONE);
  // Samples the first and middle rows, whose height offsets lie below 2^31, and the last two,
  // which lie beyond it.
  for (const A_long y : {A_long{0}, height / 2, height - 2, height - 1}) {
    EXPECT_EQ(output.At8(0, y).alpha, 0) << y;
    EXPECT_EQ(output.At8(0, y).red, kSentinel8.red) << y;
  }
  ExpectClean();
}

}  // namespace
}  // namespace vox
