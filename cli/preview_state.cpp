// The parameter table, the time line and the files, as the page's JSON.
#include "cli/preview_state.h"

#include <algorithm>
#include <string_view>

#include "cli/info_commands.h"
#include "cli/param_values.h"
#include "cli/preview_command.h"
#include "cli/preview_request.h"

namespace vox::cli {
namespace {

using nlohmann::json;

// The controls the page draws: every parameter but the layer and the group ends.
bool IsControl(const ParamSpec& entry) {
  return entry.type != PF_Param_LAYER && entry.type != PF_Param_GROUP_END;
}

// The value as the command line writes it, which the page sends back.
std::string ValueText(const ParamSpec& entry, const UserValue& value) {
  switch (entry.type) {
    case PF_Param_POPUP:
      // Popup values count from 1, so value 1 is the first key. A 0 would wrap round to a huge
      // index, so values must start at 1.
      return ChoiceKeys(entry)[static_cast<std::size_t>(value[0]) - 1];
    case PF_Param_COLOR: {
      // Room for '#', six hex digits and the final NUL: 255, 128, 0 gives "#ff8000".
      char text[8];
      std::snprintf(text, sizeof text, "#%02x%02x%02x", static_cast<unsigned>(value[0]),
                    static_cast<unsigned>(value[1]), static_cast<unsigned>(value[2]));
      return text;
    }
    case PF_Param_POINT:
      return FormatNumber(value[0]) + "," + FormatNumber(value[1]);
    default:
      return FormatShown(entry, value[0]);
  }
}

json Control(const ParamSpec& entry, long full_width, long full_height) {
  json control{{"kind", TypeName(entry.type)}, {"label", entry.name_utf8}, {"gloss", entry.gloss}};
  // A group heading carries no key, value or range. PageState's search by key reads its missing
  // key as empty.
  if (entry.type == PF_Param_GROUP_START) return control;
  control["key"] = entry.key;
  control["unit"] = entry.unit;
  control["animatable"] = (entry.flags & PF_ParamFlag_CANNOT_TIME_VARY) == 0;
  control["default"] = ValueText(entry, DefaultValue(entry, full_width, full_height));
  if (entry.type == PF_Param_FIX_SLIDER) {
    control["min"] = FromFixed(entry.slider.slider_min);
    control["max"] = FromFixed(entry.slider.slider_max);
    control["valid_min"] = FromFixed(entry.slider.valid_min);
    control["valid_max"] = FromFixed(entry.slider.valid_max);
    control["precision"] = entry.slider.precision;
  }
  if (entry.type == PF_Param_ANGLE) {
    // Angles get a range for the control only, without the valid_min and valid_max that sliders
    // have.
    control["min"] = -180;
    control["max"] = 180;
    control["precision"] = 1;
  }
  if (entry.type == PF_Param_POPUP) {
    const std::vector<std::string> keys = ChoiceKeys(entry);
    const std::vector<std::string_view> labels = SplitChoices(entry.popup.choices_utf8);
    json& choices = control["choices"] = json::array();
    for (std::size_t i = 0; i < keys.size(); ++i) {
      // Labels are matched to keys by position; a key with no label left shows itself.
      choices.push_back(
          {{"key", keys[i]}, {"label", std::string(i < labels.size() ? labels[i] : keys[i])}});
    }
  }
  return control;
}

}  // namespace

json PageState(const PreviewRequest& request, long full_width, long full_height) {
  json controls = json::array();
  for (const ParamSpec& entry : kParamTable) {
    if (!IsControl(entry)) continue;
    controls.push_back(Control(entry, full_width, full_height));
  }
  // What the command line set, as typed: one value is the control's, keys are shown.
  double last_key = 0;
  // `settings` and `sets` are read side by side, so both need the same order, with at least one
  // typed text per setting.
  for (std::size_t i = 0; i < request.render.settings.size(); ++i) {
    const ParamSetting& setting = request.render.settings[i];
    for (json& control : controls) {
      if (control.value("key", "") != setting.entry->key) continue;
      const std::string& typed = request.sets[i];
      // Cut at the first '=' only, so a later one stays in the value. Without any, npos + 1 is 0
      // and the whole text is taken.
      const std::string value = typed.substr(typed.find('=') + 1);
      // An '@' marks a value with keys, which goes under its own name so the page does not take it
      // for a single value. If a parameter is set twice in the same form, the later text replaces
      // the earlier.
      control[value.find('@') == std::string::npos ? "value" : "keyed"] = value;
    }
    for (const ParamKey& key : setting.keys) last_key = std::max(last_key, key.seconds);
  }
  json state{{"input", request.input}, {"drop", request.drop},  {"comp", request.comp},
             {"width", full_width},    {"height", full_height}, {"fps", request.render.fps},
             {"controls", controls}};
  // A frame list wins over key times. Without one, `last_key` is given only for a key after 0, so
  // keys at 0 alone add no time line.
  if (request.render.frames) {
    state["frames"] = *request.render.frames;
  } else if (last_key > 0) {
    state["last_key"] = last_key;
  }
  return state;
}

}  // namespace vox::cli
