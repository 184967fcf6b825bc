// Parameter names and choice labels from the table.
#include "ofx/param_names.h"

#include <string_view>

namespace vox::ofx {

std::string OfxParamName(const ParamSpec& entry) {
  if (entry.key != nullptr) return entry.key;
  return "group_" + std::to_string(entry.id);
}

std::vector<std::string> ChoiceLabels(const ParamSpec& entry) {
  std::vector<std::string> labels;
  std::string_view rest = entry.popup.choices_utf8;
  for (;;) {
    const std::size_t bar = rest.find('|');
    labels.emplace_back(rest.substr(0, bar));
    if (bar == std::string_view::npos) break;
    rest.remove_prefix(bar + 1);
  }
  return labels;
}

bool IsOfxParam(const ParamSpec& entry) {
  return entry.type != PF_Param_LAYER && entry.type != PF_Param_GROUP_END;
}

}  // namespace vox::ofx
