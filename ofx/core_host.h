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
#include "render/surface_passes.h"
#include "render/render_driver.h"

namespace vox::ofx {

struct CoreFrame {
  const PF_EffectWorld* input = nullptr;
  const PF_EffectWorld* drop = nullptr;  // null: the input is its own drop layer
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

  // The core's render in its two halves, into output (the input's size and
  // depth), answering the core's status. Renders may run side by side.
  PF_Err ComputeSurface(PF_EffectWorld& output, HeightStore& store, PF_EffectWorld** surface);
  PF_Err ShadeSurface(PF_EffectWorld& output, const PF_EffectWorld& surface);
  // One of the surface's passes into output instead of the result.
  PF_Err PassSurface(PF_EffectWorld& output, const PF_EffectWorld& surface, SurfacePass pass);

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
  // One command of the core on output: stage(context), failures caught.
  template <typename Stage>
  PF_Err Run(PF_EffectWorld& output, Stage stage);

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
