// Composition-file lights, read and posed as every host reads and poses them.
#include "ofx/scene_lights.h"

#include "scene/composition_file.h"
#include "scene/light_pose.h"

namespace vox::ofx {

// Lights come out in the order the scene lists them, inactive ones included, so an index into the
// result matches one into the scene; a scene without lights gives an empty vector.
std::vector<CompLight> LoadSceneLights(const std::string& path, double target_x, double target_y) {
  const scene::Scene loaded = scene::LoadScene(path);
  // The target lies on the plane z = 0 and is handed to PoseLight for every light, aimed or not.
  const scene::Vec3 target{target_x, target_y, 0.0};
  std::vector<CompLight> lights;
  lights.reserve(loaded.lights.size());
  for (const scene::SceneLight& light : loaded.lights) {
    CompLight posed;
    posed.type = light.type;
    posed.active = light.active;
    posed.to_world = scene::PoseLight(light, target);
    posed.intensity = light.intensity;
    posed.color = light.color;
    posed.cone_angle = light.cone_angle;
    posed.cone_feather = light.cone_feather;
    lights.push_back(posed);
  }
  return lights;
}

}  // namespace vox::ofx
