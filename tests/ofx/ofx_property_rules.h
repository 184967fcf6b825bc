// The properties the standard gives each kind of object and each action's
// arguments, with their types, dimensions and who may write them.
#pragma once

#include <string>
#include <vector>

#include "ofx_property_set.h"

namespace vox::ofxtest {

using PropRules = std::vector<PropRule>;

PropRules HostProps();
PropRules EffectDescriptorProps();
PropRules EffectInstanceProps();
PropRules ClipDescriptorProps();
// The descriptor's properties read-only, and what the host says of the clip.
PropRules ClipInstanceProps();
PropRules ImageProps();

// The properties of a parameter of this type; empty for a type the standard
// does not know.
PropRules ParamDescriptorProps(const std::string& type);
// The same properties as an instance has them: most become read-only.
PropRules ParamInstanceProps(const std::string& type);

// In-arguments, all read-only.
PropRules DescribeInContextArgs();
PropRules InstanceChangedArgs();
// Of the actions that begin and end a run of instance changes.
PropRules InstanceChangesArgs();
PropRules RegionOfDefinitionArgs();
PropRules RegionsOfInterestArgs();
PropRules IsIdentityArgs();
PropRules SequenceRenderArgs();
PropRules RenderArgs();

// Out-arguments the plug-in fills.
PropRules RegionOfDefinitionResult();
PropRules RegionOfInterestResult(const std::string& clip);
PropRules IsIdentityResult();
// Per clip; depth and components only where the plug-in may remap them.
PropRules ClipPreferencesOfClip(const std::string& clip, bool may_remap_depth,
                                bool may_remap_components);
PropRules ClipPreferencesOfOutput();

}  // namespace vox::ofxtest
