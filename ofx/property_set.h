// One OpenFX property set through the host's property suite.
#pragma once

#include <initializer_list>
#include <string>

#include "ofx_api/ofx_property.h"

namespace vox::ofx {

class PropertySet {
 public:
  PropertySet(const OfxPropertySuiteV1& suite, OfxPropertySetHandle handle)
      : suite_(suite), handle_(handle) {}

  // Setters answer the host's status; a host that does not know a property
  // says so, and descriptions go on without it.
  OfxStatus SetString(const char* name, const char* value, int index = 0) const;
  OfxStatus SetStrings(const char* name, std::initializer_list<const char*> values) const;
  OfxStatus SetInt(const char* name, int value, int index = 0) const;
  OfxStatus SetDouble(const char* name, double value, int index = 0) const;
  OfxStatus SetDoubles(const char* name, std::initializer_list<double> values) const;
  OfxStatus SetPointer(const char* name, void* value, int index = 0) const;

  // Getters leave *out as it is when the host refuses.
  OfxStatus GetInt(const char* name, int* out, int index = 0) const;
  OfxStatus GetDouble(const char* name, double* out, int index = 0) const;
  OfxStatus GetDoubles(const char* name, double* out, int count) const;
  OfxStatus GetInts(const char* name, int* out, int count) const;
  OfxStatus GetPointer(const char* name, void** out, int index = 0) const;
  // Empty when the property is missing.
  std::string String(const char* name, int index = 0) const;

  OfxPropertySetHandle handle() const { return handle_; }

 private:
  const OfxPropertySuiteV1& suite_;
  OfxPropertySetHandle handle_;
};

}  // namespace vox::ofx
