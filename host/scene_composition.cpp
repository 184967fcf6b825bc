// Scene lights posed as every host poses them, then added as layers.
#include "host/scene_composition.h"

#include "scene/light_pose.h"

namespace vox::host {

void AddToComposition(const scene::Scene& lights, Composition& composition,
                      scene::Vec3 default_target) {
  for (const scene::SceneLight& light : lights.lights) {
    Layer layer = Layer::Light(light.type, scene::PoseLight(light, default_target), light.intensity,
                               light.color);
    layer.name = light.name.empty() ? "light" : light.name;
    layer.cone_angle = light.cone_angle;
    layer.cone_feather = light.cone_feather;
    layer.active = light.active;
    composition.Add(layer);
  }
}

}  // namespace vox::host
