// What an instance keeps between actions, held in its instance data: the
// surfaces of the frames it has rendered.
#pragma once

#include "ofx/host_suites.h"
#include "ofx/surface_cache.h"

namespace vox::ofx {

// At instance creation; fails when the host keeps no instance data.
OfxStatus CreateInstanceData(const HostSuites& suites, OfxImageEffectHandle instance);
// At instance destruction: everything kept is given back.
void DestroyInstanceData(const HostSuites& suites, OfxImageEffectHandle instance);
// Null when the instance has none: its renders then share nothing.
SurfaceCache* InstanceSurfaces(const HostSuites& suites, OfxImageEffectHandle instance);

}  // namespace vox::ofx
