// Scale factors from the host's downsampling and pixel aspect ratio.
#include "effect/scale_factors.h"

#include "effect/fixed_point.h"

namespace vox {

ScaleFactors ComputeScaleFactors(const PF_InData& in_data) {
  const PF_RationalScale& dsx = in_data.downsample_x;
  const PF_RationalScale& dsy = in_data.downsample_y;
  const PF_RationalScale& par = in_data.pixel_aspect_ratio;
  // The inner quotient comes first so the rounding matches across hosts.
  const double inverse_par = static_cast<double>(par.den) / static_cast<double>(par.num);
  ScaleFactors scale{};
  scale.to_buffer_x = static_cast<double>(dsx.num) * inverse_par / static_cast<double>(dsx.den);
  scale.to_layer_x = 1.0 / scale.to_buffer_x;
  scale.to_fixed_x = scale.to_buffer_x * kFixedOne;
  scale.to_buffer_y = static_cast<double>(dsy.num) / static_cast<double>(dsy.den);
  scale.to_layer_y = 1.0 / scale.to_buffer_y;
  scale.to_fixed_y = scale.to_buffer_y * kFixedOne;
  return scale;
}

}  // namespace vox
