// Per-pixel iteration over rows in parallel, stopping at the first failure.
#include "host/iteration.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstddef>
#include <mutex>

#include "host/parallel_rows.h"
#include "host/software_host.h"

namespace vox::host {
namespace {

template <typename Pixel>
Pixel* PixelAt(const PF_EffectWorld& world, A_long x, A_long y) {
  auto* row = static_cast<std::byte*>(world.data) +
              static_cast<std::ptrdiff_t>(y) * static_cast<std::ptrdiff_t>(world.rowbytes);
  return reinterpret_cast<Pixel*>(row) + x;
}

template <typename Pixel, typename PixelFunc>
PF_Err Iterate(PF_InData* in_data, A_long progress_base, A_long progress_final, PF_EffectWorld* src,
               const PF_Rect* area, void* refcon, PixelFunc pix_fn, PF_EffectWorld* dst,
               bool deep) {
  if (in_data == nullptr || in_data->effect_ref == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  SoftwareHost& host = SoftwareHost::FromInData(in_data);
  ++host.mutable_records().iterate_calls;
  const Faults& faults = host.faults();
  if (faults.iterate_status != PF_Err_NONE) return faults.iterate_status;
  const auto is_deep = [](const PF_EffectWorld& w) {
    return (w.world_flags & PF_WorldFlag_DEEP) != 0;
  };
  if (pix_fn == nullptr || dst == nullptr || dst->data == nullptr || is_deep(*dst) != deep ||
      (src != nullptr && src->data != nullptr && is_deep(*src) != deep)) {
    return PF_Err_BAD_CALLBACK_PARAM;
  }

  PF_Rect r{0, 0, dst->width, dst->height};
  if (area != nullptr) {
    r = {std::max(area->left, 0), std::max(area->top, 0), std::min(area->right, dst->width),
         std::min(area->bottom, dst->height)};
  }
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
    if (row_start >= first_fail.load()) return;
    for (A_long x = r.left; x < r.right; ++x) {
      const long long index = row_start + (x - r.left);
      if (index >= first_fail.load()) return;
      Pixel* in = nullptr;
      if (src != nullptr && src->data != nullptr && x < src->width && y < src->height) {
        in = PixelAt<Pixel>(*src, x, y);
      }
      const PF_Err err = pix_fn(refcon, x, y, in, PixelAt<Pixel>(*dst, x, y));
      if (err != PF_Err_NONE) {
        std::lock_guard lock(fail_mutex);
        if (index < first_fail.load()) {
          first_fail.store(index);
          fail_status = err;
        }
        return;
      }
    }
    const long long done = ++rows_done;
    const auto current = static_cast<A_long>(
        progress_base + (static_cast<long long>(progress_final) - progress_base) * done / rows);
    const PF_Err err = host.IterationProgress(current, progress_final);
    if (err != PF_Err_NONE && !cancelled.exchange(true)) cancel_status.store(err);
  };
  ParallelRows(r.top, r.bottom, faults.iterate_threads, row_body);

  if (first_fail.load() != LLONG_MAX) return fail_status;
  return cancelled.load() ? cancel_status.load() : PF_Err_NONE;
}

}  // namespace

PF_Err IterateCallback(PF_InData* in_data, A_long progress_base, A_long progress_final,
                       PF_EffectWorld* src, const PF_Rect* area, void* refcon,
                       PF_IteratePixel8Func pix_fn, PF_EffectWorld* dst) {
  return Iterate<PF_Pixel>(in_data, progress_base, progress_final, src, area, refcon, pix_fn, dst,
                           false);
}

PF_Err Iterate16Callback(PF_InData* in_data, A_long progress_base, A_long progress_final,
                         PF_EffectWorld* src, const PF_Rect* area, void* refcon,
                         PF_IteratePixel16Func pix_fn, PF_EffectWorld* dst) {
  return Iterate<PF_Pixel16>(in_data, progress_base, progress_final, src, area, refcon, pix_fn, dst,
                             true);
}

}  // namespace vox::host
