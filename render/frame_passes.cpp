#include "render/frame_passes.h"

#include <initializer_list>

#include "effect/effect_context.h"
#include "effect/param_index.h"
#include "effect/scale_factors.h"
#include "render/render_heights.h"

namespace vox {
namespace {

// The frame's record for passes over `surface`: no shading model.
SurfaceRenderState PassState(EffectContext& context, const PF_EffectWorld& surface) {
  return MakeSurfaceRenderState(context.in_data, ComputeScaleFactors(*context.in_data),
                                &context.params[kInputLayer]->u.ld, &surface, nullptr,
                                context.high_quality);
}

}  // namespace

PF_Err RenderFramePasses(EffectContext& context, const FramePasses& passes) {
  // A pass's pixels are the output's pixels.
  for (const PF_EffectWorld* target : {passes.normals, passes.st_map, passes.height}) {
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
  return IteratePasses(context, PassState(context, *surface), passes.normals, passes.st_map,
                       passes.height);
}

PF_Err PassFrameSurface(EffectContext& context, const PF_EffectWorld& surface, SurfacePass pass,
                        PF_EffectWorld& target) {
  return IteratePasses(context, PassState(context, surface),
                       pass == SurfacePass::kNormals ? &target : nullptr,
                       pass == SurfacePass::kStMap ? &target : nullptr,
                       pass == SurfacePass::kHeight ? &target : nullptr);
}

}  // namespace vox
