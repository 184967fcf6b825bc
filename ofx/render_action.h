// The actions of an instance that concern pixels: render, and the regions and
// clip preferences a host asks for before it renders.
#pragma once

#include "ofx/host_suites.h"

namespace vox::ofx {

OfxStatus Render(const HostSuites& suites, OfxImageEffectHandle instance,
                 OfxPropertySetHandle in_args);
// Both clips are wanted whole: the refraction can reach anywhere.
OfxStatus GetRegionsOfInterest(const HostSuites& suites, OfxImageEffectHandle instance,
                               OfxPropertySetHandle in_args, OfxPropertySetHandle out_args);
// The output covers the source.
OfxStatus GetRegionOfDefinition(const HostSuites& suites, OfxImageEffectHandle instance,
                                OfxPropertySetHandle in_args, OfxPropertySetHandle out_args);
OfxStatus GetClipPreferences(const HostSuites& suites, OfxImageEffectHandle instance,
                             OfxPropertySetHandle out_args);

}  // namespace vox::ofx
