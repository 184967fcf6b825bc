// The composition the AEGP suites describe: the effect's layer, other layers
// and lights.
#pragma once

#include <cstddef>
#include <deque>
#include <string>

#include "host_api/suites.h"
#include "scene/light_pose.h"

namespace vox::host {

class SoftwareHost;

struct Layer {
  std::string name;
  AEGP_ObjectType object_type = AEGP_ObjectType_AV;
  AEGP_LightType light_type = AEGP_LightType_NONE;  // any value is passed through
  bool active = true;                               // IsVideoActive at every time
  A_Matrix4 to_world = scene::IdentityMatrix();
  double intensity = 100.0;  // percent
  AEGP_ColorVal color{1.0, 1.0, 1.0, 1.0};
  double cone_angle = 90.0;    // degrees
  double cone_feather = 50.0;  // percent

  static Layer Av(std::string name = "layer");
  static Layer Light(AEGP_LightType type, A_Matrix4 to_world, double intensity = 100.0,
                     AEGP_ColorVal color = {1.0, 1.0, 1.0, 1.0});
};

// Layer and composition handles point at records owned here, so they stay
// valid until the composition is destroyed; layers are never removed.
class Composition {
 public:
  // The effect's own layer is layer 0, an AV layer.
  explicit Composition(SoftwareHost& host);
  Composition(const Composition&) = delete;
  Composition& operator=(const Composition&) = delete;

  // Appends a layer; returns its index.
  A_long Add(const Layer& layer);
  Layer& layer(A_long index);
  const Layer& layer(A_long index) const;
  A_long num_layers() const { return static_cast<A_long>(layers_.size()); }

  A_long effect_layer() const { return effect_layer_; }
  void set_effect_layer(A_long index) { effect_layer_ = index; }

  // ConvertEffectToCompTime answers {what_time + comp_time_offset, time_scale}:
  // the effect layer starts comp_time_offset ticks (of the same scale) into the
  // composition.
  A_long comp_time_offset = 0;

  // Handles as the AEGP suites hand them out, and back.
  AEGP_LayerH Handle(A_long index);
  AEGP_CompH CompHandle();
  // Null for a null handle; handles must come from a live composition.
  static Composition* FromHandle(AEGP_CompH comp);
  // The composition and index behind a layer handle; null for a null handle.
  static Composition* FromHandle(AEGP_LayerH layer, A_long* index);

  SoftwareHost& host() { return host_; }

 private:
  struct Slot {
    Composition* owner;
    A_long index;
    Layer layer;
  };

  SoftwareHost& host_;
  std::deque<Slot> layers_;
  A_long effect_layer_ = 0;
};

}  // namespace vox::host
