// Registration of the effect's parameters with the host.
#pragma once

#include "host_api/effect_api.h"

namespace vox {

// Adds the 22 parameters of the table in order; stops at the first refusal
// and returns its status, leaving num_params as the host had it.
PF_Err HandleParamsSetup(PF_InData* in_data, PF_OutData* out_data);

}  // namespace vox
