// One host descriptor per row of the parameter table, added in table order.
#include "shell/params/params_setup.h"

#include <cstring>

#include "shell/params/param_index.h"
#include "shell/params/param_table.h"

namespace vox {
namespace {

constexpr bool NamesFit() {
  for (const ParamSpec& spec : kParamTable) {
    if (spec.name == nullptr) continue;
    A_long length = 0;
    while (spec.name[length] != '\0') ++length;
    if (length > PF_MAX_EFFECT_PARAM_NAME_LEN) return false;
  }
  return true;
}
static_assert(NamesFit(), "a parameter name does not fit the host's name field");

void DescribeType(const ParamSpec& spec, PF_ParamDefUnion& u) {
  switch (spec.type) {
    case PF_Param_LAYER:
      u.ld.dephault = spec.layer_dephault;
      break;
    case PF_Param_POPUP:
      u.pd.namesptr = spec.popup.choices;
      u.pd.num_choices = spec.popup.num_choices;
      u.pd.dephault = spec.popup.dephault;
      u.pd.value = spec.popup.dephault;
      break;
    case PF_Param_FIX_SLIDER:
      u.fd.valid_min = spec.slider.valid_min;
      u.fd.valid_max = spec.slider.valid_max;
      u.fd.slider_min = spec.slider.slider_min;
      u.fd.slider_max = spec.slider.slider_max;
      u.fd.dephault = spec.slider.dephault;
      u.fd.value = spec.slider.dephault;
      u.fd.precision = spec.slider.precision;
      break;
    case PF_Param_COLOR:
      u.cd.dephault = spec.color;
      u.cd.value = spec.color;
      break;
    case PF_Param_POINT:
      u.td.x_dephault = spec.point.x_dephault;
      u.td.y_dephault = spec.point.y_dephault;
      u.td.x_value = spec.point.x_dephault;
      u.td.y_value = spec.point.y_dephault;
      break;
    case PF_Param_ANGLE:
      u.ad.dephault = spec.angle;
      u.ad.value = spec.angle;
      break;
    default:  // groups carry nothing in the union
      break;
  }
}

}  // namespace

PF_Err HandleParamsSetup(PF_InData* in_data, PF_OutData* out_data) {
  const PF_ANSICallbacks& ansi = in_data->utils->ansi;
  for (const ParamSpec& spec : kParamTable) {
    // memset rather than {}: padding bytes reach the host as well.
    PF_ParamDef def;
    std::memset(&def, 0, sizeof def);
    def.param_type = spec.type;
    if (spec.type != PF_Param_GROUP_END) ansi.strcpy(def.name, spec.name);
    def.flags = spec.flags;
    def.ui_flags = spec.ui_flags;
    DescribeType(spec, def.u);
    def.uu.id = spec.id;
    // Nothing to undo on a refusal: the host owns what it already accepted.
    const PF_Err err = in_data->inter.add_param(in_data->effect_ref, -1, &def);
    if (err != PF_Err_NONE) return err;
  }
  out_data->num_params = kParamCount;
  return PF_Err_NONE;
}

}  // namespace vox
