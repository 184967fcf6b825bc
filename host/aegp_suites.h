// The four AEGP suites, answered from the host's composition.
#pragma once

#include "host_api/suites.h"

namespace vox::host {

// Streams: INTENSITY (percent) and CONE_ANGLE (degrees), CONE_FEATHER
// (percent) as one-dimensional values, COLOR as a colour; any other stream
// answers PF_Err_BAD_CALLBACK_PARAM. Every call is recorded and may be made to
// fail through the host's faults. Handles from no composition answer
// PF_Err_BAD_CALLBACK_PARAM.
const AEGP_PFInterfaceSuite1& PFInterfaceSuiteTable();
const AEGP_LayerSuite5& LayerSuiteTable();
const AEGP_LightSuite1& LightSuiteTable();
const AEGP_StreamSuite4& StreamSuiteTable();

}  // namespace vox::host
