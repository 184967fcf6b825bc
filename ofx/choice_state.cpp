// Light choices after the composition file.
#include "ofx/choice_state.h"

#include <string>
#include <vector>

#include "effect/param_table.h"
#include "ofx/param_names.h"
#include "ofx/plugin_identity.h"

namespace vox::ofx {

// Looks up the file parameter and the light choice, reads the current path, and writes the
// choice's labels back without the last one when the path is null or empty. The first host call
// that fails ends the function with its status, so the choice keeps its entries until the final
// property call.
OfxStatus ShowLightChoices(const HostSuites& suites, OfxImageEffectHandle instance) {
  OfxParamSetHandle set = nullptr;
  if (const OfxStatus s = suites.effect->getParamSet(instance, &set); s != kOfxStatOK) return s;
  OfxParamHandle file = nullptr;
  OfxParamHandle choice = nullptr;
  OfxPropertySetHandle choice_props = nullptr;
  const ParamSpec* entry = nullptr;
  for (const ParamSpec& e : kParamTable) {
    if (e.index == kUsing) entry = &e;
  }
  // Relies on kParamTable holding a row for kUsing, without which entry would still be null.
  const std::string name = OfxParamName(*entry);
  if (const OfxStatus s = suites.param->paramGetHandle(set, kCompFileParam, &file, nullptr);
      s != kOfxStatOK) {
    return s;
  }
  if (const OfxStatus s = suites.param->paramGetHandle(set, name.c_str(), &choice, &choice_props);
      s != kOfxStatOK) {
    return s;
  }
  char* path = nullptr;
  if (const OfxStatus s = suites.param->paramGetValue(file, &path); s != kOfxStatOK) return s;
  const bool has_file = path != nullptr && path[0] != '\0';
  const std::vector<std::string> labels = ChoiceLabels(*entry);
  std::vector<const char*> shown;
  // These pointers borrow from labels, which must stay unchanged until the property call returns.
  for (const std::string& label : labels) shown.push_back(label.c_str());
  // The composition's entry is the last one.
  if (!has_file) shown.resize(static_cast<std::size_t>(kUsingCompLights - 1));
  return suites.property->propSetStringN(choice_props, kOfxParamPropChoiceOption,
                                         static_cast<int>(shown.size()), shown.data());
}

}  // namespace vox::ofx
