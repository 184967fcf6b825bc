// Which light controls take part in a render for the light chosen, so that
// every host adapter greys out the same ones.
#pragma once

#include <array>

#include "effect/param_index.h"

namespace vox {

// In the order the controls are updated.
inline constexpr std::array<ParamIndex, 6> kLightControls{
    kLightIntensity, kLightColor, kLightType, kLightHeight, kLightPosition, kLightDirection};

// Any light type but distant places the light by its position.
constexpr bool LightControlApplies(ParamIndex control, bool effect_light, A_long light_type) {
  switch (control) {
    case kLightPosition:
      return effect_light && light_type != kLightDistant;
    case kLightDirection:
      return effect_light && light_type == kLightDistant;
    default:  // intensity, colour, type and height
      return effect_light;
  }
}

}  // namespace vox
