// A scene's lights as composition files describe them, in the composition's
// world: x right, y down, z away from the viewer, in layer units.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host_api/suites.h"

namespace vox::scene {

struct Vec3 {
  double x = 0, y = 0, z = 0;
};

struct SceneLight {
  std::string name;
  AEGP_LightType type = AEGP_LightType_POINT;
  Vec3 position;
  std::optional<Vec3> point_of_interest;
  std::optional<Vec3> orientation;  // degrees about world x, y, z
  AEGP_ColorVal color{1.0, 1.0, 1.0, 1.0};
  double intensity = 100.0;
  double cone_angle = 90.0;
  double cone_feather = 50.0;
  bool active = true;
};

struct Scene {
  std::vector<SceneLight> lights;
};

}  // namespace vox::scene
