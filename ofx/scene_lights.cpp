// Composition-file lights through the renderer's parser, posed as the
// renderer poses them.
#include "ofx/scene_lights.h"

#include "host/composition.h"
#include "tools/comp_file.h"

namespace vox::ofx {

std::vector<CompLight> LoadSceneLights(const std::string& path, double target_x, double target_y) {
  const cli::Scene scene = cli::LoadScene(path);
  const host::Vec3 target{target_x, target_y, 0.0};
  std::vector<CompLight> lights;
  lights.reserve(scene.lights.size());
  for (const cli::SceneLight& light : scene.lights) {
    CompLight posed;
    posed.type = light.type;
    posed.active = light.active;
    posed.to_world =
        light.orientation
            ? host::OrientedMatrix(light.position, light.orientation->x, light.orientation->y,
                                   light.orientation->z)
            : host::LookAtMatrix(light.position, light.point_of_interest.value_or(target));
    posed.intensity = light.intensity;
    posed.color = light.color;
    posed.cone_angle = light.cone_angle;
    posed.cone_feather = light.cone_feather;
    lights.push_back(posed);
  }
  return lights;
}

}  // namespace vox::ofx
