// The software host's iterate, iterate16 and the float suite's iterate: its
// faults and records, then the shared iteration (adapter/pixel_iteration.h) on
// the host's row threads.
#pragma once

#include "host_api/effect_api.h"
#include "host_api/suites.h"

namespace vox::host {

PF_Err IterateCallback(PF_InData* in_data, A_long progress_base, A_long progress_final,
                       PF_EffectWorld* src, const PF_Rect* area, void* refcon,
                       PF_IteratePixel8Func pix_fn, PF_EffectWorld* dst);
PF_Err Iterate16Callback(PF_InData* in_data, A_long progress_base, A_long progress_final,
                         PF_EffectWorld* src, const PF_Rect* area, void* refcon,
                         PF_IteratePixel16Func pix_fn, PF_EffectWorld* dst);
PF_Err IterateFloatCallback(PF_InData* in_data, A_long progress_base, A_long progress_final,
                            PF_EffectWorld* src, const PF_Rect* area, void* refcon,
                            PF_IteratePixelFloatFunc pix_fn, PF_EffectWorld* dst);

// "PF Iterate Float Suite" 1, holding IterateFloatCallback.
const PF_IterateFloatSuite1& IterateFloatSuiteTable();

}  // namespace vox::host
