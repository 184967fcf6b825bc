// The host's side of one render of the effect's core, answered from OpenFX:
// the records, the interaction and utility callbacks, and the suites the core
// acquires. The core sees a host like any other; it never learns of OpenFX.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "host_api/suites.h"
#include "ofx/comp_lights.h"
#include "ofx/host_suites.h"
#include "ofx/images.h"
#include "ofx/param_reader.h"

namespace vox::ofx {

struct CoreFrame {
  PF_EffectWorld* input = nullptr;
  PF_EffectWorld* drop = nullptr;  // null: the input is its own drop layer
  EffectParams* params = nullptr;
  PF_RationalScale downsample_x{1, 1};
  PF_RationalScale downsample_y{1, 1};
  PF_RationalScale pixel_aspect{1, 1};
  bool high_quality = true;
  // The output pixels the render must fill, in the effect's pixels; the
  // iteration visits no others.
  PF_Rect window{};
  OfxTime time = 0;
};

class CoreHost {
 public:
  CoreHost(const HostSuites& suites, OfxImageEffectHandle instance, const CoreFrame& frame,
           const std::vector<CompLight>& lights);
  CoreHost(const CoreHost&) = delete;
  CoreHost& operator=(const CoreHost&) = delete;

  // Renders into output (the input's size and depth) and answers the core's
  // status. One render runs at a time in the process: the core's worker pool
  // has one slot.
  PF_Err Render(PF_EffectWorld& output);

  // Called by the callbacks.
  static CoreHost& From(PF_ProgPtr effect_ref);
  PF_Err Checkout(PF_ParamIndex index, PF_ParamDef* param) const;
  PF_Err Progress() const;
  PF_Err NewWorld(A_long width, A_long height, PF_NewWorldFlags flags, PF_EffectWorld* world);
  PF_Err DisposeWorld(PF_EffectWorld* world);
  const PF_Rect& window() const { return frame_.window; }
  const HostSuites& suites() const { return suites_; }
  const EffectParams& params() const { return *frame_.params; }
  CompLights& lights() { return lights_; }

 private:
  const HostSuites& suites_;
  OfxImageEffectHandle instance_;
  CoreFrame frame_;
  CompLights lights_;
  PF_UtilCallbacks utils_{};
  PF_InData in_data_{};
  PF_OutData out_data_{};
  std::array<PF_ParamDef*, kParamCount> param_list_{};
  std::vector<std::unique_ptr<EffectImage>> worlds_;
};

}  // namespace vox::ofx
