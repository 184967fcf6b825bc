// The sampling callbacks of the software host, over the shared sampler.
#include "host/sampling.h"

#include "adapter/area_sampling.h"
#include "host/software_host.h"

namespace vox::host {

using adapter::CopyFitted;

namespace {

// Puts the host's faults and records in front of the shared sampler and the shared copy. The three
// sampling callbacks go through one template and differ only in the sampler and pixel type they
// pass. Each callback needs effect_ref to find its host, gives the injected fault its chance, and
// only then checks the remaining pointers it reads itself.
template <typename Pixel, typename Sampler>
PF_Err SampleCallback(Sampler sample, PF_ProgPtr effect_ref, PF_Fixed x, PF_Fixed y,
                      const PF_SampPB* params, Pixel* dst_pixel) {
  if (effect_ref == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  SoftwareHost& host = SoftwareHost::FromRef(effect_ref);
  // Asked before params is checked, so a call with null params can also be the one that fails.
  if (host.AreaSampleShouldFail()) return host.faults().area_sample_status;
  if (params == nullptr || params->src == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  // The source world and radii come from params, while dst_pixel is handed to the sampler without
  // a check here.
  return sample(*params->src, x, y, params->x_radius, params->y_radius, dst_pixel);
}

}  // namespace

PF_Err AreaSampleCallback(PF_ProgPtr effect_ref, PF_Fixed x, PF_Fixed y, const PF_SampPB* params,
                          PF_Pixel* dst_pixel) {
  return SampleCallback(&adapter::SampleArea8, effect_ref, x, y, params, dst_pixel);
}

PF_Err AreaSample16Callback(PF_ProgPtr effect_ref, PF_Fixed x, PF_Fixed y, const PF_SampPB* params,
                            PF_Pixel16* dst_pixel) {
  return SampleCallback(&adapter::SampleArea16, effect_ref, x, y, params, dst_pixel);
}

PF_Err AreaSampleFloatCallback(PF_ProgPtr effect_ref, PF_Fixed x, PF_Fixed y,
                               const PF_SampPB* params, PF_PixelFloat* dst_pixel) {
  return SampleCallback(&adapter::SampleAreaFloat, effect_ref, x, y, params, dst_pixel);
}

const PF_SamplingFloatSuite1& SamplingFloatSuiteTable() {
  static constexpr PF_SamplingFloatSuite1 kTable{&AreaSampleFloatCallback};
  return kTable;
}

PF_Err CopyCallback(PF_ProgPtr effect_ref, PF_EffectWorld* src, PF_EffectWorld* dst, PF_Rect* src_r,
                    PF_Rect* dst_r) {
  if (effect_ref == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  SoftwareHost& host = SoftwareHost::FromRef(effect_ref);
  // Counts refused copies and those with null worlds as well, since both are turned away further
  // down.
  ++host.mutable_records().copy_calls;
  if (host.faults().copy_status != PF_Err_NONE) return host.faults().copy_status;
  if (src == nullptr || dst == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  // The rectangles may be null as far as this function is concerned; it passes them on untouched.
  return CopyFitted(*src, *dst, src_r, dst_r);
}

}  // namespace vox::host
