// The per-pixel surface function the host iterates over the output: normal from
// three heights, displaced and mirrored sampling of the input, shading, rim fade.
#pragma once

#include "host_api/effect_api.h"
#include "effect/scale_factors.h"

namespace vox {

class ShadingModel;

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
};

// The frame's record for an input layer, its smoothed height field and shading
// model; the one square root goes through the host's math callbacks.
SurfaceRenderState MakeSurfaceRenderState(PF_InData* in_data, const ScaleFactors& scale,
                                          PF_LayerDef* input, const PF_EffectWorld* height_world,
                                          const ShadingModel* shading, bool high_quality);

// The host's pixel-function form; refcon is the SurfaceRenderState, in is unused.
PF_Err SurfacePixel16(void* refcon, A_long x, A_long y, PF_Pixel16* in, PF_Pixel16* out);
PF_Err SurfacePixel8(void* refcon, A_long x, A_long y, PF_Pixel* in, PF_Pixel* out);

// One axis of the mirrored tiling, in layer units: position folded into a
// triangle wave between radius and extent - radius. A period of 0 or less
// (a layer one pixel across at normal quality) has room for one column only: 0.
double MirrorPosition(double position, double period, double radius, double extent);

}  // namespace vox
