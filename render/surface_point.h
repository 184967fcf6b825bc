// Where the liquid stands at one output pixel: its heights, its normal and the
// place in the input the refraction samples. The result and every pass of a
// frame take these from this one function, so that they describe the same
// surface to the last bit.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "effect/fixed_point.h"
#include "render/surface_pixel.h"
#include "shading/shading_model.h"

namespace vox {

struct SurfacePoint {
  enum class Kind {
    kNoSurface,  // the centre and both neighbours lie below zero
    kNoRoom,     // high quality: the sampled area does not fit the layer
    kSampled,    // normal, block and position below hold
  };
  Kind kind;
  double c, l, u;   // centre, left and upper heights
  Vec3 normal;      // unit; x to the right, y down the rows, z toward the viewer
  PF_SampPB pb;     // the sampler's block for this pixel
  PF_Fixed fx, fy;  // the sampled position, fixed buffer coordinates
};

namespace surface_point_detail {

// A sampler radius or area truncated to 16.16. Very narrow pixels stretch the
// horizontal radius, and with it the area, past the 32-bit range; such values
// are held at the largest one.
inline PF_Fixed TruncatedFixed(double value) {
  constexpr PF_Fixed kLargest = std::numeric_limits<PF_Fixed>::max();
  return value >= static_cast<double>(kLargest) ? kLargest : static_cast<PF_Fixed>(value);
}

// Four times the truncated fixed product of the radii.
inline PF_Fixed SampleArea(PF_Fixed x_radius, PF_Fixed y_radius) {
  return TruncatedFixed(
      4.0 * std::trunc(static_cast<double>(x_radius) * static_cast<double>(y_radius) / kFixedOne));
}

}  // namespace surface_point_detail

inline SurfacePoint LocateSurface(const SurfaceRenderState& state, A_long x, A_long y) {
  using surface_point_detail::SampleArea;
  using surface_point_detail::TruncatedFixed;
  SurfacePoint point{};
  // Heights; offsets are pointer-sized since y * rowbytes passes 2^31 on tall frames.
  const PF_EffectWorld& field = *state.height_world;
  const auto* row = static_cast<const float*>(static_cast<const void*>(
      static_cast<const std::byte*>(field.data) + static_cast<std::ptrdiff_t>(y) * field.rowbytes));
  const double c = static_cast<double>(row[x]);
  const double l = x == 0 ? c : static_cast<double>(row[x - 1]);
  const double u =
      y == 0 ? c : static_cast<double>(row[static_cast<std::ptrdiff_t>(x) - state.height_stride]);
  point.c = c;
  point.l = l;
  point.u = u;

  // No surface here nor at either neighbour.
  if (c < 0.0 && l < 0.0 && u < 0.0) {
    point.kind = SurfacePoint::Kind::kNoSurface;
    return point;
  }

  // Normal; its z is the centre height, so it tilts sideways towards the rim.
  const PF_InData& in_data = *state.in_data;
  const double nx = (l - c) * state.slope_gain_x;
  const double ny = (u - c) * state.slope_gain_y;
  const double k = 1.0 / (in_data.utils->ansi.sqrt(nx * nx + ny * ny + c * c) + 0.00001);
  point.normal = Vec3{nx * k, ny * k, c * k};

  // Displacement in layer units.
  const double dx = state.displace_scale * point.normal.x;
  const double dy = state.displace_scale * point.normal.y;

  // Sampling block and tile periods, in layer units.
  point.pb = state.samp_pb;
  double rx = 0.0;
  double ry = 0.0;
  double px = state.extent_x;
  double py = state.extent_y;
  if (state.high_quality != 0) {
    rx = std::min(std::fabs(dx) * 0.25, 64.0);
    ry = std::min(std::fabs(dy) * 0.25, 64.0);
    // Fixed buffer radius plus half a pixel.
    point.pb.x_radius = TruncatedFixed(rx * state.fixed_scale_x + 32768.0);
    point.pb.y_radius = TruncatedFixed(ry * state.fixed_scale_y + 32768.0);
    point.pb.area = SampleArea(point.pb.x_radius, point.pb.y_radius);
    px = state.extent_x - 2.0 * rx;
    py = state.extent_y - 2.0 * ry;
    if (px < 1.0 || py < 1.0) {
      // A single column or row has no period at all; it is read as in normal
      // quality instead of being left unwritten everywhere.
      if (field.width != 1 && field.height != 1) {
        point.kind = SurfacePoint::Kind::kNoRoom;
        return point;
      }
      point.pb = state.samp_pb;
      rx = ry = 0.0;
      px = state.extent_x;
      py = state.extent_y;
    }
  }

  // Mirrored tiling, then the position at fixed buffer coordinates.
  const double sx = MirrorPosition(x * state.layer_scale_x + dx, px, rx, state.extent_x);
  const double sy = MirrorPosition(y * state.layer_scale_y + dy, py, ry, state.extent_y);
  point.fx = static_cast<PF_Fixed>(sx * state.fixed_scale_x);
  point.fy = static_cast<PF_Fixed>(sy * state.fixed_scale_y);
  point.kind = SurfacePoint::Kind::kSampled;
  return point;
}

}  // namespace vox
