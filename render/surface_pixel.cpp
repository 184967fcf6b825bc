// The surface function, written once over the pixel depth.
#include "render/surface_pixel.h"

#include <algorithm>

#include "render/pixel_channels.h"
#include "render/surface_passes.h"
#include "render/surface_point.h"
#include "shading/shading_model.h"

namespace vox {
namespace {

// Computes each output pixel of the refracted, lit surface. The host calls one of the exported
// pixel functions, which picks a depth policy and whether passes are written, and all of them end
// in one template. That template locates the surface, samples the input where the refraction
// points, shades the sample and fades its alpha at the rim. Every call reads the same frame
// record, so the record must be complete before the iteration starts.
struct Surface16 : Channels16 {
  static PF_Err Sample(const SurfaceRenderState& state, PF_Fixed x, PF_Fixed y, const PF_SampPB& pb,
                       Pixel* out) {
    return state.in_data->utils->area_sample16(state.in_data->effect_ref, x, y, &pb, out);
  }
};

struct Surface8 : Channels8 {
  static PF_Err Sample(const SurfaceRenderState& state, PF_Fixed x, PF_Fixed y, const PF_SampPB& pb,
                       Pixel* out) {
    return state.in_data->utils->area_sample(state.in_data->effect_ref, x, y, &pb, out);
  }
};

// The float sampler comes from its own suite, so float_sampling must be set before a float frame
// is iterated.
struct SurfaceFloat : ChannelsFloat {
  static PF_Err Sample(const SurfaceRenderState& state, PF_Fixed x, PF_Fixed y, const PF_SampPB& pb,
                       Pixel* out) {
    return state.float_sampling->area_sample(state.in_data->effect_ref, x, y, &pb, out);
  }
};

// Both choices are template parameters, so a frame without passes pays for no test at each pixel.
template <typename Depth, bool kWithPasses>
PF_Err SurfacePixel(const SurfaceRenderState& state, A_long x, A_long y,
                    typename Depth::Pixel* out) {
  using Channel = decltype(out->alpha);
  const SurfacePoint point = LocateSurface(state, x, y);
  // Must stay ahead of the early returns below, so that pixels without a surface or without room
  // still get their pass values.
  if constexpr (kWithPasses) WritePasses(state, point, x, y);
  // Only alpha is cleared; the colour channels keep what the output held.
  if (point.kind == SurfacePoint::Kind::kNoSurface) {
    out->alpha = 0;
    return PF_Err_NONE;
  }
  if (point.kind == SurfacePoint::Kind::kNoRoom) return PF_Err_NONE;
  const PF_Err status = Depth::Sample(state, point.fx, point.fy, point.pb, out);

  // Shade the sampled colour at the undisplaced position.
  const auto unit = [](auto channel) { return static_cast<double>(channel) * Depth::kToUnit; };
  const Rgb base{unit(out->red), unit(out->green), unit(out->blue)};
  const Rgb lit =
      state.shading->Shade(base, point.normal, x * state.layer_scale_x, y * state.layer_scale_y);
  out->red = Depth::ToChannel(lit.red);
  out->green = Depth::ToChannel(lit.green);
  out->blue = Depth::ToChannel(lit.blue);

  // Rim: the share of the height range above zero.
  const double c = point.c;
  const double l = point.l;
  const double u = point.u;
  // Some height is at or above zero here, so hmax >= 0 > hmin and the factor stays within 0 to 1.
  // Heights 0.3, -0.1 and 0.1 give 0.3 / 0.4, about 0.75 of the sampled alpha.
  if (c < 0.0 || l < 0.0 || u < 0.0) {
    const double hmax = std::max({c, l, u});
    const double hmin = std::min({c, l, u});
    out->alpha =
        static_cast<Channel>(static_cast<double>(out->alpha) * hmax / (hmax - hmin + 0.00001));
  }
  return status;
}

}  // namespace

double MirrorPosition(double position, double period, double radius, double extent) {
  if (period <= 0.0) return 0.0;
  // Inside the first period the quotient below is under 1 (it rounds to at most
  // the largest double below 1), so its tile is 0 and there is nothing to fold.
  if (position >= 0.0 && position < period) return position + radius;
  // The cast truncates toward zero, so a negative position leaves a negative remainder, which the
  // branch below moves into the tile before.
  auto k = static_cast<A_long>(position / period);
  double r = position - k * period;
  if (r < 0.0) {
    r += period;
    k -= 1;
  }
  r += radius;
  // Odd tiles run backwards, which keeps the path continuous at tile borders. With period 100,
  // radius 0 and extent 100, position 130 gives k = 1, r = 30 and result 70; position -30 gives k
  // = -1, r = 70 and result 30.
  return (k & 1) != 0 ? extent - r : r;
}

SurfaceRenderState MakeSurfaceRenderState(PF_InData* in_data, const ScaleFactors& scale,
                                          PF_LayerDef* input, const PF_EffectWorld* height_world,
                                          const ShadingModel* shading, bool high_quality) {
  // The input's size in layer units.
  const double layer_w = input->width * scale.to_layer_x;
  const double layer_h = input->height * scale.to_layer_y;
  // Zeroing leaves float_sampling and passes null; the caller fills them in where the frame needs
  // them.
  SurfaceRenderState state{};
  state.shading = shading;
  // A 400 by 300 layer has a diagonal of 500, so a normal component of 1 shifts the sample by 50
  // layer units.
  state.displace_scale = 0.1 * in_data->utils->ansi.sqrt(layer_h * layer_h + layer_w * layer_w);
  state.high_quality = high_quality ? 1 : 0;
  state.height_world = height_world;
  // Bytes to four-byte floats; the upper neighbour is found by stepping back this many.
  state.height_stride = height_world->rowbytes >> 2;
  state.extent_x = layer_w - 1.0;
  state.extent_y = layer_h - 1.0;
  state.layer_scale_x = scale.to_layer_x;
  state.layer_scale_y = scale.to_layer_y;
  state.fixed_scale_x = scale.to_fixed_x;
  state.fixed_scale_y = scale.to_fixed_y;
  state.slope_gain_x = 4.0 * scale.to_buffer_x;
  state.slope_gain_y = 4.0 * scale.to_buffer_y;
  // The block keeps a pointer to the input, and the record holds pointers to the height world and
  // shading model too, so all must outlive the iteration.
  state.samp_pb = PF_SampPB{0, 0, 0, input};
  state.in_data = in_data;
  return state;
}

namespace {

template <typename Depth, bool kWithPasses>
PF_Err PixelOf(void* refcon, A_long x, A_long y, typename Depth::Pixel* out) {
  // The cast is unchecked: refcon has to point to a SurfaceRenderState.
  return SurfacePixel<Depth, kWithPasses>(*static_cast<const SurfaceRenderState*>(refcon), x, y,
                                          out);
}

}  // namespace

PF_Err SurfacePixel16(void* refcon, A_long x, A_long y, PF_Pixel16* /*in*/, PF_Pixel16* out) {
  return PixelOf<Surface16, false>(refcon, x, y, out);
}

PF_Err SurfacePixel8(void* refcon, A_long x, A_long y, PF_Pixel* /*in*/, PF_Pixel* out) {
  return PixelOf<Surface8, false>(refcon, x, y, out);
}

PF_Err SurfacePixelFloat(void* refcon, A_long x, A_long y, PF_PixelFloat* /*in*/,
                         PF_PixelFloat* out) {
  return PixelOf<SurfaceFloat, false>(refcon, x, y, out);
}

PF_Err SurfacePixelWithPasses16(void* refcon, A_long x, A_long y, PF_Pixel16* /*in*/,
                                PF_Pixel16* out) {
  return PixelOf<Surface16, true>(refcon, x, y, out);
}

PF_Err SurfacePixelWithPasses8(void* refcon, A_long x, A_long y, PF_Pixel* /*in*/, PF_Pixel* out) {
  return PixelOf<Surface8, true>(refcon, x, y, out);
}

PF_Err SurfacePixelWithPassesFloat(void* refcon, A_long x, A_long y, PF_PixelFloat* /*in*/,
                                   PF_PixelFloat* out) {
  return PixelOf<SurfaceFloat, true>(refcon, x, y, out);
}

}  // namespace vox
