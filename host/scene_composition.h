// A scene's lights as light layers of the software host's composition.
#pragma once

#include "host/composition.h"
#include "scene/scene.h"

namespace vox::host {

// Appends one light layer per scene light; lights without an aim look at
// default_target.
void AddToComposition(const scene::Scene& lights, Composition& composition,
                      scene::Vec3 default_target);

}  // namespace vox::host
