// The composition the effect's light setup asks the AEGP suites about: the
// effect's own layer (index 0) followed by the lights of a composition file.
#pragma once

#include <deque>
#include <vector>

#include "host_api/suites.h"

namespace vox::ofx {

struct CompLight {
  AEGP_LightType type = AEGP_LightType_POINT;
  bool active = true;
  A_Matrix4 to_world{};      // rows: the light's axes, then its position
  double intensity = 100.0;  // percent
  AEGP_ColorVal color{1.0, 1.0, 1.0, 1.0};
  double cone_angle = 90.0;    // degrees
  double cone_feather = 50.0;  // percent
};

// Handles point at records held here and stay valid while it lives.
class CompLights {
 public:
  explicit CompLights(const std::vector<CompLight>& lights);
  CompLights(const CompLights&) = delete;
  CompLights& operator=(const CompLights&) = delete;

  AEGP_LayerH EffectLayer();

  // The suites answer from the composition behind each handle; a null handle
  // answers PF_Err_BAD_CALLBACK_PARAM. Streams: INTENSITY, CONE_ANGLE and
  // CONE_FEATHER as one value, COLOR as a colour.
  static const AEGP_LayerSuite5& LayerSuite();
  static const AEGP_LightSuite1& LightSuite();
  static const AEGP_StreamSuite4& StreamSuite();

  struct Slot {
    CompLights* owner;
    A_long index;  // 0: the effect's layer
  };
  A_long num_layers() const { return static_cast<A_long>(slots_.size()); }
  Slot& slot(A_long index) { return slots_[static_cast<std::size_t>(index)]; }
  const CompLight* light(A_long index) const;  // null for the effect's layer

 private:
  std::vector<CompLight> lights_;
  std::deque<Slot> slots_;
};

}  // namespace vox::ofx
