// The render command: one frame from the drop layer to the output pixels.
#pragma once

#include "host_api/effect_api.h"

namespace vox {

struct EffectContext;
struct PassTargets;

// Picks the float driver for float output, the 16-bit one for deep output and
// the 8-bit one otherwise.
PF_Err RenderFrame(EffectContext& context);
PF_Err RenderFrame16(EffectContext& context);
PF_Err RenderFrame8(EffectContext& context);
PF_Err RenderFrameFloat(EffectContext& context);

// ---- the render in two halves ---------------------------------------------------------
// For hosts that share one frame's surface among several renders of it (tiles,
// strips, renders side by side). RenderFrame is the two halves on one context
// with the height field in a host image of its own.

// Where the height field lives: four-byte pixels, one float each.
class HeightStore {
 public:
  // width x height pixels, not cleared.
  virtual PF_Err Allocate(A_long width, A_long height) = 0;
  // The image, or null when none is held or it has no pixels.
  virtual PF_EffectWorld* Image() = 0;

 protected:
  ~HeightStore() = default;
};

// The drop layer's heights, smoothed, in a field `store` allocates, with the
// host calls RenderFrame makes up to its second progress report. *surface is
// the field, or null with status 0 when the drop layer has no pixels (the
// output is then to stay as it is).
PF_Err ComputeFrameSurface(EffectContext& context, HeightStore& store, PF_EffectWorld** surface);

// The rest of RenderFrame over a surface ComputeFrameSurface made from the same
// drop layer, parameters, input size and scale: shading model, per-frame
// state and the host's iteration over the output; that iteration writes the
// passes of `passes` as well (targets CheckPassTargets accepts), unless null.
PF_Err ShadeFrameSurface(EffectContext& context, const PF_EffectWorld& surface,
                         const PassTargets* passes = nullptr);

}  // namespace vox
