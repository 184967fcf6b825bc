// The render command: one frame from the drop layer to the output pixels.
#pragma once

#include "host_api/effect_api.h"

namespace vox {

struct EffectContext;

// Picks the float driver for float output, the 16-bit one for deep output and
// the 8-bit one otherwise.
PF_Err RenderFrame(EffectContext& context);
PF_Err RenderFrame16(EffectContext& context);
PF_Err RenderFrame8(EffectContext& context);
PF_Err RenderFrameFloat(EffectContext& context);

}  // namespace vox
