// Keeps the light controls enabled or greyed out to match the light choice, and
// tells the host whether the composition's lights affect the render.
#pragma once

#include "host_api/effect_api.h"

namespace vox {

struct EffectContext;

// Commands 13 and 14: brings indices 9..14 to the state Using and Light Type
// call for. All six updates are always made; the status of the last (index
// 14) is returned.
PF_Err UpdateParamsUi(EffectContext& context);

// Hand the host a modified copy of the parameter's descriptor; the host's own
// descriptor is never written. Disabling also folds a slider's or angle's
// twirl-down; enabling leaves the fold as it was.
PF_Err EnableParam(EffectContext& context, PF_ParamIndex index);
PF_Err DisableParam(EffectContext& context, PF_ParamIndex index);

// Command 18: clears PF_OutFlag2_I_USE_3D_LIGHTS while the effect's own light
// is chosen and sets it otherwise, touching no other bit. Always 0.
PF_Err QueryDynamicFlags(EffectContext& context);

}  // namespace vox
