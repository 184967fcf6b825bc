#include "render/frame_passes.h"

#include <utility>

#include "effect/effect_context.h"
#include "effect/param_index.h"
#include "effect/scale_factors.h"
#include "render/render_heights.h"

namespace vox {

PF_Err RenderFramePasses(EffectContext& context, const FramePasses& passes) {
  const std::pair<SurfacePass, PF_EffectWorld*> targets[] = {
      {SurfacePass::kNormals, passes.normals},
      {SurfacePass::kStMap, passes.st_map},
      {SurfacePass::kHeight, passes.height}};
  // A pass's pixels are the output's pixels.
  for (const auto& [pass, target] : targets) {
    if (target != nullptr &&
        (target->width != context.output->width || target->height != context.output->height)) {
      return PF_Err_BAD_CALLBACK_PARAM;
    }
  }

  RenderHeights heights(context);
  PF_EffectWorld* surface = nullptr;
  if (const PF_Err err = ComputeFrameSurface(context, heights, &surface);
      err != PF_Err_NONE || surface == nullptr) {
    return err;
  }
  if (passes.result) {
    if (const PF_Err err = ShadeFrameSurface(context, *surface); err != PF_Err_NONE) return err;
  }
  for (const auto& [pass, target] : targets) {
    if (target == nullptr) continue;
    if (const PF_Err err = PassFrameSurface(context, *surface, pass, *target);
        err != PF_Err_NONE) {
      return err;
    }
  }
  return PF_Err_NONE;
}

PF_Err PassFrameSurface(EffectContext& context, const PF_EffectWorld& surface, SurfacePass pass,
                        PF_EffectWorld& target) {
  const SurfaceRenderState state =
      MakeSurfaceRenderState(context.in_data, ComputeScaleFactors(*context.in_data),
                             &context.params[kInputLayer]->u.ld, &surface, nullptr,
                             context.high_quality);
  return IteratePass(context, state, pass, target);
}

}  // namespace vox
