// The light controls' interface state and the light-dependency flag.
#include "shell/params/param_ui.h"

#include <cstring>

#include "effect/effect_context.h"
#include "effect/light_controls.h"
#include "effect/param_index.h"

namespace vox {
namespace {

// Types the host draws without a twirl-down; their flags are left alone.
bool HasTwirly(PF_ParamType type) {
  switch (type) {
    case PF_Param_LAYER:
    case PF_Param_CHECKBOX:
    case PF_Param_COLOR:
    case PF_Param_POINT:
    case PF_Param_POPUP:
    case PF_Param_ARBITRARY_DATA:
    case PF_Param_PATH:
      return false;
    default:
      return true;
  }
}

PF_Err ShowParamUi(EffectContext& context, PF_ParamIndex index, const PF_ParamDef& changed) {
  const PF_ParamUtilsSuite2* param_utils = context.suites.GetParamUtilsSuite2();
  return param_utils->PF_UpdateParamUI(context.in_data->effect_ref, index, &changed);
}

}  // namespace

PF_Err EnableParam(EffectContext& context, PF_ParamIndex index) {
  PF_ParamDef copy = *context.params[index];
  copy.ui_flags &= ~PF_PUI_DISABLED;
  return ShowParamUi(context, index, copy);
}

PF_Err DisableParam(EffectContext& context, PF_ParamIndex index) {
  PF_ParamDef copy = *context.params[index];
  copy.ui_flags |= PF_PUI_DISABLED;
  if (HasTwirly(copy.param_type)) copy.flags |= PF_ParamFlag_COLLAPSE_TWIRLY;
  return ShowParamUi(context, index, copy);
}

// Only the last status is returned: every control gets its update whatever
// the host answered for the one before.
PF_Err UpdateParamsUi(EffectContext& context) {
  const bool effect_light = context.params[kUsing]->u.pd.value == kUsingEffectLight;
  const A_long light_type = context.params[kLightType]->u.pd.value;
  PF_Err err = PF_Err_NONE;
  for (const ParamIndex control : kLightControls) {
    err = LightControlApplies(control, effect_light, light_type) ? EnableParam(context, control)
                                                                 : DisableParam(context, control);
  }
  return err;
}

// The value comes from a checkout, not the parameter array, which the host
// does not fill for this command.
PF_Err QueryDynamicFlags(EffectContext& context) {
  PF_InData* in_data = context.in_data;
  PF_OutFlags2& flags2 = context.out_data->out_flags2;

  PF_ParamDef using_def;
  std::memset(&using_def, 0, sizeof using_def);
  if (in_data->inter.checkout_param(in_data->effect_ref, kUsing, in_data->current_time,
                                    in_data->time_step, in_data->time_scale,
                                    &using_def) != PF_Err_NONE) {
    // Nothing was checked out, so nothing goes back. Not knowing the choice,
    // claim the dependency: a needless re-render beats a stale frame.
    flags2 |= PF_OutFlag2_I_USE_3D_LIGHTS;
    return PF_Err_NONE;
  }
  const A_long using_choice = using_def.u.pd.value;
  in_data->inter.checkin_param(in_data->effect_ref, &using_def);

  if (using_choice == kUsingEffectLight) {
    flags2 &= ~PF_OutFlag2_I_USE_3D_LIGHTS;
  } else {
    flags2 |= PF_OutFlag2_I_USE_3D_LIGHTS;
  }
  return PF_Err_NONE;
}

}  // namespace vox
