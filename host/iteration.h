// The host's per-pixel iteration: iterate and iterate16.
//
// The pixel function is called once for each pixel of the area (the whole
// destination when null, otherwise the area clipped to it), with absolute
// coordinates, rows spread over threads. `in` is the source pixel at the same
// coordinates when a source of the same depth covers them, otherwise null.
// After each row a progress report goes from progress_base toward
// progress_final. Status: the status of the lowest failing pixel in row-major
// order; every pixel before it has been visited, pixels after it may or may not
// have been. An interrupted progress report ends the iteration with its status
// unless a pixel failed.
#pragma once

#include "host_api/effect_api.h"

namespace vox::host {

PF_Err IterateCallback(PF_InData* in_data, A_long progress_base, A_long progress_final,
                       PF_EffectWorld* src, const PF_Rect* area, void* refcon,
                       PF_IteratePixel8Func pix_fn, PF_EffectWorld* dst);
PF_Err Iterate16Callback(PF_InData* in_data, A_long progress_base, A_long progress_final,
                         PF_EffectWorld* src, const PF_Rect* area, void* refcon,
                         PF_IteratePixel16Func pix_fn, PF_EffectWorld* dst);

}  // namespace vox::host
