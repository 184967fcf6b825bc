// The lights of a composition file, in the form the plug-in's AEGP suites
// answer them. The file is read by the scene reader
// every host shares.
#pragma once

#include <string>
#include <vector>

#include "ofx/comp_lights.h"

namespace vox::ofx {

// Lights without an aim look at default_target (world units: x right, y down,
// z away from the viewer). Throws std::runtime_error with the parser's
// one-line reason ("FILE:LINE: what is wrong").
std::vector<CompLight> LoadSceneLights(const std::string& path, double target_x, double target_y);

}  // namespace vox::ofx
