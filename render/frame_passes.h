// One frame with its surface passes: the hosts we own reach them here, beside
// the render command, so the module's command set stays as it is.
#pragma once

#include "host_api/effect_api.h"
#include "render/surface_passes.h"

namespace vox {

struct EffectContext;

// Images of the output's size and of one depth (float keeps the passes whole);
// null where a pass is not asked for. See surface_passes.h for the channels.
// The float channels, if any, are written besides.
struct FramePasses {
  bool result = true;  // the lit result into the context's output as well
  PF_EffectWorld* normals = nullptr;
  PF_EffectWorld* st_map = nullptr;
  PF_EffectWorld* height = nullptr;
  PassChannels channels{};
};

// The surface once, then the result (when asked) and the passes over it, with
// the host calls of the render command: one iteration lights the result and
// writes the passes from the same located surface (the passes alone: one
// iteration of their own). Without
// drop-layer pixels nothing is written, as in the render command. The output
// still decides the depth the drop layer is read at; without the result it may
// receive the drop layer fitted to its size.
PF_Err RenderFramePasses(EffectContext& context, const FramePasses& passes);

// One pass over a surface ComputeFrameSurface made from the same drop layer,
// parameters, input size and scale, into target (the output's size), for hosts
// that share one frame's surface.
PF_Err PassFrameSurface(EffectContext& context, const PF_EffectWorld& surface, SurfacePass pass,
                        PF_EffectWorld& target);

}  // namespace vox
