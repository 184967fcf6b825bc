// Property access, one call of the suite per value.
#include "ofx/property_set.h"

#include <vector>

namespace vox::ofx {

// Forwards each access to the host's property suite with the stored handle, reordering the
// arguments to put the index or count before the value. The host's status goes back unchanged,
// except from String, which turns a failure into an empty string.
OfxStatus PropertySet::SetString(const char* name, const char* value, int index) const {
  return suite_.propSetString(handle_, name, index, value);
}

OfxStatus PropertySet::SetStrings(const char* name,
                                  std::initializer_list<const char*> values) const {
  // The suite takes a pointer to non-const storage, so the values are copied into a vector that
  // lives through the call.
  const std::vector<const char*> list(values);
  return suite_.propSetStringN(handle_, name, static_cast<int>(list.size()), list.data());
}

OfxStatus PropertySet::SetInt(const char* name, int value, int index) const {
  return suite_.propSetInt(handle_, name, index, value);
}

OfxStatus PropertySet::SetDouble(const char* name, double value, int index) const {
  return suite_.propSetDouble(handle_, name, index, value);
}

OfxStatus PropertySet::SetDoubles(const char* name, std::initializer_list<double> values) const {
  const std::vector<double> list(values);
  return suite_.propSetDoubleN(handle_, name, static_cast<int>(list.size()), list.data());
}

OfxStatus PropertySet::SetPointer(const char* name, void* value, int index) const {
  return suite_.propSetPointer(handle_, name, index, value);
}

OfxStatus PropertySet::GetInt(const char* name, int* out, int index) const {
  return suite_.propGetInt(handle_, name, index, out);
}

OfxStatus PropertySet::GetDouble(const char* name, double* out, int index) const {
  return suite_.propGetDouble(handle_, name, index, out);
}

OfxStatus PropertySet::GetDoubles(const char* name, double* out, int count) const {
  // The caller's array must have room for count values.
  return suite_.propGetDoubleN(handle_, name, count, out);
}

// Four ints fill an OfxRectI this way, starting at its x1.
OfxStatus PropertySet::GetInts(const char* name, int* out, int count) const {
  return suite_.propGetIntN(handle_, name, count, out);
}

OfxStatus PropertySet::GetPointer(const char* name, void** out, int index) const {
  return suite_.propGetPointer(handle_, name, index, out);
}

std::string PropertySet::String(const char* name, int index) const {
  char* value = nullptr;
  // A null value is caught here as well, since a std::string must not be built from a null
  // pointer.
  if (suite_.propGetString(handle_, name, index, &value) != kOfxStatOK || value == nullptr) {
    return {};
  }
  // The return copies the host's characters, so the result does not depend on how long the host
  // keeps them.
  return value;
}

}  // namespace vox::ofx
