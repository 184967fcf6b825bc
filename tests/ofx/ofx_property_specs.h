// The properties the standard gives each kind of object and each action's
// arguments, with their types, dimensions and who may write them.
#pragma once

#include <string>
#include <vector>

#include "ofx_property_set.h"

namespace vox::ofxtest {

using PropSpecs = std::vector<PropSpec>;

PropSpecs HostProps();
PropSpecs EffectDescriptorProps();
PropSpecs EffectInstanceProps();
PropSpecs ClipDescriptorProps();
// The descriptor's properties read-only, and what the host says of the clip.
PropSpecs ClipInstanceProps();
PropSpecs ImageProps();

// The properties of a parameter of this type; empty for a type the standard
// does not know.
PropSpecs ParamDescriptorProps(const std::string& type);
// The same properties as an instance has them: most become read-only.
PropSpecs ParamInstanceProps(const std::string& type);

// In-arguments, all read-only.
PropSpecs DescribeInContextArgs();
PropSpecs InstanceChangedArgs();
// Of the actions that begin and end a run of instance changes.
PropSpecs InstanceChangesArgs();
PropSpecs RegionOfDefinitionArgs();
PropSpecs RegionsOfInterestArgs();
PropSpecs IsIdentityArgs();
PropSpecs SequenceRenderArgs();
PropSpecs RenderArgs();

// Out-arguments the plug-in fills.
PropSpecs RegionOfDefinitionResult();
PropSpecs RegionOfInterestResult(const std::string& clip);
PropSpecs IsIdentityResult();
// Per clip; depth and components only where the plug-in may remap them.
PropSpecs ClipPreferencesOfClip(const std::string& clip, bool may_remap_depth,
                                bool may_remap_components);
PropSpecs ClipPreferencesOfOutput();

}  // namespace vox::ofxtest
