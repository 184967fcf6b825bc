// Global setup: the version and capability flags the effect reports once.
#pragma once

#include "host_api/effect_api.h"

namespace vox {

// ORs the flag words into what the host put there, so running it twice is
// harmless; allocates nothing.
PF_Err HandleGlobalSetup(PF_OutData* out_data);

}  // namespace vox
