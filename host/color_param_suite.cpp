// Colour parameters as floats, with an injectable status or value.
#include "host/color_param_suite.h"

#include "host/software_host.h"

namespace vox::host {
namespace {

// Answers a colour parameter as four floats, through a constant one-entry suite table. A call
// finds its host through effect_ref and is counted before its other arguments are checked, so a
// rejected record still shows in the count. Only a valid call reaches the injected status, the
// injected value or the real conversion, in that order.
PF_Err GetFloatingPointColorFromColorDef(PF_ProgPtr effect_ref, const PF_ParamDef* color_param,
                                         PF_PixelFloat* float_color) {
  if (effect_ref == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  SoftwareHost& host = SoftwareHost::FromRef(effect_ref);
  ++host.mutable_records().color_param_calls;
  if (color_param == nullptr || float_color == nullptr ||
      color_param->param_type != PF_Param_COLOR) {
    return PF_Err_BAD_CALLBACK_PARAM;
  }
  const Faults& faults = host.faults();
  // A status wins over an injected value and leaves float_color unwritten.
  if (faults.color_param_status != PF_Err_NONE) return faults.color_param_status;
  if (faults.color_param_value) {
    *float_color = *faults.color_param_value;
    return PF_Err_NONE;
  }
  const PF_Pixel& c = color_param->u.cd.value;
  // Maps 0 to 0.0, 51 to 0.2 and 255 to 1.0.
  const auto f = [](A_u_char v) { return static_cast<float>(v) / 255.0f; };
  *float_color = {f(c.alpha), f(c.red), f(c.green), f(c.blue)};
  return PF_Err_NONE;
}

constexpr PF_ColorParamSuite1 kTable{&GetFloatingPointColorFromColorDef};

}  // namespace

const PF_ColorParamSuite1& ColorParamSuiteTable() {
  return kTable;
}

}  // namespace vox::host
