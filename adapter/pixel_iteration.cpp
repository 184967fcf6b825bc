// Per-pixel iteration over rows in parallel, stopping at the first failure.
#include "adapter/pixel_iteration.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstddef>
#include <mutex>

#include "image/pixel_depth.h"

namespace vox::adapter {
namespace {

// Calls a caller's function on each pixel of a clipped area, with rows spread over the host's
// threads. The three entry points only fix the pixel type; Iterate checks, clips and hands one row
// body to the host's runner. Rows share the lowest failing index, its status and a cancel flag,
// all on Iterate's stack, so the runner must not return before its last row ends.
template <typename Pixel>
Pixel* PixelAt(const PF_EffectWorld& world, A_long x, A_long y) {
  auto* row = static_cast<std::byte*>(world.data) +
              static_cast<std::ptrdiff_t>(y) * static_cast<std::ptrdiff_t>(world.rowbytes);
  return reinterpret_cast<Pixel*>(row) + x;
}

template <typename Pixel, typename PixelFunc>
PF_Err Iterate(const IterationHost& host, A_long progress_base, A_long progress_final,
               PF_EffectWorld* src, const PF_Rect* area, void* refcon, PixelFunc pix_fn,
               PF_EffectWorld* dst) {
  const auto other_depth = [](const PF_EffectWorld& w) {
    return image::WorldPixelDepth(w) != image::kPixelDepthOf<Pixel>;
  };
  // A source without data counts as no source, so its depth is not checked.
  if (pix_fn == nullptr || dst == nullptr || dst->data == nullptr || other_depth(*dst) ||
      (src != nullptr && src->data != nullptr && other_depth(*src))) {
    return PF_Err_BAD_CALLBACK_PARAM;
  }

  PF_Rect r{0, 0, dst->width, dst->height};
  if (area != nullptr) {
    r = {std::max(area->left, 0), std::max(area->top, 0), std::min(area->right, dst->width),
         std::min(area->bottom, dst->height)};
  }
  // An empty area succeeds without a call, which also keeps rows above zero for the progress
  // division.
  if (r.left >= r.right || r.top >= r.bottom) return PF_Err_NONE;
  const long long width = r.right - r.left;
  const long long rows = r.bottom - r.top;

  // Linear index (row-major within the area) of the lowest failing pixel.
  std::atomic<long long> first_fail{LLONG_MAX};
  std::mutex fail_mutex;
  PF_Err fail_status = PF_Err_NONE;
  std::atomic<bool> cancelled{false};
  std::atomic<PF_Err> cancel_status{PF_Err_NONE};
  std::atomic<long long> rows_done{0};

  const auto row_body = [&](A_long y) {
    if (cancelled.load()) return;
    const long long row_start = (y - r.top) * width;
    // Only rows starting at or past the lowest failure are skipped: at width 10 with a failure at
    // 25, row 3 (from 30) is dropped while row 1 runs on, as it may fail earlier.
    if (row_start >= first_fail.load()) return;
    for (A_long x = r.left; x < r.right; ++x) {
      const long long index = row_start + (x - r.left);
      if (index >= first_fail.load()) return;
      Pixel* in = nullptr;
      // The area is clipped to the destination only, so a smaller source can run out.
      if (src != nullptr && src->data != nullptr && x < src->width && y < src->height) {
        in = PixelAt<Pixel>(*src, x, y);
      }
      const PF_Err err = pix_fn(refcon, x, y, in, PixelAt<Pixel>(*dst, x, y));
      if (err != PF_Err_NONE) {
        std::lock_guard lock(fail_mutex);
        // Compared again under the lock, since another row may have stored a lower index
        // meanwhile; index and status change together.
        if (index < first_fail.load()) {
          first_fail.store(index);
          fail_status = err;
        }
        return;
      }
    }
    const long long done = ++rows_done;
    // From 0 to 100 over 4 rows, the third finished row reports 75. Threads may deliver their
    // reports out of order.
    const auto current = static_cast<A_long>(
        progress_base + (static_cast<long long>(progress_final) - progress_base) * done / rows);
    const PF_Err err = host.progress(current, progress_final);
    // The exchange lets only the first refusal store its status.
    if (err != PF_Err_NONE && !cancelled.exchange(true)) cancel_status.store(err);
  };
  host.run_rows(r.top, r.bottom, row_body);

  // All rows have ended, so fail_status is read without the lock; a pixel failure outranks a
  // cancellation.
  if (first_fail.load() != LLONG_MAX) return fail_status;
  return cancelled.load() ? cancel_status.load() : PF_Err_NONE;
}

}  // namespace

PF_Err IteratePixels8(const IterationHost& host, A_long progress_base, A_long progress_final,
                      PF_EffectWorld* src, const PF_Rect* area, void* refcon,
                      PF_IteratePixel8Func pix_fn, PF_EffectWorld* dst) {
  return Iterate<PF_Pixel>(host, progress_base, progress_final, src, area, refcon, pix_fn, dst);
}

PF_Err IteratePixels16(const IterationHost& host, A_long progress_base, A_long progress_final,
                       PF_EffectWorld* src, const PF_Rect* area, void* refcon,
                       PF_IteratePixel16Func pix_fn, PF_EffectWorld* dst) {
  return Iterate<PF_Pixel16>(host, progress_base, progress_final, src, area, refcon, pix_fn, dst);
}

PF_Err IteratePixelsFloat(const IterationHost& host, A_long progress_base, A_long progress_final,
                          PF_EffectWorld* src, const PF_Rect* area, void* refcon,
                          PF_IteratePixelFloatFunc pix_fn, PF_EffectWorld* dst) {
  return Iterate<PF_PixelFloat>(host, progress_base, progress_final, src, area, refcon, pix_fn,
                                dst);
}

}  // namespace vox::adapter
