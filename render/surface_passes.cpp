// The pass pixel functions, written once over the pass and the target's depth.
#include "render/surface_passes.h"

#include <cstddef>
#include <initializer_list>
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

// The frame's record and the passes' images, one pixel of each written per call.
struct PassRecord {
  const SurfaceRenderState* state;
  PF_EffectWorld* targets[3];  // in the order of SurfacePass; null: not asked for
};

template <typename Pixel>
Pixel* PixelAt(const PF_EffectWorld& world, A_long x, A_long y) {
  return static_cast<Pixel*>(static_cast<void*>(static_cast<std::byte*>(world.data) +
                                                static_cast<std::ptrdiff_t>(y) * world.rowbytes)) +
         x;
}

template <typename Depth>
void WritePass(SurfacePass pass, const SurfaceRenderState& state, const SurfacePoint& point,
               A_long x, A_long y, typename Depth::Pixel* out) {
  double r = 0.0;
  double g = 0.0;
  double b = 0.0;
  switch (pass) {
    case SurfacePass::kNormals: {
      const bool surface = point.kind != SurfacePoint::Kind::kNoSurface;
      r = NormalChannel<Depth>(surface ? point.normal.x : 0.0);
      g = NormalChannel<Depth>(surface ? -point.normal.y : 0.0);
      b = NormalChannel<Depth>(surface ? point.normal.z : 0.0);
      break;
    }
    case SurfacePass::kStMap: {
      const PF_EffectWorld& input = *state.samp_pb.src;
      const St st = point.kind == SurfacePoint::Kind::kSampled
                        ? StAt(input, FromFixed(point.fx), FromFixed(point.fy))
                        : StAt(input, x, y);
      r = st.s;
      g = st.t;
      break;
    }
    case SurfacePass::kHeight:
      r = g = b = point.c;
      break;
  }
  out->red = Depth::ToChannel(r);
  out->green = Depth::ToChannel(g);
  out->blue = Depth::ToChannel(b);
  out->alpha = Depth::ToChannel(1.0);
}

// The surface located once for every pass asked for.
template <typename Depth>
PF_Err PassesPixel(void* refcon, A_long x, A_long y, typename Depth::Pixel* /*in*/,
                   typename Depth::Pixel* /*out*/) {
  const auto& record = *static_cast<const PassRecord*>(refcon);
  const SurfacePoint point = LocateSurface(*record.state, x, y);
  for (const SurfacePass pass :
       {SurfacePass::kNormals, SurfacePass::kStMap, SurfacePass::kHeight}) {
    if (PF_EffectWorld* target = record.targets[static_cast<int>(pass)]; target != nullptr) {
      WritePass<Depth>(pass, *record.state, point, x, y,
                       PixelAt<typename Depth::Pixel>(*target, x, y));
    }
  }
  return PF_Err_NONE;
}

PF_WorldFlags DepthFlags(const PF_EffectWorld& world) {
  return world.world_flags & (PF_WorldFlag_FLOAT | PF_WorldFlag_DEEP);
}

}  // namespace

PF_Err IteratePasses(EffectContext& context, const SurfaceRenderState& state,
                     PF_EffectWorld* normals, PF_EffectWorld* st_map, PF_EffectWorld* height) {
  PassRecord record{&state, {normals, st_map, height}};
  PF_EffectWorld* first = nullptr;
  for (PF_EffectWorld* target : record.targets) {
    if (target == nullptr) continue;
    if (first == nullptr) first = target;
    // One pixel function writes them all.
    if (DepthFlags(*target) != DepthFlags(*first) || target->width != first->width ||
        target->height != first->height) {
      return PF_Err_BAD_CALLBACK_PARAM;
    }
  }
  if (first == nullptr) return PF_Err_NONE;
  PF_InData* in_data = context.in_data;
  if ((first->world_flags & PF_WorldFlag_FLOAT) != 0) {
    return context.suites.GetIterateFloatSuite1()->iterate(
        in_data, 0, first->height, nullptr, nullptr, &record, PassesPixel<ChannelsFloat>, first);
  }
  if ((first->world_flags & PF_WorldFlag_DEEP) != 0) {
    return in_data->utils->iterate16(in_data, 0, first->height, nullptr, nullptr, &record,
                                     PassesPixel<Channels16>, first);
  }
  return in_data->utils->iterate(in_data, 0, first->height, nullptr, nullptr, &record,
                                 PassesPixel<Channels8>, first);
}

}  // namespace vox
