// The plug-in's own "Output" choice: the result, or one of the surface's
// passes for a compositor to reuse. The effect's other hosts have no such
// parameter; the command line asks for passes with --pass.
#pragma once

#include <optional>

#include "render/surface_passes.h"

namespace vox::ofx {

struct OutputOption {
  const char* label;
  const char* hint;
};

// In the order of the choice, from 0.
inline constexpr OutputOption kOutputOptions[] = {
    {"Result", "the input refracted by the liquid and lit"},
    {"Normals",
     "the surface's unit normal in red, green and blue: x to the right, y up, z toward "
     "the viewer (0.5 + 0.5 n in integer depths)"},
    {"ST map",
     "where each pixel samples the input, as fractions of its width (red) and height "
     "(green) from the lower left corner, pixel centres at (i + 0.5) / size"},
    {"Height",
     "the smoothed height less the cut-away level, in the drop channel's units (1 is "
     "full intensity), negative where there is no surface"},
};

inline constexpr char kOutputHint[] =
    "Result, or a pass of the same surface for compositing: Normals for relighting, ST map to "
    "refract another layer the same way, Height for depth";

// The pass of a choice, none for the result (or a choice out of range).
inline std::optional<SurfacePass> OutputPass(int choice) {
  switch (choice) {
    case 1:
      return SurfacePass::kNormals;
    case 2:
      return SurfacePass::kStMap;
    case 3:
      return SurfacePass::kHeight;
    default:
      return std::nullopt;
  }
}

}  // namespace vox::ofx
