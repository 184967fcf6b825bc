// Property sets as strict as the standard: each object carries the properties
// the standard gives it and no others, each with its type, its dimension and
// whether the plug-in may write it. The property suite answers the standard's
// statuses: unknown names kOfxStatErrUnknown, a wrong type or a write to a
// read-only property kOfxStatErrValue, an index beyond the dimension
// kOfxStatErrBadIndex.
#pragma once

#include <map>
#include <string>
#include <variant>
#include <vector>

#include "ofx_api/ofx_property.h"

namespace vox::ofxtest {

enum class PropType { kInt, kDouble, kString, kPointer };
using PropValue = std::variant<int, double, std::string, void*>;

// One property as the standard defines it on one kind of object.
struct PropRule {
  std::string name;
  PropType type;
  int dimension;  // 0: any number of values
  bool plugin_writes;
  std::vector<PropValue> dephault;  // empty: zero in every dimension
};

const OfxPropertySuiteV1& PropertySuite();

}  // namespace vox::ofxtest

struct OfxPropertySetStruct {
  struct Property {
    vox::ofxtest::PropType type;
    int dimension;
    bool plugin_writes;
    std::vector<vox::ofxtest::PropValue> dephault;
    std::vector<vox::ofxtest::PropValue> values;
  };

  OfxPropertySetStruct() = default;
  explicit OfxPropertySetStruct(const std::vector<vox::ofxtest::PropRule>& rules) { Add(rules); }

  // The host's side, unchecked but for names: a name the set does not have
  // is the host's own mistake and throws std::logic_error.
  void Add(const std::vector<vox::ofxtest::PropRule>& rules);
  void Set(const std::string& name, std::vector<vox::ofxtest::PropValue> values);
  // Values the plug-in may or may not change: copied from another set that
  // has the same property.
  void CopyFrom(const OfxPropertySetStruct& other, const std::string& name);
  const std::vector<vox::ofxtest::PropValue>& Values(const std::string& name) const;
  bool Has(const std::string& name) const { return properties.count(name) != 0; }
  std::string String(const std::string& name, int index = 0) const;
  std::vector<std::string> Strings(const std::string& name) const;
  int Int(const std::string& name, int index = 0) const;
  double Double(const std::string& name, int index = 0) const;

  std::map<std::string, Property> properties;
};
