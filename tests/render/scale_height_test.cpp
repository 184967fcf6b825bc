// Scale factors between the host's buffer and layer units, and height field extraction.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "render/height_field.h"
#include "effect/scale_factors.h"
#include "effect/param_index.h"
#include "effect/param_table.h"

namespace vox {
namespace {

// ---- scale factors ------------------------------------------------------------

struct ScaleCase {
  // Shown by SCOPED_TRACE when a check fails, so the failing row can be told from the others.
  const char* name;
  PF_RationalScale dsx, dsy, par;
  ScaleFactors expected;
};

TEST(ScaleFactorsTest, ConvertsBetweenBufferLayerAndFixed) {
  // Pixel aspect touches only the x factors. The "half" row keeps one buffer pixel per two layer
  // units, so to_layer is 2, to_buffer is 1/2 and to_fixed is 0.5 * 65536 = 32768.
  const ScaleCase cases[] = {
      {"full", {1, 1}, {1, 1}, {1, 1}, {1.0, 1.0, 1.0, 1.0, 65536.0, 65536.0}},
      {"half", {1, 2}, {1, 2}, {1, 1}, {2.0, 2.0, 0.5, 0.5, 32768.0, 32768.0}},
      {"aspect 9/10",
       {1, 1},
       {1, 1},
       {9, 10},
       {0.9, 1.0, 10.0 / 9.0, 1.0, 65536.0 * 10.0 / 9.0, 65536.0}},
  };
  for (const ScaleCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Value-initialised, so fields other than the three ratios set below are zero.
    PF_InData in{};
    in.downsample_x = c.dsx;
    in.downsample_y = c.dsy;
    in.pixel_aspect_ratio = c.par;
    const ScaleFactors s = ComputeScaleFactors(in);
    // EXPECT_DOUBLE_EQ allows four units in the last place, which leaves room for factors such as
    // 65536 * 10 / 9 being multiplied and divided in another order.
    EXPECT_DOUBLE_EQ(s.to_layer_x, c.expected.to_layer_x);
    EXPECT_DOUBLE_EQ(s.to_layer_y, c.expected.to_layer_y);
    EXPECT_DOUBLE_EQ(s.to_buffer_x, c.expected.to_buffer_x);
    EXPECT_DOUBLE_EQ(s.to_buffer_y, c.expected.to_buffer_y);
    EXPECT_DOUBLE_EQ(s.to_fixed_x, c.expected.to_fixed_x);
    EXPECT_DOUBLE_EQ(s.to_fixed_y, c.expected.to_fixed_y);
  }
}

TEST(ScaleFactorsTest, NonSquarePixelsNarrowTheLayer) {
  PF_InData in{};
  in.downsample_x = {1, 1};
  in.downsample_y = {1, 1};
  in.pixel_aspect_ratio = {9, 10};
  // A 720-pixel input is 648 layer units wide; Softness 9 is 10 buffer pixels across.
  const ScaleFactors s = ComputeScaleFactors(in);
  EXPECT_NEAR(720 * s.to_layer_x, 648.0, 1e-9);
  EXPECT_NEAR(9 * s.to_buffer_x, 10.0, 1e-12);
}

// ---- channel constants and values ----------------------------------------------

TEST(HeightFieldTest, ChannelScalesHaveTheirExactBits) {
  // Pins the constants to the bit, because the exact-equality tests further down depend on how
  // each one is rounded. 0x38000000, for example, has exponent field 112, and 112 - 127 = -15
  // gives 2^-15 = 1/32768.
  const struct {
    float value;
    std::uint32_t bits;
  } cases[] = {
      {kChannelScale16, 0x38000000u},    {kLuminanceScale16, 0x33AA392Fu},
      {kBrightnessScale16, 0x372AAAABu}, {kChannelScale8, 0x3B808081u},
      {kLuminanceScale8, 0x372AE414u},   {kBrightnessScale8, 0x3AAB5602u},
  };
  // A change of one unit in the last place fails here, where EXPECT_FLOAT_EQ would accept it.
  for (const auto& c : cases) EXPECT_EQ(std::bit_cast<std::uint32_t>(c.value), c.bits);
  EXPECT_EQ(kChannelScale16, 1.0f / 32768.0f);
  EXPECT_EQ(kChannelScale8, 1.0f / 255.0f);
  // The 8-bit composite scales are one unit above the nearest float.
  EXPECT_EQ(kLuminanceScale8, std::nextafter(static_cast<float>(1.0 / (385.0 * 255.0)), 1.0f));
  // 765 is 3 * 255, the sum of three full channels; the 385 above is the sum of the luminance
  // weights 117 + 204 + 64.
  EXPECT_EQ(kBrightnessScale8, std::nextafter(static_cast<float>(1.0 / 765.0), 1.0f));
}

TEST(HeightFieldTest, ChannelValueAndScalePerProperty) {
  // Pixels are initialised alpha first, then red, green, blue. The four values differ, so reading
  // the wrong channel shows. Luminance here is 2340 + 6120 + 2560 = 11020 and brightness is 20 +
  // 30 + 40 = 90; alpha enters neither.
  const PF_Pixel p8{10, 20, 30, 40};
  const PF_Pixel16 p16{1000, 2000, 3000, 4000};
  const struct {
    A_long property;
    float value8, value16, scale8, scale16;
  } cases[] = {
      {kPropertyRed, 20, 2000, kChannelScale8, kChannelScale16},
      {kPropertyGreen, 30, 3000, kChannelScale8, kChannelScale16},
      {kPropertyBlue, 40, 4000, kChannelScale8, kChannelScale16},
      {kPropertyAlpha, 10, 1000, kChannelScale8, kChannelScale16},
      {kPropertyLuminance, 117 * 20 + 204 * 30 + 64 * 40, 117 * 2000 + 204 * 3000 + 64 * 4000,
       kLuminanceScale8, kLuminanceScale16},
      {kPropertyBrightness, 90, 9000, kBrightnessScale8, kBrightnessScale16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.property);
    // Exact comparison holds because these channel values are whole numbers small enough for float
    // to represent without rounding.
    EXPECT_EQ(ChannelValue8(p8, c.property), c.value8);
    EXPECT_EQ(ChannelValue16(p16, c.property), c.value16);
    EXPECT_EQ(ChannelScale8(c.property), c.scale8);
    EXPECT_EQ(ChannelScale16(c.property), c.scale16);
  }
  // The largest luminance values are exact in float.
  EXPECT_EQ(ChannelValue16({32768, 32768, 32768, 32768}, kPropertyLuminance), 12615680.0f);
  // 385 * 255 = 98175. The 16-bit maximum, 385 * 32768 = 12615680, stays below 2^24 = 16777216, up
  // to which float holds every integer.
  EXPECT_EQ(ChannelValue8({255, 255, 255, 255}, kPropertyLuminance), 98175.0f);
}

// The 16-bit composite scales bring white to exactly 1. The 8-bit ones, being a unit high, bring
// it to 1 + 2^-23, so code that uses these heights must not take 1 as a strict upper limit.
TEST(HeightFieldTest, WhiteReachesOneOrOneUlpAbove) {
  const float above_one = std::nextafter(1.0f, 2.0f);
  for (A_long property : {kPropertyLuminance, kPropertyBrightness}) {
    SCOPED_TRACE(property);
    const float white16 = ChannelValue16({32768, 32768, 32768, 32768}, property);
    const float white8 = ChannelValue8({255, 255, 255, 255}, property);
    EXPECT_EQ(white16 * ChannelScale16(property), 1.0f);
    EXPECT_EQ(white8 * ChannelScale8(property), above_one);
  }
  // Pure red at full alpha: 255 / 765 is a third, which also shows that alpha is left out of the
  // sum.
  const float red8 = ChannelValue8({255, 255, 0, 0}, kPropertyBrightness);
  EXPECT_NEAR(red8 * kBrightnessScale8, 1.0f / 3.0f, 1e-7f);
  const float red16 = ChannelValue16({32768, 32768, 0, 0}, kPropertyLuminance);
  EXPECT_NEAR(red16 * kLuminanceScale16, 117.0f / 385.0f, 1e-7f);
}

TEST(HeightFieldTest, CutBiasIsFormedInDoubleAndRoundedOnce) {
  // Even a cut of zero leaves a bias of 0.0001, so a height of zero ends up negative rather than
  // on the boundary.
  EXPECT_EQ(CutBias(Fix(0)), static_cast<float>(0.0001));
  EXPECT_EQ(CutBias(Fix(0)), 0.000099999997f);
  EXPECT_EQ(CutBias(Fix(50)), static_cast<float>(0.5001));
  EXPECT_EQ(CutBias(Fix(100)), static_cast<float>(1.0001));
  // Every whole percentage gets the float nearest its decimal value: a bias
  // rounded to float before the ten-thousandth is added misses many of them.
  for (int percent = 0; percent <= 100; ++percent) {
    // Counts in ten-thousandths: 37 percent gives 3701 and prints as 0.3701, 0 gives 0.0001, and
    // 100 gives 10001 and prints as 1.0001. The %04d keeps the leading zeros of the fraction.
    char decimal[16];
    std::snprintf(decimal, sizeof decimal, "%d.%04d", (100 * percent + 1) / 10000,
                  (100 * percent + 1) % 10000);
    // strtof goes from decimal text straight to float, so the expected value does not share the
    // arithmetic being tested.
    EXPECT_EQ(CutBias(Fix(percent)), std::strtof(decimal, nullptr)) << decimal;
  }
}

TEST(HeightFieldTest, CutAwayDecidesWhereSurfaceBegins) {
  // The sign of the height decides: positive is surface. 128 / 255 = 0.50196 lies just above the
  // bias of 0.5001, and 127 / 255 = 0.49804 just below it.
  const float cut50 = CutBias(Fix(50));
  EXPECT_NEAR(128.0f * kChannelScale8 - cut50, 0.0018608f, 1e-7f);
  EXPECT_GT(128.0f * kChannelScale8 - cut50, 0.0f);
  EXPECT_LT(127.0f * kChannelScale8 - cut50, 0.0f);
  // Cut 0: black has no surface, full intensity is 0.9999.
  EXPECT_EQ(0.0f * kChannelScale8 - CutBias(0), -0.000099999997f);
  EXPECT_EQ(255.0f * kChannelScale8 - CutBias(0), 0.99989998f);
  // Cut 100: no surface anywhere, even for white luminance at 8 bits.
  const float cut100 = CutBias(Fix(100));
  // 8-bit white is about 1.00000012 after scaling, still under the bias of 1.0001, so the extra
  // unit in the scale cannot bring a surface back.
  EXPECT_LT(98175.0f * kLuminanceScale8 - cut100, 0.0f);
  EXPECT_LT(12615680.0f * kLuminanceScale16 - cut100, 0.0f);
}

// ---- FillHeightField ------------------------------------------------------------

constexpr float kSentinel = -12345.0f;

// A field image of width x height floats with two spare floats per row.
struct FieldImage {
  // The world points into the vector's own buffer. Do not resize floats, and do not copy the
  // struct: the copy's world would still point at the original's floats.
  FieldImage(A_long width, A_long height)
      : floats(static_cast<std::size_t>((width + 2) * height), kSentinel) {
    world.data = floats.data();
    world.width = width;
    world.height = height;
    // Row stride in bytes, spares included: a width of 16 gives 18 * 4 = 72.
    world.rowbytes = (width + 2) * 4;
  }
  // Accepts x up to width + 1, so that a test can also read the spare floats and find them
  // untouched.
  float at(A_long x, A_long y) const {
    return floats[static_cast<std::size_t>(y * (world.width + 2) + x)];
  }
  std::vector<float> floats;
  PF_EffectWorld world{};
};

template <typename Pixel>
struct SourceImage {
  // One spare pixel per row: the reader must step by rowbytes.
  SourceImage(A_long width, A_long height)
      : pixels(static_cast<std::size_t>((width + 1) * height)) {
    world.data = pixels.data();
    world.width = width;
    world.height = height;
    world.rowbytes = static_cast<A_long>((width + 1) * sizeof(Pixel));
    // The pixel size picks the flag: only the 8-byte PF_Pixel16 is marked deep, while the 8-bit
    // and float pixels leave it clear.
    world.world_flags = sizeof(Pixel) == 8 ? PF_WorldFlag_DEEP : 0;
  }
  // Returns a reference, since tests fill the source through it as well as read it back.
  Pixel& at(A_long x, A_long y) {
    return pixels[static_cast<std::size_t>(y * (world.width + 1) + x)];
  }
  std::vector<Pixel> pixels;
  PF_EffectWorld world{};
};

// The field holds v * scale rounded to float, then minus the bias, at every
// pixel of the source and nowhere else; checked at both depths for every choice.
TEST(HeightFieldTest, FillWritesEveryPixelAndNothingElse) {
  const A_long w = 16;
  const A_long h = 16;  // all 256 values of a byte
  SourceImage<PF_Pixel> s8(w, h);
  SourceImage<PF_Pixel16> s16(w, h);
  for (A_long y = 0; y < h; ++y) {
    for (A_long x = 0; x < w; ++x) {
      // Runs from 0 to 255 across the image; x = 3, y = 2 gives 35. Alpha falls while red rises,
      // and the other channels climb at other rates, so a mixed-up channel changes the heights.
      const auto v = static_cast<A_u_char>(y * w + x);
      s8.at(x, y) = {static_cast<A_u_char>(255 - v), v, static_cast<A_u_char>(v / 2),
                     static_cast<A_u_char>(v / 3)};
      s16.at(x, y) = {static_cast<A_u_short>(32768 - v * 128), static_cast<A_u_short>(v * 128),
                      static_cast<A_u_short>(v * 129), static_cast<A_u_short>(v * 7)};
    }
  }
  const float bias = CutBias(Fix(37.5));
  // Relies on the property values being consecutive from red to brightness; a property outside
  // that range would not be covered here.
  for (A_long property = kPropertyRed; property <= kPropertyBrightness; ++property) {
    SCOPED_TRACE(property);
    // New fields for each property, so a pixel the fill skips shows the sentinel and not the
    // previous property's height.
    FieldImage f8(w, h);
    FieldImage f16(w, h);
    FillHeightField8(s8.world, f8.world, property, bias);
    FillHeightField16(s16.world, f16.world, property, bias);
    for (A_long y = 0; y < h; ++y) {
      // Goes two past the width on purpose, to check the spare floats at the end of each row.
      for (A_long x = 0; x < w + 2; ++x) {
        if (x >= w) {
          EXPECT_EQ(f8.at(x, y), kSentinel);
          EXPECT_EQ(f16.at(x, y), kSentinel);
          continue;
        }
        // The product is rounded to float before the bias is taken off, matching the order that
        // the fill must keep for exact equality.
        const float scaled8 = ChannelValue8(s8.at(x, y), property) * ChannelScale8(property);
        const float scaled16 = ChannelValue16(s16.at(x, y), property) * ChannelScale16(property);
        EXPECT_EQ(f8.at(x, y), scaled8 - bias) << x << "," << y;
        EXPECT_EQ(f16.at(x, y), scaled16 - bias) << x << "," << y;
      }
    }
  }
}

// A fused multiply-add or double arithmetic would round differently for some
// byte values; the field keeps the two float roundings.
TEST(HeightFieldTest, FillRoundsTheProductBeforeSubtracting) {
  const float bias = CutBias(Fix(50));
  // One row of 256 pixels, so x is itself the red byte value.
  SourceImage<PF_Pixel> s8(256, 1);
  for (A_long x = 0; x < 256; ++x) s8.at(x, 0) = {255, static_cast<A_u_char>(x), 0, 0};
  FieldImage f8(256, 1);
  FillHeightField8(s8.world, f8.world, kPropertyRed, bias);
  int fused_differs = 0;
  for (A_long x = 0; x < 256; ++x) {
    const float v = static_cast<float>(x);
    const float two_step = v * kChannelScale8 - bias;
    // fma rounds once, after the subtraction, where two_step rounds the product and then the
    // difference.
    const float fused = std::fma(v, kChannelScale8, -bias);
    if (fused != two_step) ++fused_differs;
    EXPECT_EQ(f8.at(x, 0), two_step) << x;
  }
  // Guards the test itself: if both ways agreed for all 256 bytes, the equality above would prove
  // nothing about the rounding.
  EXPECT_GT(fused_differs, 0) << "no byte value tells the two apart";
}

// Float channels c / 32768 give the 16-bit heights bit for bit, for every
// choice and every channel value.
TEST(HeightFieldTest, FloatChannelsOfSixteenBitValuesGiveTheSameHeights) {
  const A_long w = 64;
  const A_long h = 64;
  SourceImage<PF_Pixel16> s16(w, h);
  SourceImage<PF_PixelFloat> sf(w, h);
  // Dividing by 32768, a power of two, is exact for these values, so any difference in height must
  // come from the fill and not from this conversion.
  const auto unit = [](A_long c) { return static_cast<float>(c) / 32768.0f; };
  for (A_long y = 0; y < h; ++y) {
    for (A_long x = 0; x < w; ++x) {
      const A_long i = y * w + x;  // 0..4095, times 8 reaches 32760; the last is full
      const A_long v = i == w * h - 1 ? 32768 : i * 8;
      // The remainder by 32769 keeps values in 0..32768 with full intensity included: for v =
      // 32768, v * 7 + 3 = 229379 becomes 32765.
      const auto c = [](A_long n) { return static_cast<A_u_short>(n % 32769); };
      s16.at(x, y) = {c(32768 - v), c(v), c(v * 7 + 3), c(v * 13 + 5)};
      const PF_Pixel16& p = s16.at(x, y);
      sf.at(x, y) = {unit(p.alpha), unit(p.red), unit(p.green), unit(p.blue)};
    }
  }
  const float bias = CutBias(Fix(12.5));
  for (A_long property = kPropertyRed; property <= kPropertyBrightness; ++property) {
    SCOPED_TRACE(property);
    FieldImage f16(w, h);
    FieldImage ff(w, h);
    FillHeightField16(s16.world, f16.world, property, bias);
    FillHeightFieldFloat(sf.world, ff.world, property, bias);
    // Compares bytes, so even 0 and -0 would differ. The spare floats are included and match
    // because both fields start out with the same sentinel.
    EXPECT_EQ(std::memcmp(f16.floats.data(), ff.floats.data(), f16.floats.size() * sizeof(float)),
              0);
  }
}

// Values beyond 0..1 are kept; NaN reads as 0 and infinities as the held
// magnitude, so every height is finite.
TEST(HeightFieldTest, FloatChannelsBeyondRangeNanAndInfinity) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  struct Case {
    PF_PixelFloat pixel;
    A_long property;
    float scaled;  // value times scale
  };
  // A NaN counts as 0 only in its own channel: with red NaN, green still reads 0.5. In the last
  // row red adds 117 held units, green nothing, and blue takes 64 away, so opposite infinities
  // leave a finite 53 units and not a NaN.
  const Case cases[] = {
      {{1, 4.0f, 0, 0}, kPropertyRed, 4.0f},
      {{1, -0.5f, 0, 0}, kPropertyRed, -0.5f},
      {{-2.0f, 0, 0, 0}, kPropertyAlpha, -2.0f},
      {{1, 3.0f, 3.0f, 3.0f}, kPropertyBrightness, 3.0f * 3.0f * kBrightnessScaleFloat},
      {{1, kNaN, 0.5f, 0}, kPropertyRed, 0.0f},
      {{1, kNaN, 0.5f, 0}, kPropertyGreen, 0.5f},
      {{1, 0, kInf, 0}, kPropertyGreen, kHeldChannel},
      {{1, 0, 0, -kInf}, kPropertyBlue, -kHeldChannel},
      {{1, kInf, kNaN, -kInf},
       kPropertyLuminance,
       (117.0f * kHeldChannel - 64.0f * kHeldChannel) * kLuminanceScaleFloat},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.pixel.red << " " << c.pixel.green << " " << c.pixel.blue
                                      << " property " << c.property);
    SourceImage<PF_PixelFloat> source(1, 1);
    source.at(0, 0) = c.pixel;
    FieldImage field(1, 1);
    // With a bias of 0 the field holds value times scale itself, so it can be compared with
    // c.scaled directly.
    FillHeightFieldFloat(source.world, field.world, c.property, 0.0f);
    // A NaN equals nothing, itself included, so a NaN that reached the field would fail here.
    EXPECT_EQ(field.at(0, 0), c.scaled);
  }
}

}  // namespace
}  // namespace vox
