/*
 * Runs RenderFramePasses in an EffectContext built inside RunGuarded, so a failure while building
 * the context also becomes a status.
 */
#include "shell/passes_entry.h"

#include "effect/effect_context.h"
#include "effect/failure.h"

namespace vox {

PF_Err RenderPassesEntry(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef** params,
                         PF_LayerDef* output, const FramePasses& passes) noexcept {
  return RunGuarded([&] {
    EffectContext context(in_data, out_data, params, output);
    return RenderFramePasses(context, passes);
  });
}

}  // namespace vox
