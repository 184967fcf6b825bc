// The per-pixel iteration behind iterate, iterate16 and the float suite's
// iterate, over whatever threads the host adapter has.
//
// The pixel function is called once for each pixel of the area (the whole
// destination when null, otherwise the area clipped to it), with absolute
// coordinates. `in` is the source pixel at the same coordinates when a source
// of the same depth covers them, otherwise null. After each row a progress
// report goes from progress_base toward progress_final. Status: the status of
// the lowest failing pixel in row-major order; every pixel before it has been
// visited, pixels after it may or may not have been. A progress report that
// answers non-zero ends the iteration with its status unless a pixel failed.
#pragma once

#include <functional>

#include "host_api/effect_api.h"

namespace vox::adapter {

// Calls body(row) once for each row in [begin, end), on any threads, and
// returns when every row is done.
using RowRunner =
    std::function<void(A_long begin, A_long end, const std::function<void(A_long row)>& body)>;
// The host's progress and interruption check; may be called from any thread.
using ProgressReport = std::function<PF_Err(A_long current, A_long final)>;

struct IterationHost {
  RowRunner run_rows;
  ProgressReport progress;
};

PF_Err IteratePixels8(const IterationHost& host, A_long progress_base, A_long progress_final,
                      PF_EffectWorld* src, const PF_Rect* area, void* refcon,
                      PF_IteratePixel8Func pix_fn, PF_EffectWorld* dst);
PF_Err IteratePixels16(const IterationHost& host, A_long progress_base, A_long progress_final,
                       PF_EffectWorld* src, const PF_Rect* area, void* refcon,
                       PF_IteratePixel16Func pix_fn, PF_EffectWorld* dst);
PF_Err IteratePixelsFloat(const IterationHost& host, A_long progress_base, A_long progress_final,
                          PF_EffectWorld* src, const PF_Rect* area, void* refcon,
                          PF_IteratePixelFloatFunc pix_fn, PF_EffectWorld* dst);

}  // namespace vox::adapter
