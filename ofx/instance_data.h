// What an instance keeps between actions, held in its instance data: the
// surfaces of the frames it has rendered, and the digests of the images its
// renders hold.
#pragma once

#include "ofx/held_digests.h"
#include "ofx/host_suites.h"
#include "ofx/surface_cache.h"

namespace vox::ofx {

struct InstanceData {
  SurfaceCache surfaces;
  HeldDigests digests;
};

// At instance creation; fails when the host keeps no instance data.
OfxStatus CreateInstanceData(const HostSuites& suites, OfxImageEffectHandle instance);
// At instance destruction: everything kept is given back.
void DestroyInstanceData(const HostSuites& suites, OfxImageEffectHandle instance);
// Null when the instance has none: its renders then share nothing.
InstanceData* InstanceDataOf(const HostSuites& suites, OfxImageEffectHandle instance);

}  // namespace vox::ofx
