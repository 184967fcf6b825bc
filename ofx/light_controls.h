// The light controls follow the light choices, as in the module's interface:
// the composition entry of Using is offered only while a composition file is
// set, and the controls the chosen light does not use are greyed out.
#pragma once

#include "ofx/host_suites.h"

namespace vox::ofx {

// Sets the choice's entries and the controls' enabled state from the current
// values. Hosts that keep them fixed after description answer with an error,
// which is passed on for the caller to ignore: the render uses the effect's
// own light without a file whatever the choice says.
OfxStatus ShowLightControls(const HostSuites& suites, OfxImageEffectHandle instance);

}  // namespace vox::ofx
