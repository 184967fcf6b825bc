// The render command: one frame from the drop layer to the output pixels.
#pragma once

#include "host_api/effect_api.h"

namespace vox {

struct EffectContext;

// Picks the 16-bit driver for deep output, the 8-bit one otherwise.
PF_Err RenderFrame(EffectContext& context);
PF_Err RenderFrame16(EffectContext& context);
PF_Err RenderFrame8(EffectContext& context);

}  // namespace vox
