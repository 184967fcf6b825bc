// Light choices and controls after the composition file and the light type.
#include "ofx/light_controls.h"

#include <string>
#include <vector>

#include "effect/light_controls.h"
#include "effect/param_table.h"
#include "ofx/param_names.h"
#include "ofx/plugin_identity.h"

namespace vox::ofx {
namespace {

// Brings the host's light parameters in line with their current values. ShowLightControls reads
// the file, the Using choice and the light type, then rewrites the choice's options and switches
// each control on or off. Entry and Params lead from a table index to the host's parameter handle.
const ParamSpec& Entry(ParamIndex index) {
  for (const ParamSpec& e : kParamTable) {
    if (e.index == index) return e;
  }
  // An index the table does not hold gets the first entry, so the reference returned still refers
  // to a real one.
  return kParamTable.front();
}

class Params {
 public:
  Params(const HostSuites& suites, OfxParamSetHandle set) : suites_(suites), set_(set) {}

  OfxStatus Get(const char* name, OfxParamHandle* param, OfxPropertySetHandle* props) const {
    return suites_.param->paramGetHandle(set_, name, param, props);
  }
  OfxStatus Get(ParamIndex index, OfxParamHandle* param, OfxPropertySetHandle* props) const {
    // The temporary name lives until the end of the full expression, so its characters stay valid
    // during the suite call.
    return Get(OfxParamName(Entry(index)).c_str(), param, props);
  }

 private:
  const HostSuites& suites_;
  OfxParamSetHandle set_;
};

}  // namespace

OfxStatus ShowLightControls(const HostSuites& suites, OfxImageEffectHandle instance) {
  OfxParamSetHandle set = nullptr;
  if (const OfxStatus s = suites.effect->getParamSet(instance, &set); s != kOfxStatOK) return s;
  const Params params(suites, set);
  OfxParamHandle file = nullptr, choice = nullptr, type = nullptr;
  OfxPropertySetHandle choice_props = nullptr;
  char* path = nullptr;
  int using_choice = 0, light_type = 0;
  // All values are read before anything is set, so a failed read leaves the host's controls as
  // they were.
  if (OfxStatus s = params.Get(kCompFileParam, &file, nullptr);
      s != kOfxStatOK || (s = params.Get(kUsing, &choice, &choice_props)) != kOfxStatOK ||
      (s = params.Get(kLightType, &type, nullptr)) != kOfxStatOK ||
      (s = suites.param->paramGetValue(file, &path)) != kOfxStatOK ||
      (s = suites.param->paramGetValue(choice, &using_choice)) != kOfxStatOK ||
      (s = suites.param->paramGetValue(type, &light_type)) != kOfxStatOK) {
    return s;
  }
  const bool has_file = path != nullptr && path[0] != '\0';

  // The composition's entry is the last one.
  const std::vector<std::string> labels = ChoiceLabels(Entry(kUsing));
  // These pointers lead into the strings of labels, which must stay unchanged until the options
  // have been set.
  std::vector<const char*> shown;
  for (const std::string& label : labels) shown.push_back(label.c_str());
  // Choices count from 1 in the enum, so this keeps the ones before the composition's: if that
  // were choice 3, two labels would stay.
  if (!has_file) shown.resize(static_cast<std::size_t>(kUsingCompLights - 1));
  // Setting fewer options than there are leaves the others (as the standard's
  // own host library has it): they go first.
  OfxStatus status = suites.property->propReset(choice_props, kOfxParamPropChoiceOption);
  if (status == kOfxStatOK) {
    status = suites.property->propSetStringN(choice_props, kOfxParamPropChoiceOption,
                                             static_cast<int>(shown.size()), shown.data());
  }

  // Choices count from 0 here, from 1 in the table's enums.
  const bool effect_light = !has_file || using_choice + 1 == kUsingEffectLight;
  // One control's failure does not stop the others; the last failing status is the one returned.
  for (const ParamIndex index : kLightControls) {
    OfxParamHandle param = nullptr;
    OfxPropertySetHandle props = nullptr;
    OfxStatus s = params.Get(index, &param, &props);
    if (s == kOfxStatOK) {
      s = suites.property->propSetInt(
          props, kOfxParamPropEnabled, 0,
          LightControlApplies(index, effect_light, light_type + 1) ? 1 : 0);
    }
    if (s != kOfxStatOK) status = s;
  }
  return status;
}

}  // namespace vox::ofx
