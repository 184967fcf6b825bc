// The render command, written once over the output depth: drop layer to height
// field, smoothing, shading model, then the host's per-pixel iteration.
#include "render/render_driver.h"

#include <cstdint>
#include <memory>
#include <optional>

#include "render/height_field.h"
#include "effect/host_guards.h"
#include "effect/scale_factors.h"
#include "render/pooled_work.h"
#include "render/render_heights.h"
#include "render/smoothing.h"
#include "render/surface_pixel.h"
#include "shading/light_setup.h"
#include "shading/shading_model.h"
#include "effect/effect_context.h"
#include "effect/fixed_point.h"
#include "effect/param_index.h"
#include "effect/param_table.h"

namespace vox {
namespace {

struct Render16 {
  static constexpr ColorDepth kDepth = ColorDepth::k16;
  static void Fill(const PF_EffectWorld& source, PF_EffectWorld& field, A_long property,
                   float cut_bias) {
    FillHeightField16(source, field, property, cut_bias);
  }
  static void FillOnPool(const PF_EffectWorld& source, PF_EffectWorld& field, A_long property,
                         float cut_bias, std::int32_t workers) {
    FillHeightField16OnPool(source, field, property, cut_bias, workers);
  }
  static PF_Err Iterate(EffectContext& context, SurfaceRenderState& state, PF_EffectWorld* output) {
    return context.in_data->utils->iterate16(
        context.in_data, 0, output->height, nullptr, nullptr, &state,
        state.passes != nullptr ? SurfacePixelWithPasses16 : SurfacePixel16, output);
  }
};

struct Render8 {
  static constexpr ColorDepth kDepth = ColorDepth::k8;
  static void Fill(const PF_EffectWorld& source, PF_EffectWorld& field, A_long property,
                   float cut_bias) {
    FillHeightField8(source, field, property, cut_bias);
  }
  static void FillOnPool(const PF_EffectWorld& source, PF_EffectWorld& field, A_long property,
                         float cut_bias, std::int32_t workers) {
    FillHeightField8OnPool(source, field, property, cut_bias, workers);
  }
  static PF_Err Iterate(EffectContext& context, SurfaceRenderState& state, PF_EffectWorld* output) {
    return context.in_data->utils->iterate(
        context.in_data, 0, output->height, nullptr, nullptr, &state,
        state.passes != nullptr ? SurfacePixelWithPasses8 : SurfacePixel8, output);
  }
};

// The light colour is read as for deep frames, whose precision it already has.
struct RenderFloat {
  static constexpr ColorDepth kDepth = ColorDepth::k16;
  static void Fill(const PF_EffectWorld& source, PF_EffectWorld& field, A_long property,
                   float cut_bias) {
    FillHeightFieldFloat(source, field, property, cut_bias);
  }
  static void FillOnPool(const PF_EffectWorld& source, PF_EffectWorld& field, A_long property,
                         float cut_bias, std::int32_t workers) {
    FillHeightFieldFloatOnPool(source, field, property, cut_bias, workers);
  }
  static PF_Err Iterate(EffectContext& context, SurfaceRenderState& state, PF_EffectWorld* output) {
    state.float_sampling = context.suites.GetSamplingFloatSuite1();
    return context.suites.GetIterateFloatSuite1()->iterate(
        context.in_data, 0, output->height, nullptr, nullptr, &state,
        state.passes != nullptr ? SurfacePixelWithPassesFloat : SurfacePixelFloat, output);
  }
};

// Softness beyond its valid range, as a host may hand it, costs time and
// changes little.
constexpr double kMaxSoftness = FromFixed(ParamEntry(kSoftness).slider.valid_max);

// The height field and the sampling cover the output with the input's extent;
// an output of another size would take both outside an image.
bool OutputFitsInput(const EffectContext& context) {
  const PF_LayerDef& input = context.params[kInputLayer]->u.ld;
  return context.output->width == input.width && context.output->height == input.height;
}

// Drop layer to smoothed heights; the drop layer is checked in on return.
template <typename Depth>
PF_Err MakeSurface(EffectContext& context, const ScaleFactors& scale, ParamCheckout& drop,
                   HeightStore& heights, PF_EffectWorld** surface) {
  *surface = nullptr;
  PF_InData* in_data = context.in_data;
  PF_EffectWorld* output = context.output;
  PF_ParamDef** params = context.params;
  const PF_LayerDef& input = params[kInputLayer]->u.ld;

  // Frame values.
  const A_long property = params[kProperty]->u.pd.value;
  const double softness = FromFixed(params[kSoftness]->u.fd.value);  // layer units
  const float cut_bias = CutBias(params[kCutAway]->u.fd.value);

  // The drop layer; without pixels the frame is left as it is.
  if (const PF_Err err = drop.Checkout(); err != PF_Err_NONE) return err;
  PF_EffectWorld* source = drop.LayerImage();
  if (source == nullptr) {
    static_cast<void>(drop.Checkin());
    return PF_Err_NONE;
  }

  // A drop layer of another size is fitted into the output, which then
  // serves as the height source.
  if (source->width != output->width || source->height != output->height) {
    if (const PF_Err err =
            in_data->utils->copy(in_data->effect_ref, source, output, nullptr, nullptr);
        err != PF_Err_NONE) {
      return err;
    }
    static_cast<void>(drop.Checkin());
    source = output;
  }

  // The height field, one float per four-byte pixel.
  if (const PF_Err err = heights.Allocate(input.width, input.height); err != PF_Err_NONE) {
    return err;
  }
  PF_EffectWorld* field = heights.Image();
  if (field == nullptr) return PF_Err_OUT_OF_MEMORY;  // success without pixels

  // One pool for the extraction and the smoothing, stopped before the host's
  // iteration; without it both run on this thread.
  std::optional<FramePool> pool(std::in_place, PoolWorkerCount());
  if (pool->started()) {
    Depth::FillOnPool(*source, *field, property, cut_bias, pool->workers());
  } else {
    Depth::Fill(*source, *field, property, cut_bias);
  }

  // Heights are taken: the drop layer goes back before any further work.
  if (const PF_Err err = drop.Checkin(); err != PF_Err_NONE) return err;
  if (const PF_Err err = in_data->inter.progress(in_data->effect_ref, 8192, 65536);
      err != PF_Err_NONE) {
    return err;
  }

  // Smoothing radii in buffer pixels; its result does not stop the render.
  const double radius = softness > kMaxSoftness ? kMaxSoftness : softness;
  if (radius > 0.0) {
    const double radius_x = radius * scale.to_buffer_x;
    const double radius_y = radius * scale.to_buffer_y;
    static_cast<void>(pool->started() ? SmoothOnPool(radius_x, radius_y, field, pool->workers())
                                      : SmoothSingle(radius_x, radius_y, field));
  }
  pool.reset();

  if (const PF_Err err = in_data->inter.progress(in_data->effect_ref, 32768, 65536);
      err != PF_Err_NONE) {
    return err;
  }
  *surface = field;
  return PF_Err_NONE;
}

// Shading model into `shading`, per-frame state, then the host's iteration,
// which writes `passes` as well unless null.
template <typename Depth>
PF_Err Shade(EffectContext& context, const ScaleFactors& scale, const PF_EffectWorld& surface,
             const PassTargets* passes, std::unique_ptr<ShadingModel>& shading) {
  shading = BuildShadingModel(context, scale, Depth::kDepth);
  // Everything per frame, so the pixel function does no per-frame work.
  SurfaceRenderState state =
      MakeSurfaceRenderState(context.in_data, scale, &context.params[kInputLayer]->u.ld, &surface,
                             shading.get(), context.high_quality);
  state.passes = passes;
  return Depth::Iterate(context, state, context.output);
}

template <typename Depth>
PF_Err Render(EffectContext& context) {
  if (!OutputFitsInput(context)) return PF_Err_BAD_CALLBACK_PARAM;
  const ScaleFactors scale = ComputeScaleFactors(*context.in_data);
  // Released in reverse: height image, drop layer, shading model.
  std::unique_ptr<ShadingModel> shading;
  ParamCheckout drop(context, kDropLayer);
  RenderHeights heights(context);
  PF_EffectWorld* surface = nullptr;
  if (const PF_Err err = MakeSurface<Depth>(context, scale, drop, heights, &surface);
      err != PF_Err_NONE || surface == nullptr) {
    return err;
  }
  return Shade<Depth>(context, scale, *surface, nullptr, shading);
}

template <typename Depth>
PF_Err ComputeSurface(EffectContext& context, HeightStore& store, PF_EffectWorld** surface) {
  *surface = nullptr;
  if (!OutputFitsInput(context)) return PF_Err_BAD_CALLBACK_PARAM;
  ParamCheckout drop(context, kDropLayer);
  return MakeSurface<Depth>(context, ComputeScaleFactors(*context.in_data), drop, store, surface);
}

template <typename Depth>
PF_Err ShadeSurface(EffectContext& context, const PF_EffectWorld& surface,
                    const PassTargets* passes) {
  if (!OutputFitsInput(context)) return PF_Err_BAD_CALLBACK_PARAM;
  std::unique_ptr<ShadingModel> shading;
  return Shade<Depth>(context, ComputeScaleFactors(*context.in_data), surface, passes, shading);
}

// Calls run<Depth>() for the depth of the output image.
template <typename Run>
PF_Err ForOutputDepth(const EffectContext& context, Run run) {
  if ((context.output->world_flags & PF_WorldFlag_FLOAT) != 0) {
    return run.template operator()<RenderFloat>();
  }
  if ((context.output->world_flags & PF_WorldFlag_DEEP) != 0) {
    return run.template operator()<Render16>();
  }
  return run.template operator()<Render8>();
}

}  // namespace

PF_Err RenderFrame(EffectContext& context) {
  return ForOutputDepth(context, [&]<typename Depth>() { return Render<Depth>(context); });
}

PF_Err RenderFrame16(EffectContext& context) {
  return Render<Render16>(context);
}
PF_Err RenderFrame8(EffectContext& context) {
  return Render<Render8>(context);
}
PF_Err RenderFrameFloat(EffectContext& context) {
  return Render<RenderFloat>(context);
}

PF_Err ComputeFrameSurface(EffectContext& context, HeightStore& store, PF_EffectWorld** surface) {
  return ForOutputDepth(
      context, [&]<typename Depth>() { return ComputeSurface<Depth>(context, store, surface); });
}

PF_Err ShadeFrameSurface(EffectContext& context, const PF_EffectWorld& surface,
                         const PassTargets* passes) {
  return ForOutputDepth(
      context, [&]<typename Depth>() { return ShadeSurface<Depth>(context, surface, passes); });
}

}  // namespace vox
