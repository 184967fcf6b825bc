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

enum class SurfacePass { kNormals, kStMap, kHeight };

// One host iteration of the targets' depth (float, 16 or 8 bits) writes every
// pass asked for (null: not asked for); the targets share their depth and
// size, else PF_Err_BAD_CALLBACK_PARAM. state needs no shading model.
PF_Err IteratePasses(EffectContext& context, const SurfaceRenderState& state,
                     PF_EffectWorld* normals, PF_EffectWorld* st_map, PF_EffectWorld* height);

}  // namespace vox
