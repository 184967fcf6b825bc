// Scoped owners of what a render borrows from the host (a checked-out
// parameter, a host image) and the readers of a colour parameter.
#pragma once

#include "host_api/effect_api.h"

namespace vox {

struct EffectContext;

class ParamCheckout {
 public:
  ParamCheckout(EffectContext& context, PF_ParamIndex index);
  ~ParamCheckout();
  ParamCheckout(const ParamCheckout&) = delete;
  ParamCheckout& operator=(const ParamCheckout&) = delete;

  PF_Err Checkout();
  PF_Err Checkin();
  // The checked-out layer's image, or null when none is held or it has no pixels.
  PF_LayerDef* LayerImage();

 private:
  bool checked_out_ = false;
  EffectContext& context_;
  PF_ParamDef param_{};
  PF_ParamIndex index_;
  A_long time_;
  A_long time_step_;
  A_u_long time_scale_;
};

class WorldBuffer {
 public:
  explicit WorldBuffer(EffectContext& context);
  ~WorldBuffer();
  WorldBuffer(const WorldBuffer&) = delete;
  WorldBuffer& operator=(const WorldBuffer&) = delete;

  // An 8-bit 'argb' image, not cleared.
  PF_Err Allocate(A_long width, A_long height);
  PF_Err Dispose();
  // The image, or null when none is held or it has no pixels.
  PF_EffectWorld* Image();

 private:
  bool allocated_ = false;
  EffectContext& context_;
  PF_EffectWorld world_{};
};

PF_Pixel ReadColor8(PF_InData* in_data, PF_ParamIndex index, A_long time, A_long time_step,
                    A_u_long time_scale);
PF_Pixel16 ReadColor16(EffectContext& context, PF_ParamIndex index, A_long time, A_long time_step,
                       A_u_long time_scale);

}  // namespace vox
