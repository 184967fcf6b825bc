// The plug-in's description: what it is (describe) and, per context, its clips
// and parameters (describe in context).
#pragma once

#include "ofx/host_suites.h"

namespace vox::ofx {

OfxStatus Describe(const HostSuites& suites, OfxImageEffectHandle descriptor);
OfxStatus DescribeInContext(const HostSuites& suites, OfxImageEffectHandle descriptor,
                            OfxPropertySetHandle in_args);

}  // namespace vox::ofx
