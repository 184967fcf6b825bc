// Height field extraction from the drop layer's pixels, one template over the pixel type.
#include "render/height_field.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "effect/fixed_point.h"
#include "effect/param_index.h"
#include "render/pooled_work.h"

namespace vox {
namespace {

// Integer channels combine in A_long, float channels in float.
A_long Operand(A_long channel) {
  return channel;
}
float Operand(float channel) {
  // Must come before the clamp: NaN fails both of its comparisons and would pass through
  // unchanged.
  if (std::isnan(channel)) return 0.0f;
  return std::clamp(channel, -kHeldChannel, kHeldChannel);
}

template <typename Pixel>
float ChannelValue(const Pixel& p, A_long property) {
  // Operand's overload picks the arithmetic: A_long for the integer depths, so sums cannot wrap at
  // channel width, and guarded float for the float depth.
  const auto r = Operand(p.red);
  const auto g = Operand(p.green);
  const auto b = Operand(p.blue);
  switch (property) {
    case kPropertyRed:
      return static_cast<float>(r);
    case kPropertyGreen:
      return static_cast<float>(g);
    case kPropertyBlue:
      return static_cast<float>(b);
    case kPropertyAlpha:
      return static_cast<float>(Operand(p.alpha));
    case kPropertyLuminance:
      // The weights add up to 385, so 16-bit white gives 385 * 32768 = 12615680, still below 2^24
      // and therefore exact as a float.
      return static_cast<float>(117 * r + 204 * g + 64 * b);
    default:
      return static_cast<float>(r + g + b);
  }
}

// Has to group the properties exactly as ChannelValue does, default included: a value and its
// scale are chosen separately, and a luminance sum times the brightness scale would leave 0..1.
float ChannelScale(A_long property, float channel, float luminance, float brightness) {
  switch (property) {
    case kPropertyRed:
    case kPropertyGreen:
    case kPropertyBlue:
    case kPropertyAlpha:
      return channel;
    case kPropertyLuminance:
      return luminance;
    default:
      return brightness;
  }
}

// Ties a pixel type to its value and scale functions, so that FillRows settles the depth at
// compile time and has no depth test in its pixel loop.
struct Extract16 {
  using Pixel = PF_Pixel16;
  static float Value(const Pixel& p, A_long property) { return ChannelValue16(p, property); }
  static float Scale(A_long property) { return ChannelScale16(property); }
};

struct Extract8 {
  using Pixel = PF_Pixel;
  static float Value(const Pixel& p, A_long property) { return ChannelValue8(p, property); }
  static float Scale(A_long property) { return ChannelScale8(property); }
};

struct ExtractFloat {
  using Pixel = PF_PixelFloat;
  static float Value(const Pixel& p, A_long property) { return ChannelValueFloat(p, property); }
  static float Scale(A_long property) { return ChannelScaleFloat(property); }
};

// Borrows both images and is only read while rows are filled, so several workers can share one
// job.
struct FillJob {
  const PF_EffectWorld* source;
  PF_EffectWorld* field;
  A_long property;
  float cut_bias;
};

// Rows begin..end-1. Row offsets are pointer-sized: y * rowbytes passes 2^31 on
// tall frames.
template <typename Depth>
void FillRows(const FillJob& job, A_long begin, A_long end) {
  // The property is the same for the whole job, so its scale is looked up once per run of rows.
  const float scale = Depth::Scale(job.property);
  const auto* source_base = static_cast<const std::byte*>(job.source->data);
  auto* field_base = static_cast<std::byte*>(job.field->data);
  // The source sets the width; the field may be wider, and its floats past this width stay as they
  // were.
  const A_long width = job.source->width;
  for (A_long y = begin; y < end; ++y) {
    const auto* src = reinterpret_cast<const typename Depth::Pixel*>(
        source_base + static_cast<std::ptrdiff_t>(y) * job.source->rowbytes);
    auto* dst =
        reinterpret_cast<float*>(field_base + static_cast<std::ptrdiff_t>(y) * job.field->rowbytes);
    for (A_long x = 0; x < width; ++x) {
      // With 16-bit red at 16384 and a cut of 25 percent, this is 0.5, and the height below is 0.5
      // - 0.2501 = 0.2499.
      const float scaled = Depth::Value(src[x], job.property) * scale;
      dst[x] = scaled - job.cut_bias;
    }
  }
}

template <typename Depth>
void FillHeightField(const PF_EffectWorld& source, PF_EffectWorld& field, A_long property,
                     float cut_bias) {
  FillRows<Depth>(FillJob{&source, &field, property, cut_bias}, 0, source.height);
}

// Has the signature SharePoolWork calls; the pointer must be a FillJob. The worker index goes
// unused because filling needs no scratch of its own.
template <typename Depth>
void FillShare(void* job, std::int32_t /*worker*/, std::int32_t begin, std::int32_t end) {
  FillRows<Depth>(*static_cast<const FillJob*>(job), begin, end);
}

// Every height is its own pixel's: the rows can go to any worker.
template <typename Depth>
void FillHeightFieldOnPool(const PF_EffectWorld& source, PF_EffectWorld& field, A_long property,
                           float cut_bias, std::int32_t workers) {
  // Can live on this stack because SharePoolWork returns only after every worker has finished.
  FillJob job{&source, &field, property, cut_bias};
  // Items are rows: with 100 rows and 4 workers the first take is 100 / 8 = 12 rows, the next 88 /
  // 8 = 11. The worker count must be at least 1, since 0 would dispatch nothing.
  SharePoolWork(workers, source.height, FillShare<Depth>, &job);
}

}  // namespace

float ChannelValue16(const PF_Pixel16& pixel, A_long property) {
  return ChannelValue(pixel, property);
}
float ChannelValue8(const PF_Pixel& pixel, A_long property) {
  return ChannelValue(pixel, property);
}

float ChannelValueFloat(const PF_PixelFloat& pixel, A_long property) {
  return ChannelValue(pixel, property);
}

float ChannelScale16(A_long property) {
  return ChannelScale(property, kChannelScale16, kLuminanceScale16, kBrightnessScale16);
}
float ChannelScale8(A_long property) {
  return ChannelScale(property, kChannelScale8, kLuminanceScale8, kBrightnessScale8);
}

float ChannelScaleFloat(A_long property) {
  return ChannelScale(property, kChannelScaleFloat, kLuminanceScaleFloat, kBrightnessScaleFloat);
}

float CutBias(PF_Fixed cut_away) {
  // Dividing by kFixedOne gives percent and 0.01 turns that into a fraction, so 50 percent becomes
  // 0.5 and the bias 0.5001.
  const double fraction = static_cast<double>(cut_away) * (1.0 / kFixedOne) * 0.01;
  // The extra 0.0001 keeps the bias above zero even with no cut: a channel of 0 then gets height
  // -0.0001 and counts as no surface.
  return static_cast<float>(fraction + 0.0001);
}

void FillHeightField16(const PF_EffectWorld& source, PF_EffectWorld& field, A_long property,
                       float cut_bias) {
  FillHeightField<Extract16>(source, field, property, cut_bias);
}
void FillHeightField8(const PF_EffectWorld& source, PF_EffectWorld& field, A_long property,
                      float cut_bias) {
  FillHeightField<Extract8>(source, field, property, cut_bias);
}
void FillHeightFieldFloat(const PF_EffectWorld& source, PF_EffectWorld& field, A_long property,
                          float cut_bias) {
  FillHeightField<ExtractFloat>(source, field, property, cut_bias);
}

void FillHeightField16OnPool(const PF_EffectWorld& source, PF_EffectWorld& field, A_long property,
                             float cut_bias, std::int32_t workers) {
  FillHeightFieldOnPool<Extract16>(source, field, property, cut_bias, workers);
}
void FillHeightField8OnPool(const PF_EffectWorld& source, PF_EffectWorld& field, A_long property,
                            float cut_bias, std::int32_t workers) {
  FillHeightFieldOnPool<Extract8>(source, field, property, cut_bias, workers);
}
void FillHeightFieldFloatOnPool(const PF_EffectWorld& source, PF_EffectWorld& field,
                                A_long property, float cut_bias, std::int32_t workers) {
  FillHeightFieldOnPool<ExtractFloat>(source, field, property, cut_bias, workers);
}

}  // namespace vox
