// The effect's parameter array at one time, read from the instance's OpenFX
// parameters and put in the form the effect's own host gives it: 16.16 values,
// popups from 1, points in fixed buffer pixels from the top left.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "effect/param_index.h"
#include "ofx/host_suites.h"
#include "render/surface_passes.h"

namespace vox::ofx {

// Canonical coordinates to the effect's buffer pixels: x = (cx - x1) / par *
// scale_x, y = (y2 - cy) * scale_y, where (x1, y2) is the top-left corner of
// the source's region of definition.
struct PointMapping {
  OfxRectD source_rod{};
  double pixel_aspect = 1.0;
  double scale_x = 1.0;
  double scale_y = 1.0;
};

struct EffectParams {
  // The layers (input and drop) are left empty for the render to fill.
  std::array<PF_ParamDef, kParamCount> defs{};
  PF_PixelFloat light_color{1.0f, 1.0f, 1.0f, 1.0f};
  std::string comp_file;  // empty: none, and the effect's own light is used
  // The surface's pass the plug-in hands out instead of the result, or none.
  std::optional<SurfacePass> pass;
  std::string not_a_number;  // the parameter the host gave as not a number, if any
};

// Any parameter the host cannot answer fails the read with its status.
OfxStatus ReadParams(const HostSuites& suites, OfxImageEffectHandle instance, OfxTime time,
                     const PointMapping& mapping, EffectParams& params);

}  // namespace vox::ofx
