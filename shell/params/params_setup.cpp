// One host descriptor per row of the parameter table, added in table order.
#include "shell/params/params_setup.h"

#include <cstring>

#include "effect/param_index.h"
#include "effect/param_table.h"

namespace vox {
namespace {

// Evaluated by the static_assert below, so a name too long for the host's field stops the build
// and the strcpy in HandleParamsSetup needs no length check at run time. The length leaves out the
// terminating zero.
constexpr bool NamesFit() {
  for (const ParamSpec& entry : kParamTable) {
    // A null name passes here, but HandleParamsSetup skips the copy only for PF_Param_GROUP_END,
    // so a row of another type must have a name.
    if (entry.name == nullptr) continue;
    A_long length = 0;
    while (entry.name[length] != '\0') ++length;
    if (length > PF_MAX_EFFECT_PARAM_NAME_LEN) return false;
  }
  return true;
}
static_assert(NamesFit(), "a parameter name does not fit the host's name field");

// Fills just the union member that the type selects and relies on the caller having zeroed the
// rest. Where a type has both a value and a default, both get the table's default, so a parameter
// starts out at it.
void DescribeType(const ParamSpec& entry, PF_ParamDefUnion& u) {
  switch (entry.type) {
    case PF_Param_LAYER:
      u.ld.dephault = entry.layer_dephault;
      break;
    case PF_Param_POPUP:
      u.pd.namesptr = entry.popup.choices;
      u.pd.num_choices = entry.popup.num_choices;
      u.pd.dephault = entry.popup.dephault;
      u.pd.value = entry.popup.dephault;
      break;
    case PF_Param_FIX_SLIDER:
      u.fd.valid_min = entry.slider.valid_min;
      u.fd.valid_max = entry.slider.valid_max;
      u.fd.slider_min = entry.slider.slider_min;
      u.fd.slider_max = entry.slider.slider_max;
      u.fd.dephault = entry.slider.dephault;
      u.fd.value = entry.slider.dephault;
      u.fd.precision = entry.slider.precision;
      break;
    case PF_Param_COLOR:
      u.cd.dephault = entry.color;
      u.cd.value = entry.color;
      break;
    case PF_Param_POINT:
      u.td.x_dephault = entry.point.x_dephault;
      u.td.y_dephault = entry.point.y_dephault;
      u.td.x_value = entry.point.x_dephault;
      u.td.y_value = entry.point.y_dephault;
      break;
    case PF_Param_ANGLE:
      u.ad.dephault = entry.angle;
      u.ad.value = entry.angle;
      break;
    default:  // groups carry nothing in the union
      break;
  }
}

}  // namespace

PF_Err HandleParamsSetup(PF_InData* in_data, PF_OutData* out_data) {
  const PF_ANSICallbacks& ansi = in_data->utils->ansi;
  for (const ParamSpec& entry : kParamTable) {
    // memset rather than {}: padding bytes reach the host as well.
    PF_ParamDef def;
    std::memset(&def, 0, sizeof def);
    def.param_type = entry.type;
    // The field was zeroed above, so a group end keeps an empty name.
    if (entry.type != PF_Param_GROUP_END) ansi.strcpy(def.name, entry.name);
    def.flags = entry.flags;
    def.ui_flags = entry.ui_flags;
    DescribeType(entry, def.u);
    def.uu.id = entry.id;
    // Nothing to undo on a refusal: the host owns what it already accepted.
    const PF_Err err = in_data->inter.add_param(in_data->effect_ref, -1, &def);
    if (err != PF_Err_NONE) return err;
  }
  // Set last, after the final row was accepted, because the early return above must leave the
  // count alone.
  out_data->num_params = kParamCount;
  return PF_Err_NONE;
}

}  // namespace vox
