// The instance data property holds what the instance keeps.
#include "ofx/instance_data.h"

#include <memory>

#include "ofx/property_set.h"

namespace vox::ofx {
namespace {

// Ties one InstanceData to an effect instance through a pointer property on the host's side.
// Creation stores the pointer, InstanceDataOf looks it up for later actions, and destruction frees
// it and clears the property.
OfxPropertySetHandle InstanceProperties(const HostSuites& suites, OfxImageEffectHandle instance) {
  OfxPropertySetHandle props = nullptr;
  if (suites.effect->getPropertySet(instance, &props) != kOfxStatOK) return nullptr;
  return props;
}

}  // namespace

OfxStatus CreateInstanceData(const HostSuites& suites, OfxImageEffectHandle instance) {
  OfxPropertySetHandle props = InstanceProperties(suites, instance);
  if (props == nullptr) return kOfxStatErrBadHandle;
  auto data = std::make_unique<InstanceData>();
  // The unique_ptr keeps ownership until the host has accepted the pointer, so a refusal frees the
  // data on return.
  if (const OfxStatus s =
          PropertySet(*suites.property, props).SetPointer(kOfxPropInstanceData, data.get());
      s != kOfxStatOK) {
    return s;
  }
  static_cast<void>(data.release());  // the instance data owns it now
  return kOfxStatOK;
}

void DestroyInstanceData(const HostSuites& suites, OfxImageEffectHandle instance) {
  // Deleting null does nothing, so an instance without data passes through. The property is
  // cleared afterwards so that a later lookup finds null instead of a dangling pointer.
  delete InstanceDataOf(suites, instance);
  if (OfxPropertySetHandle props = InstanceProperties(suites, instance); props != nullptr) {
    static_cast<void>(
        PropertySet(*suites.property, props).SetPointer(kOfxPropInstanceData, nullptr));
  }
}

InstanceData* InstanceDataOf(const HostSuites& suites, OfxImageEffectHandle instance) {
  OfxPropertySetHandle props = InstanceProperties(suites, instance);
  void* data = nullptr;
  if (props == nullptr ||
      PropertySet(*suites.property, props).GetPointer(kOfxPropInstanceData, &data) != kOfxStatOK) {
    return nullptr;
  }
  return static_cast<InstanceData*>(data);
}

}  // namespace vox::ofx
