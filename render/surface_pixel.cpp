// The surface function, written once over the pixel depth.
#include "render/surface_pixel.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "shading/shading_model.h"

namespace vox {
namespace {

// Integer channels: clamped to 0..full and truncated; NaN goes to 0 with the
// non-positive values.
template <typename Channel, int kFull>
struct IntegerChannels {
  static constexpr double kToUnit = 1.0 / kFull;
  static Channel ToChannel(double value) {
    const double v = value * kFull;
    if (!(v > 0.0)) return Channel{0};
    if (v >= kFull) return static_cast<Channel>(kFull);
    return static_cast<Channel>(v);
  }
};

struct Surface16 : IntegerChannels<A_u_short, 32768> {
  using Pixel = PF_Pixel16;
  static PF_Err Sample(const SurfaceRenderState& state, PF_Fixed x, PF_Fixed y, const PF_SampPB& pb,
                       Pixel* out) {
    return state.in_data->utils->area_sample16(state.in_data->effect_ref, x, y, &pb, out);
  }
};

struct Surface8 : IntegerChannels<A_u_char, 255> {
  using Pixel = PF_Pixel;
  static PF_Err Sample(const SurfaceRenderState& state, PF_Fixed x, PF_Fixed y, const PF_SampPB& pb,
                       Pixel* out) {
    return state.in_data->utils->area_sample(state.in_data->effect_ref, x, y, &pb, out);
  }
};

// Float channels are kept whole: rounded once from double, never clamped.
struct SurfaceFloat {
  using Pixel = PF_PixelFloat;
  static constexpr double kToUnit = 1.0;
  static float ToChannel(double value) { return static_cast<float>(value); }
  static PF_Err Sample(const SurfaceRenderState& state, PF_Fixed x, PF_Fixed y, const PF_SampPB& pb,
                       Pixel* out) {
    return state.float_sampling->area_sample(state.in_data->effect_ref, x, y, &pb, out);
  }
};

// A sampler radius or area truncated to 16.16. Very narrow pixels stretch the
// horizontal radius, and with it the area, past the 32-bit range; such values
// are held at the largest one.
PF_Fixed TruncatedFixed(double value) {
  constexpr PF_Fixed kLargest = std::numeric_limits<PF_Fixed>::max();
  return value >= static_cast<double>(kLargest) ? kLargest : static_cast<PF_Fixed>(value);
}

// Four times the truncated fixed product of the radii.
PF_Fixed SampleArea(PF_Fixed x_radius, PF_Fixed y_radius) {
  return TruncatedFixed(
      4.0 * std::trunc(static_cast<double>(x_radius) * static_cast<double>(y_radius) / 65536.0));
}

template <typename Depth>
PF_Err SurfacePixel(const SurfaceRenderState& state, A_long x, A_long y,
                    typename Depth::Pixel* out) {
  using Channel = decltype(out->alpha);
  // Heights; offsets are pointer-sized since y * rowbytes passes 2^31 on tall frames.
  const PF_EffectWorld& field = *state.height_world;
  const auto* row = static_cast<const float*>(static_cast<const void*>(
      static_cast<const std::byte*>(field.data) + static_cast<std::ptrdiff_t>(y) * field.rowbytes));
  const double c = static_cast<double>(row[x]);
  const double l = x == 0 ? c : static_cast<double>(row[x - 1]);
  const double u =
      y == 0 ? c : static_cast<double>(row[static_cast<std::ptrdiff_t>(x) - state.height_stride]);

  // No surface here nor at either neighbour.
  if (c < 0.0 && l < 0.0 && u < 0.0) {
    out->alpha = 0;
    return PF_Err_NONE;
  }

  // Normal; its z is the centre height, so it tilts sideways towards the rim.
  const PF_InData& in_data = *state.in_data;
  const double nx = (l - c) * state.slope_gain_x;
  const double ny = (u - c) * state.slope_gain_y;
  const double k = 1.0 / (in_data.utils->ansi.sqrt(nx * nx + ny * ny + c * c) + 0.00001);
  const Vec3 normal{nx * k, ny * k, c * k};

  // Displacement in layer units.
  const double dx = state.displace_scale * normal.x;
  const double dy = state.displace_scale * normal.y;

  // Sampling block and tile periods, in layer units.
  PF_SampPB pb = state.samp_pb;
  double rx = 0.0;
  double ry = 0.0;
  double px = state.extent_x;
  double py = state.extent_y;
  if (state.high_quality != 0) {
    rx = std::min(std::fabs(dx) * 0.25, 64.0);
    ry = std::min(std::fabs(dy) * 0.25, 64.0);
    // Fixed buffer radius plus half a pixel.
    pb.x_radius = TruncatedFixed(rx * state.fixed_scale_x + 32768.0);
    pb.y_radius = TruncatedFixed(ry * state.fixed_scale_y + 32768.0);
    pb.area = SampleArea(pb.x_radius, pb.y_radius);
    px = state.extent_x - 2.0 * rx;
    py = state.extent_y - 2.0 * ry;
    if (px < 1.0 || py < 1.0) {
      // A single column or row has no period at all; it is read as in normal
      // quality instead of being left unwritten everywhere.
      if (field.width != 1 && field.height != 1) return PF_Err_NONE;
      pb = state.samp_pb;
      rx = ry = 0.0;
      px = state.extent_x;
      py = state.extent_y;
    }
  }

  // Mirrored tiling, then the sample at fixed buffer coordinates.
  const double sx = MirrorPosition(x * state.layer_scale_x + dx, px, rx, state.extent_x);
  const double sy = MirrorPosition(y * state.layer_scale_y + dy, py, ry, state.extent_y);
  const auto fx = static_cast<PF_Fixed>(sx * state.fixed_scale_x);
  const auto fy = static_cast<PF_Fixed>(sy * state.fixed_scale_y);
  const PF_Err status = Depth::Sample(state, fx, fy, pb, out);

  // Shade the sampled colour at the undisplaced position.
  const auto unit = [](auto channel) { return static_cast<double>(channel) * Depth::kToUnit; };
  const Rgb base{unit(out->red), unit(out->green), unit(out->blue)};
  const Rgb lit =
      state.shading->Shade(base, normal, x * state.layer_scale_x, y * state.layer_scale_y);
  out->red = Depth::ToChannel(lit.red);
  out->green = Depth::ToChannel(lit.green);
  out->blue = Depth::ToChannel(lit.blue);

  // Rim: the share of the height range above zero.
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
  auto k = static_cast<A_long>(position / period);
  double r = position - k * period;
  if (r < 0.0) {
    r += period;
    k -= 1;
  }
  r += radius;
  return (k & 1) != 0 ? extent - r : r;
}

SurfaceRenderState MakeSurfaceRenderState(PF_InData* in_data, const ScaleFactors& scale,
                                          PF_LayerDef* input, const PF_EffectWorld* height_world,
                                          const ShadingModel* shading, bool high_quality) {
  // The input's size in layer units.
  const double layer_w = input->width * scale.to_layer_x;
  const double layer_h = input->height * scale.to_layer_y;
  SurfaceRenderState state{};
  state.shading = shading;
  state.displace_scale = 0.1 * in_data->utils->ansi.sqrt(layer_h * layer_h + layer_w * layer_w);
  state.high_quality = high_quality ? 1 : 0;
  state.height_world = height_world;
  state.height_stride = height_world->rowbytes >> 2;
  state.extent_x = layer_w - 1.0;
  state.extent_y = layer_h - 1.0;
  state.layer_scale_x = scale.to_layer_x;
  state.layer_scale_y = scale.to_layer_y;
  state.fixed_scale_x = scale.to_fixed_x;
  state.fixed_scale_y = scale.to_fixed_y;
  state.slope_gain_x = 4.0 * scale.to_buffer_x;
  state.slope_gain_y = 4.0 * scale.to_buffer_y;
  state.samp_pb = PF_SampPB{0, 0, 0, input};
  state.in_data = in_data;
  return state;
}

PF_Err SurfacePixel16(void* refcon, A_long x, A_long y, PF_Pixel16* /*in*/, PF_Pixel16* out) {
  return SurfacePixel<Surface16>(*static_cast<const SurfaceRenderState*>(refcon), x, y, out);
}

PF_Err SurfacePixel8(void* refcon, A_long x, A_long y, PF_Pixel* /*in*/, PF_Pixel* out) {
  return SurfacePixel<Surface8>(*static_cast<const SurfaceRenderState*>(refcon), x, y, out);
}

PF_Err SurfacePixelFloat(void* refcon, A_long x, A_long y, PF_PixelFloat* /*in*/,
                         PF_PixelFloat* out) {
  return SurfacePixel<SurfaceFloat>(*static_cast<const SurfaceRenderState*>(refcon), x, y, out);
}

}  // namespace vox
