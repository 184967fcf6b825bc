// "PF ColorParamSuite" 1: a colour parameter as four floats.
#pragma once

#include "host_api/suites.h"

namespace vox::host {

// Converts u.cd.value as c / 255 per channel, unless the host's faults say
// otherwise. A record that is not a colour parameter answers
// PF_Err_BAD_CALLBACK_PARAM.
const PF_ColorParamSuite1& ColorParamSuiteTable();

}  // namespace vox::host
