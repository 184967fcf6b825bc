// The software host's sampling and copy callbacks: its faults first, then the
// shared sampler.
#pragma once

#include "host_api/effect_api.h"
#include "host_api/suites.h"

namespace vox::host {

// Each consults the host's faults, then the shared sampler (adapter/area_sampling.h).
PF_Err AreaSampleCallback(PF_ProgPtr effect_ref, PF_Fixed x, PF_Fixed y, const PF_SampPB* params,
                          PF_Pixel* dst_pixel);
PF_Err AreaSample16Callback(PF_ProgPtr effect_ref, PF_Fixed x, PF_Fixed y, const PF_SampPB* params,
                            PF_Pixel16* dst_pixel);
PF_Err AreaSampleFloatCallback(PF_ProgPtr effect_ref, PF_Fixed x, PF_Fixed y,
                               const PF_SampPB* params, PF_PixelFloat* dst_pixel);
// "PF Sampling Float Suite" 1, holding AreaSampleFloatCallback.
const PF_SamplingFloatSuite1& SamplingFloatSuiteTable();
PF_Err CopyCallback(PF_ProgPtr effect_ref, PF_EffectWorld* src, PF_EffectWorld* dst, PF_Rect* src_r,
                    PF_Rect* dst_r);

}  // namespace vox::host
