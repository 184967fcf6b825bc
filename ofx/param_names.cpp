// Parameter names and choice labels from the table.
#include "ofx/param_names.h"

#include <string_view>

namespace vox::ofx {

// Derives OpenFX names, choice labels and the choice of entries from the effect's parameter table,
// so that users of the table agree on them.
std::string OfxParamName(const ParamSpec& entry) {
  if (entry.key != nullptr) return entry.key;
  return "group_" + std::to_string(entry.id);
}

std::vector<std::string> ChoiceLabels(const ParamSpec& entry) {
  std::vector<std::string> labels;
  for (const std::string_view label : SplitChoices(entry.popup.choices_utf8)) {
    // Each view is copied into a string of its own.
    labels.emplace_back(label);
  }
  return labels;
}

bool IsOfxParam(const ParamSpec& entry) {
  return entry.type != PF_Param_LAYER && entry.type != PF_Param_GROUP_END;
}

}  // namespace vox::ofx
