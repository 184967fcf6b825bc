// The software host's iteration callbacks: its faults and records, then the
// shared iteration over the host's row threads.
#include "host/iteration.h"

#include "image/pixel_depth.h"
#include "adapter/pixel_iteration.h"
#include "image/parallel_rows.h"
#include "host/software_host.h"

namespace vox::host {
namespace {

// Runs the 8-bit, 16-bit and float iteration callbacks through one template that differs only in
// pixel type and shared iterator. A call is counted and logged on its host first, then answered
// with the injected status if one is set. Otherwise the host's row threading and progress
// reporting are wrapped in two functions and handed to the iterator, whose result goes back
// unchanged. A call without in_data or effect_ref is not recorded, as there is no host to find.
template <typename Pixel, typename Iterator, typename PixelFunc>
PF_Err Iterate(Iterator iterate, PF_InData* in_data, A_long progress_base, A_long progress_final,
               PF_EffectWorld* src, const PF_Rect* area, void* refcon, PixelFunc pix_fn,
               PF_EffectWorld* dst) {
  if (in_data == nullptr || in_data->effect_ref == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  SoftwareHost& host = SoftwareHost::FromInData(in_data);
  ++host.mutable_records().iterate_calls;
  // Logged before the injected status is looked at, so a refused iteration still leaves its
  // progress range and pixel depth in the records.
  host.mutable_records().iterations.push_back(
      {progress_base, progress_final, image::kPixelDepthOf<Pixel>});
  const Faults& faults = host.faults();
  if (faults.iterate_status != PF_Err_NONE) return faults.iterate_status;
  // The lambdas capture host and faults by reference. Both outlive this object, which is a local
  // used only for the call below.
  const adapter::IterationHost threads{
      [&](A_long begin, A_long end, const std::function<void(A_long)>& body) {
        image::ParallelRows(begin, end, faults.iterate_threads, body);
      },
      [&](A_long current, A_long final) { return host.IterationProgress(current, final); }};
  return iterate(threads, progress_base, progress_final, src, area, refcon, pix_fn, dst);
}

}  // namespace

PF_Err IterateCallback(PF_InData* in_data, A_long progress_base, A_long progress_final,
                       PF_EffectWorld* src, const PF_Rect* area, void* refcon,
                       PF_IteratePixel8Func pix_fn, PF_EffectWorld* dst) {
  // Pixel appears in no parameter of Iterate, so it cannot be deduced and must be named; it
  // decides the depth that is logged.
  return Iterate<PF_Pixel>(&adapter::IteratePixels8, in_data, progress_base, progress_final, src,
                           area, refcon, pix_fn, dst);
}

PF_Err Iterate16Callback(PF_InData* in_data, A_long progress_base, A_long progress_final,
                         PF_EffectWorld* src, const PF_Rect* area, void* refcon,
                         PF_IteratePixel16Func pix_fn, PF_EffectWorld* dst) {
  return Iterate<PF_Pixel16>(&adapter::IteratePixels16, in_data, progress_base, progress_final, src,
                             area, refcon, pix_fn, dst);
}

PF_Err IterateFloatCallback(PF_InData* in_data, A_long progress_base, A_long progress_final,
                            PF_EffectWorld* src, const PF_Rect* area, void* refcon,
                            PF_IteratePixelFloatFunc pix_fn, PF_EffectWorld* dst) {
  return Iterate<PF_PixelFloat>(&adapter::IteratePixelsFloat, in_data, progress_base,
                                progress_final, src, area, refcon, pix_fn, dst);
}

const PF_IterateFloatSuite1& IterateFloatSuiteTable() {
  static constexpr PF_IterateFloatSuite1 kTable{&IterateFloatCallback};
  return kTable;
}

}  // namespace vox::host
