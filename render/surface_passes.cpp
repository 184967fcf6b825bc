// The pass pixel functions, written once over the pass and the target's depth.
#include "render/surface_passes.h"

#include <cstddef>
#include <type_traits>

#include "effect/effect_context.h"
#include "effect/fixed_point.h"
#include "render/pixel_channels.h"
#include "render/surface_point.h"

namespace vox {
namespace {

// Writes the extra images of a render, such as normals, source coordinates and height, one pixel
// at a time from a located surface point. WritePasses is the hub: it takes a point and sends it to
// separate host images, to one interleaved float buffer, or to both, as the targets in the render
// state ask. IteratePasses drives it over an extent through the host's iteration when only the
// passes are wanted. CheckPassTargets belongs before either, because the writing code takes one
// depth for every image.
constexpr SurfacePass kPasses[] = {SurfacePass::kNormals, SurfacePass::kStMap,
                                   SurfacePass::kHeight};

// Normals in integer channels are kept in 0..1.
template <typename Depth>
double NormalChannel(double n) {
  if constexpr (std::is_same_v<Depth, ChannelsFloat>) {
    return n;
  } else {
    // Maps -1, 0 and 1 to 0, 0.5 and 1, since integer channels cannot hold a negative; float
    // targets keep the sign.
    return 0.5 + 0.5 * n;
  }
}

// The input pixel's centre at fixed buffer coordinates, as fractions of the
// input with t up the picture.
struct St {
  double s, t;
};
St StAt(const PF_EffectWorld& input, double x, double y) {
  // The half moves from the pixel's corner to its centre: in a 100 x 100 input, pixel (0, 0) gives
  // s = 0.005 and t = 0.995.
  return {(x + 0.5) / input.width, 1.0 - (y + 0.5) / input.height};
}

struct Rgb3 {
  double r, g, b;
};

// Each pass's red, green and blue at one pixel, for targets of that depth.
template <typename Depth>
Rgb3 NormalsValue(const SurfacePoint& point) {
  // Without a surface the normal is the zero vector, which is 0 in float targets but 0.5 in
  // integer ones.
  const bool surface = point.kind != SurfacePoint::Kind::kNoSurface;
  return {NormalChannel<Depth>(surface ? point.normal.x : 0.0),
          NormalChannel<Depth>(surface ? -point.normal.y : 0.0),
          NormalChannel<Depth>(surface ? point.normal.z : 0.0)};
}

Rgb3 StMapValue(const SurfaceRenderState& state, const SurfacePoint& point, A_long x, A_long y) {
  const PF_EffectWorld& input = *state.samp_pb.src;
  // Only a sampled point supplies its own source position; every other kind falls back to the
  // output pixel's own, so the map is the identity there.
  const St st = point.kind == SurfacePoint::Kind::kSampled
                    ? StAt(input, FromFixed(point.fx), FromFixed(point.fy))
                    : StAt(input, x, y);
  return {st.s, st.t, 0.0};
}

Rgb3 HeightValue(const SurfacePoint& point) {
  return {point.c, point.c, point.c};
}

template <typename Depth>
Rgb3 PassValue(SurfacePass pass, const SurfaceRenderState& state, const SurfacePoint& point,
               A_long x, A_long y) {
  switch (pass) {
    case SurfacePass::kNormals:
      return NormalsValue<Depth>(point);
    case SurfacePass::kStMap:
      return StMapValue(state, point, x, y);
    case SurfacePass::kHeight:
      return HeightValue(point);
  }
  return {};
}

template <typename Pixel>
Pixel* PixelAt(const PF_EffectWorld& world, A_long x, A_long y) {
  // Rows are stepped in bytes because rowbytes may include padding; y is widened first so that the
  // product cannot overflow 32 bits.
  return static_cast<Pixel*>(static_cast<void*>(static_cast<std::byte*>(world.data) +
                                                static_cast<std::ptrdiff_t>(y) * world.rowbytes)) +
         x;
}

template <typename Depth>
void WriteWorlds(const SurfaceRenderState& state, const SurfacePoint& point, A_long x, A_long y) {
  for (const SurfacePass pass : kPasses) {
    // The enumerator's value is the slot in worlds, so the two orders must stay in step.
    PF_EffectWorld* target = state.passes->worlds[static_cast<int>(pass)];
    if (target == nullptr) continue;
    const Rgb3 value = PassValue<Depth>(pass, state, point, x, y);
    auto* out = PixelAt<typename Depth::Pixel>(*target, x, y);
    out->red = Depth::ToChannel(value.r);
    out->green = Depth::ToChannel(value.g);
    out->blue = Depth::ToChannel(value.b);
    // Opaque everywhere, even where there is no surface.
    out->alpha = Depth::ToChannel(1.0);
  }
}

// A pass's first `count` channels from pixel[offset] on.
void PutChannels(int offset, int count, const Rgb3& value, float* pixel) {
  // count may be at most 3, the length of this array.
  const double values[] = {value.r, value.g, value.b};
  for (int i = 0; i < count; ++i) pixel[offset + i] = ChannelsFloat::ToChannel(values[i]);
}

void WriteChannels(const SurfaceRenderState& state, const SurfacePoint& point, A_long x, A_long y) {
  const PassChannels& channels = state.passes->channels;
  // The height field has the output's size.
  const std::ptrdiff_t width = state.height_world->width;
  // Pixels lie interleaved with no row padding: with width 100 and 6 channels, pixel (2, 1) starts
  // at float (100 + 2) * 6 = 612.
  float* pixel = channels.data + (static_cast<std::ptrdiff_t>(y) * width + x) * channels.channels;
  // A negative offset means the pass is not wanted; otherwise the offset plus the pass's channel
  // count must fit within one pixel.
  if (channels.normals >= 0)
    PutChannels(channels.normals, 3, NormalsValue<ChannelsFloat>(point), pixel);
  if (channels.st_map >= 0) PutChannels(channels.st_map, 2, StMapValue(state, point, x, y), pixel);
  if (channels.height >= 0) PutChannels(channels.height, 1, HeightValue(point), pixel);
}

PF_WorldFlags DepthFlags(const PF_EffectWorld& world) {
  // Other world flags are masked out, so they cannot make two targets of equal depth differ.
  return world.world_flags & (PF_WorldFlag_FLOAT | PF_WorldFlag_DEEP);
}

const PF_EffectWorld* FirstWorld(const PassTargets& targets) {
  for (const PF_EffectWorld* world : targets.worlds) {
    if (world != nullptr) return world;
  }
  return nullptr;
}

// The surface located once for every pass asked for; the extent's pixel is left alone.
template <typename Pixel>
PF_Err PassesPixel(void* refcon, A_long x, A_long y, Pixel* /*in*/, Pixel* /*out*/) {
  // The host may call this from several threads at once, so the shared state is only read.
  const auto& state = *static_cast<const SurfaceRenderState*>(refcon);
  WritePasses(state, LocateSurface(state, x, y), x, y);
  return PF_Err_NONE;
}

}  // namespace

PF_Err CheckPassTargets(const PassTargets& targets, A_long width, A_long height) {
  // Null only when every slot is empty, and then the loop skips each one before first is
  // dereferenced.
  const PF_EffectWorld* first = FirstWorld(targets);
  for (const PF_EffectWorld* target : targets.worlds) {
    if (target == nullptr) continue;
    // One pixel function writes them all.
    if (DepthFlags(*target) != DepthFlags(*first) || target->width != width ||
        target->height != height) {
      return PF_Err_BAD_CALLBACK_PARAM;
    }
  }
  return PF_Err_NONE;
}

bool AnyPass(const PassTargets& targets) {
  return FirstWorld(targets) != nullptr || targets.channels.data != nullptr;
}

void WritePasses(const SurfaceRenderState& state, const SurfacePoint& point, A_long x, A_long y) {
  // The first image's depth picks the pixel type for all of them.
  if (const PF_EffectWorld* first = FirstWorld(*state.passes); first != nullptr) {
    if ((first->world_flags & PF_WorldFlag_FLOAT) != 0) {
      WriteWorlds<ChannelsFloat>(state, point, x, y);
    } else if ((first->world_flags & PF_WorldFlag_DEEP) != 0) {
      WriteWorlds<Channels16>(state, point, x, y);
    } else {
      WriteWorlds<Channels8>(state, point, x, y);
    }
  }
  if (state.passes->channels.data != nullptr) WriteChannels(state, point, x, y);
}

// extent sets only the size and the pixel type of the iteration; the targets' depth is chosen
// separately in WritePasses. state.passes must be set, as it is dereferenced for every pixel.
PF_Err IteratePasses(EffectContext& context, SurfaceRenderState& state, PF_EffectWorld& extent) {
  SurfaceRenderState* refcon = &state;
  PF_InData* in_data = context.in_data;
  if ((extent.world_flags & PF_WorldFlag_FLOAT) != 0) {
    return context.suites.GetIterateFloatSuite1()->iterate(
        in_data, 0, extent.height, nullptr, nullptr, refcon, PassesPixel<PF_PixelFloat>, &extent);
  }
  if ((extent.world_flags & PF_WorldFlag_DEEP) != 0) {
    return in_data->utils->iterate16(in_data, 0, extent.height, nullptr, nullptr, refcon,
                                     PassesPixel<PF_Pixel16>, &extent);
  }
  return in_data->utils->iterate(in_data, 0, extent.height, nullptr, nullptr, refcon,
                                 PassesPixel<PF_Pixel>, &extent);
}

}  // namespace vox
