// The composition entry of the light choice is offered only while a
// composition file is set; without one the effect's own light is used.
#pragma once

#include "ofx/host_suites.h"

namespace vox::ofx {

// Sets the choice's entries from the file parameter's current value. Hosts
// that keep choices fixed after description answer with an error, which is
// passed on for the caller to ignore.
OfxStatus ShowLightChoices(const HostSuites& suites, OfxImageEffectHandle instance);

}  // namespace vox::ofx
