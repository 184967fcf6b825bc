// Positions of the effect's parameters in the host's parameter array. Index 0 is
// the input layer the host provides; ids (stored in projects) live in the table.
#pragma once

#include "host_api/effect_api.h"

namespace vox {

enum ParamIndex : PF_ParamIndex {
  kInputLayer = 0,
  kGroupSurface = 1,
  kDropLayer = 2,
  kProperty = 3,
  kSoftness = 4,
  kCutAway = 5,
  kGroupSurfaceEnd = 6,
  kGroupLighting = 7,
  kUsing = 8,
  kLightIntensity = 9,
  kLightColor = 10,
  kLightType = 11,
  kLightHeight = 12,
  kLightPosition = 13,
  kLightDirection = 14,
  kGroupLightingEnd = 15,
  kGroupShading = 16,
  kAmbient = 17,
  kDiffuse = 18,
  kSpecular = 19,
  kRoughness = 20,
  kMetal = 21,
  kGroupShadingEnd = 22,
  kParamCount = 23,  // the registered 22 plus the input layer
};

// Popup choices, 1-based as the host numbers them.
enum UsingChoice : A_long { kUsingEffectLight = 1, kUsingCompLights = 2 };
enum LightTypeChoice : A_long { kLightDistant = 1, kLightPoint = 2 };
enum PropertyChoice : A_long {
  kPropertyRed = 1,
  kPropertyGreen = 2,
  kPropertyBlue = 3,
  kPropertyAlpha = 4,
  kPropertyLuminance = 5,
  kPropertyBrightness = 6,
};

}  // namespace vox
