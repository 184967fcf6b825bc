// The render with the surface's passes, for the hosts we own, which link the
// effect: the records of a render command and what to make besides the result.
// It is no command of the module, whose entry point answers the render alone.
#pragma once

#include "host_api/effect_api.h"
#include "render/frame_passes.h"

namespace vox {

// As the entry point answers the render command: whatever is raised becomes
// the status.
PF_Err RenderPassesEntry(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef** params,
                         PF_LayerDef* output, const FramePasses& passes) noexcept;

}  // namespace vox
