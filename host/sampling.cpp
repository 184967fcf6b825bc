// The sampling callbacks of the software host, over the shared sampler.
#include "host/sampling.h"

#include "adapter/area_sampling.h"
#include "host/software_host.h"

namespace vox::host {

using adapter::CopyFitted;
using adapter::SampleArea16;
using adapter::SampleArea8;

PF_Err AreaSampleCallback(PF_ProgPtr effect_ref, PF_Fixed x, PF_Fixed y, const PF_SampPB* params,
                          PF_Pixel* dst_pixel) {
  if (effect_ref == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  SoftwareHost& host = SoftwareHost::FromRef(effect_ref);
  if (host.AreaSampleShouldFail()) return host.faults().area_sample_status;
  if (params == nullptr || params->src == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  return SampleArea8(*params->src, x, y, params->x_radius, params->y_radius, dst_pixel);
}

PF_Err AreaSample16Callback(PF_ProgPtr effect_ref, PF_Fixed x, PF_Fixed y, const PF_SampPB* params,
                            PF_Pixel16* dst_pixel) {
  if (effect_ref == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  SoftwareHost& host = SoftwareHost::FromRef(effect_ref);
  if (host.AreaSampleShouldFail()) return host.faults().area_sample_status;
  if (params == nullptr || params->src == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  return SampleArea16(*params->src, x, y, params->x_radius, params->y_radius, dst_pixel);
}

PF_Err CopyCallback(PF_ProgPtr effect_ref, PF_EffectWorld* src, PF_EffectWorld* dst, PF_Rect* src_r,
                    PF_Rect* dst_r) {
  if (effect_ref == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  SoftwareHost& host = SoftwareHost::FromRef(effect_ref);
  ++host.mutable_records().copy_calls;
  if (host.faults().copy_status != PF_Err_NONE) return host.faults().copy_status;
  if (src == nullptr || dst == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  return CopyFitted(*src, *dst, src_r, dst_r);
}

}  // namespace vox::host
