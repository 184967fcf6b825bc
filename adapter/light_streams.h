// The stream values of a light layer as a host's stream suite answers them,
// for any light record with intensity, cone angle, cone feather and colour.
#pragma once

#include "host_api/suites.h"

namespace vox::adapter {

// INTENSITY, CONE_ANGLE and CONE_FEATHER are one value, COLOR a colour; any
// other stream is a bad parameter.
template <typename Light>
PF_Err AnswerLightStream(const Light& light, AEGP_LayerStream stream, AEGP_StreamVal2* value,
                         AEGP_StreamType* type) {
  AEGP_StreamType answered = AEGP_StreamType_OneD;
  switch (stream) {
    case AEGP_LayerStream_INTENSITY:
      value->one_d = light.intensity;
      break;
    case AEGP_LayerStream_CONE_ANGLE:
      value->one_d = light.cone_angle;
      break;
    case AEGP_LayerStream_CONE_FEATHER:
      value->one_d = light.cone_feather;
      break;
    case AEGP_LayerStream_COLOR:
      value->color = light.color;
      answered = AEGP_StreamType_COLOR;
      break;
    default:
      return PF_Err_BAD_CALLBACK_PARAM;
  }
  if (type != nullptr) *type = answered;
  return PF_Err_NONE;
}

}  // namespace vox::adapter
