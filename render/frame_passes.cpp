/*
 * Makes one frame's height surface and writes the lit result, the surface passes or both from it.
 * RenderFramePasses checks the targets, computes the surface and then shades or only iterates;
 * PassFrameSurface starts from a surface its caller already holds. Without a lit result, both go
 * through IterateOnly.
 */
#include "render/frame_passes.h"

#include "effect/effect_context.h"
#include "effect/param_index.h"
#include "effect/scale_factors.h"
#include "render/render_driver.h"
#include "render/render_heights.h"

namespace vox {
namespace {

// The passes alone over `surface`, iterated over `extent`: no shading model.
PF_Err IterateOnly(EffectContext& context, const PF_EffectWorld& surface,
                   const PassTargets& targets, PF_EffectWorld& extent) {
  SurfaceRenderState state = MakeSurfaceRenderState(
      context.in_data, ComputeScaleFactors(*context.in_data), &context.params[kInputLayer]->u.ld,
      &surface, nullptr, context.high_quality);
  // Only the address is kept, so the targets must outlive the iteration; both callers hold them on
  // their stack.
  state.passes = &targets;
  return IteratePasses(context, state, extent);
}

}  // namespace

PF_Err RenderFramePasses(EffectContext& context, const FramePasses& passes) {
  // A pass's pixels are the output's pixels.
  const PassTargets targets{{passes.normals, passes.st_map, passes.height}, passes.channels};
  if (const PF_Err err = CheckPassTargets(targets, context.output->width, context.output->height);
      err != PF_Err_NONE) {
    return err;
  }

  RenderHeights heights(context);
  PF_EffectWorld* surface = nullptr;
  // A null surface without an error returns PF_Err_NONE: nothing to draw counts as success.
  if (const PF_Err err = ComputeFrameSurface(context, heights, &surface);
      err != PF_Err_NONE || surface == nullptr) {
    return err;
  }
  const bool any_pass = AnyPass(targets);
  if (passes.result) return ShadeFrameSurface(context, *surface, any_pass ? &targets : nullptr);
  return any_pass ? IterateOnly(context, *surface, targets, *context.output) : PF_Err_NONE;
}

PF_Err PassFrameSurface(EffectContext& context, const PF_EffectWorld& surface, SurfacePass pass,
                        PF_EffectWorld& target) {
  PassTargets targets{{nullptr, nullptr, nullptr}, {}};
  targets.worlds[static_cast<int>(pass)] = &target;
  // The target is also the extent, so the context's output is not iterated here.
  return IterateOnly(context, surface, targets, target);
}

}  // namespace vox
