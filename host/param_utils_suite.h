// "PF Param Utils Suite" 2: PF_UpdateParamUI, recorded call by call.
#pragma once

#include "host_api/suites.h"

namespace vox::host {

// Records the index and a copy of the descriptor; the host's parameter array
// is not changed. An index outside the array answers PF_Err_INVALID_INDEX.
const PF_ParamUtilsSuite2& ParamUtilsSuiteTable();

}  // namespace vox::host
