// The render's own host image as the height field's store.
#pragma once

#include "effect/host_guards.h"
#include "render/render_driver.h"

namespace vox {

class RenderHeights final : public HeightStore {
 public:
  explicit RenderHeights(EffectContext& context) : buffer_(context) {}
  PF_Err Allocate(A_long width, A_long height) override { return buffer_.Allocate(width, height); }
  PF_EffectWorld* Image() override { return buffer_.Image(); }

 private:
  WorldBuffer buffer_;
};

}  // namespace vox
