// Pictures of the frame's surface beside the lit result, for compositors who
// reuse the liquid: its normals, its refraction as an ST map and its height.
// Each pixel takes the very heights, normal and sampled position the result's
// pixel function takes (see surface_point.h).
//
// Channels, in the target's red, green and blue; alpha is full:
// - normals: the unit normal the shading sees, with x to the right, y up the
//   picture and z toward the viewer. Integer targets hold 0.5 + 0.5 n.
//   Where there is no surface (it and both neighbours below zero): 0, 0, 0.
// - ST map: s, t, 0, the input position sampled after the mirroring, as
//   fractions of the input's width and height, 0,0 the lower left corner of
//   the picture, pixel centres at (i + 0.5) / size. Where the input is not
//   sampled, the pixel's own centre.
// - height: the smoothed height less the cut-away level in all three, in the
//   drop channel's units (full intensity 1), negative where there is no
//   surface. Integer targets clamp it to 0..1.
#pragma once

#include "host_api/effect_api.h"
#include "render/surface_pixel.h"

namespace vox {

struct EffectContext;
struct SurfacePoint;

enum class SurfacePass { kNormals, kStMap, kHeight };

// The passes' float values side by side in one buffer of the output's size,
// pixel after pixel and row after row from the top, as an image file's layers
// take them: `channels` floats a pixel, each pass's first one at its offset
// (negative: not asked for). Normals take three (x, y, z), the ST map two
// (s, t), the height one; the values are a float target's red, green, blue.
struct PassChannels {
  float* data = nullptr;  // null: none
  int channels = 0;
  int normals = -1;
  int st_map = -1;
  int height = -1;
};

// Where one frame's passes go: images (null: not asked for) of one depth,
// float, 16 or 8 bits, and the float channels.
struct PassTargets {
  PF_EffectWorld* worlds[3];  // in the order of SurfacePass
  PassChannels channels;
};

// The targets checked against an output of width x height: every image of
// that size and of the first one's depth, else PF_Err_BAD_CALLBACK_PARAM.
PF_Err CheckPassTargets(const PassTargets& targets, A_long width, A_long height);

// Whether the targets ask for any pass.
bool AnyPass(const PassTargets& targets);

// Every pass of state.passes at one pixel, from the surface located there.
void WritePasses(const SurfaceRenderState& state, const SurfacePoint& point, A_long x, A_long y);

// One host iteration writes every pass of state.passes (checked targets) over
// `extent`, an image of the passes' size, whose own pixels stay as they are.
// state needs no shading model.
PF_Err IteratePasses(EffectContext& context, SurfaceRenderState& state, PF_EffectWorld& extent);

}  // namespace vox
