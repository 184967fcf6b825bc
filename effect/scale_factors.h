// Factors between the host's buffer pixels, full-resolution square layer units
// and 16.16 fixed buffer coordinates, computed once per render.
#pragma once

#include "host_api/effect_api.h"

namespace vox {

struct ScaleFactors {
  double to_layer_x;   // buffer pixels -> layer units: par / dsx
  double to_layer_y;   // 1 / dsy
  double to_buffer_x;  // layer units -> buffer pixels: dsx / par
  double to_buffer_y;  // dsy
  double to_fixed_x;   // layer units -> fixed buffer coordinates: 65536 * dsx / par
  double to_fixed_y;   // 65536 * dsy
};

ScaleFactors ComputeScaleFactors(const PF_InData& in_data);

}  // namespace vox
