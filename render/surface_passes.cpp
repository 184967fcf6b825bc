// The pass pixel functions, written once over the pass and the target's depth.
#include "render/surface_passes.h"

#include <type_traits>

#include "effect/effect_context.h"
#include "effect/fixed_point.h"
#include "render/pixel_channels.h"
#include "render/surface_point.h"

namespace vox {
namespace {

// Normals in integer channels are kept in 0..1.
template <typename Depth>
double NormalChannel(double n) {
  if constexpr (std::is_same_v<Depth, ChannelsFloat>) {
    return n;
  } else {
    return 0.5 + 0.5 * n;
  }
}

// The input pixel's centre at fixed buffer coordinates, as fractions of the
// input with t up the picture.
struct St {
  double s, t;
};
St StAt(const PF_EffectWorld& input, double x, double y) {
  return {(x + 0.5) / input.width, 1.0 - (y + 0.5) / input.height};
}

template <SurfacePass kPass, typename Depth>
PF_Err PassPixel(void* refcon, A_long x, A_long y, typename Depth::Pixel* /*in*/,
                 typename Depth::Pixel* out) {
  const auto& state = *static_cast<const SurfaceRenderState*>(refcon);
  const SurfacePoint point = LocateSurface(state, x, y);
  double r = 0.0;
  double g = 0.0;
  double b = 0.0;
  if constexpr (kPass == SurfacePass::kNormals) {
    const bool surface = point.kind != SurfacePoint::Kind::kNoSurface;
    r = NormalChannel<Depth>(surface ? point.normal.x : 0.0);
    g = NormalChannel<Depth>(surface ? -point.normal.y : 0.0);
    b = NormalChannel<Depth>(surface ? point.normal.z : 0.0);
  } else if constexpr (kPass == SurfacePass::kStMap) {
    const PF_EffectWorld& input = *state.samp_pb.src;
    const St st = point.kind == SurfacePoint::Kind::kSampled
                      ? StAt(input, FromFixed(point.fx), FromFixed(point.fy))
                      : StAt(input, x, y);
    r = st.s;
    g = st.t;
  } else {
    r = g = b = point.c;
  }
  out->red = Depth::ToChannel(r);
  out->green = Depth::ToChannel(g);
  out->blue = Depth::ToChannel(b);
  out->alpha = Depth::ToChannel(1.0);
  return PF_Err_NONE;
}

template <SurfacePass kPass>
PF_Err IterateOne(EffectContext& context, const SurfaceRenderState& state,
                  PF_EffectWorld& target) {
  PF_InData* in_data = context.in_data;
  void* refcon = const_cast<SurfaceRenderState*>(&state);  // read only by the pixels
  if ((target.world_flags & PF_WorldFlag_FLOAT) != 0) {
    return context.suites.GetIterateFloatSuite1()->iterate(in_data, 0, target.height, nullptr,
                                                           nullptr, refcon,
                                                           PassPixel<kPass, ChannelsFloat>, &target);
  }
  if ((target.world_flags & PF_WorldFlag_DEEP) != 0) {
    return in_data->utils->iterate16(in_data, 0, target.height, nullptr, nullptr, refcon,
                                     PassPixel<kPass, Channels16>, &target);
  }
  return in_data->utils->iterate(in_data, 0, target.height, nullptr, nullptr, refcon,
                                 PassPixel<kPass, Channels8>, &target);
}

}  // namespace

PF_Err IteratePass(EffectContext& context, const SurfaceRenderState& state, SurfacePass pass,
                   PF_EffectWorld& target) {
  switch (pass) {
    case SurfacePass::kNormals:
      return IterateOne<SurfacePass::kNormals>(context, state, target);
    case SurfacePass::kStMap:
      return IterateOne<SurfacePass::kStMap>(context, state, target);
    case SurfacePass::kHeight:
      break;
  }
  return IterateOne<SurfacePass::kHeight>(context, state, target);
}

}  // namespace vox
