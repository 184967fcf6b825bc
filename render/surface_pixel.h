// The per-pixel surface function the host iterates over the output: normal from
// three heights, displaced and mirrored sampling of the input, shading, rim fade.
//
// One function over three pixel types. Everything between the heights and the
// stored channel is double; the types differ only in how a sampled channel
// becomes 0..1 and how a lit one is stored. 8 and 16 bits: times 1/255 or
// 1/32768, then clamped to 0..full and truncated. Float: 1.0 is full, the lit
// value is rounded once to float and neither clamped nor truncated, so values
// above 1 and below 0 pass the refraction, the sampler and the lighting, which
// scales and adds to them as to any other; alpha keeps the sampler's float.
// Against 16 bits on a float input c / 32768 the heights are the same (see
// height_field.h), the 16-bit sampler rounds (half a unit), the lit colour is
// truncated (one unit): within 2/32768 wherever the 16-bit value lies inside
// 0..1. Heights are finite by construction, so NaN and infinities of the
// input's colours reach no integer conversion; they pass the arithmetic as
// IEEE carries them into the pixels that sample them (an infinity times the
// highlight's zero is NaN).
#pragma once

#include "host_api/effect_api.h"
#include "host_api/suites.h"
#include "effect/scale_factors.h"

namespace vox {

class ShadingModel;
struct PassTargets;

// One frame's read-only record, filled by the driver before the iteration.
// Layer units are full-resolution square pixels; fixed means 16.16 buffer pixels.
struct SurfaceRenderState {
  const ShadingModel* shading;
  double displace_scale;  // layer units: a tenth of the input's diagonal
  A_u_char high_quality;
  const PF_EffectWorld* height_world;  // one float per pixel
  A_long height_stride;                // floats from one row to the next
  double extent_x;                     // layer units: width - 1
  double extent_y;                     // layer units: height - 1
  double layer_scale_x;                // buffer pixels -> layer units
  double layer_scale_y;
  double fixed_scale_x;  // layer units -> fixed buffer coordinates
  double fixed_scale_y;
  double slope_gain_x;  // height difference per buffer pixel -> normal component
  double slope_gain_y;
  // Radii and area 0 (a bilinear point sample) at normal quality; each
  // high-quality call sets its own in a copy.
  PF_SampPB samp_pb;
  PF_InData* in_data;
  const PF_SamplingFloatSuite1* float_sampling;  // float frames only
  // The passes written beside the result (checked targets); null: none.
  const PassTargets* passes;
};

// The frame's record for an input layer, its smoothed height field and shading
// model; the one square root goes through the host's math callbacks.
SurfaceRenderState MakeSurfaceRenderState(PF_InData* in_data, const ScaleFactors& scale,
                                          PF_LayerDef* input, const PF_EffectWorld* height_world,
                                          const ShadingModel* shading, bool high_quality);

// The host's pixel-function form; refcon is the SurfaceRenderState, in is unused.
PF_Err SurfacePixel16(void* refcon, A_long x, A_long y, PF_Pixel16* in, PF_Pixel16* out);
PF_Err SurfacePixel8(void* refcon, A_long x, A_long y, PF_Pixel* in, PF_Pixel* out);
PF_Err SurfacePixelFloat(void* refcon, A_long x, A_long y, PF_PixelFloat* in, PF_PixelFloat* out);

// The same with the frame's passes (refcon's `passes`) written at each pixel
// from the surface the result is lit on, located once for both.
PF_Err SurfacePixelWithPasses16(void* refcon, A_long x, A_long y, PF_Pixel16* in, PF_Pixel16* out);
PF_Err SurfacePixelWithPasses8(void* refcon, A_long x, A_long y, PF_Pixel* in, PF_Pixel* out);
PF_Err SurfacePixelWithPassesFloat(void* refcon, A_long x, A_long y, PF_PixelFloat* in,
                                   PF_PixelFloat* out);

// One axis of the mirrored tiling, in layer units: position folded into a
// triangle wave between radius and extent - radius. A period of 0 or less
// (a layer one pixel across at normal quality) has room for one column only: 0.
double MirrorPosition(double position, double period, double radius, double extent);

}  // namespace vox
