// Builds the frame's shading model from the shading parameters and lights it
// with the effect light or the composition's lights.
#pragma once

#include <memory>

#include "host_api/effect_api.h"
#include "effect/scale_factors.h"
#include "shading/shading_model.h"

namespace vox {

struct EffectContext;

enum class ColorDepth { k8, k16 };

// Raises 516 when a host suite cannot be acquired; std::bad_alloc when out of memory.
std::unique_ptr<ShadingModel> BuildShadingModel(EffectContext& context, const ScaleFactors& scale,
                                                ColorDepth depth);

// Adds the composition's lights; true when it offered any light.
bool GatherCompLights(EffectContext& context, ShadingModel& model, A_long current_time,
                      A_u_long time_scale);

}  // namespace vox
