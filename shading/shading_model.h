// The frame's lighting model: ambient, diffuse and specular terms of up to 19
// distant, point and spot lights, evaluated in layer units with z toward the viewer.
#pragma once

#include <cstdint>

#include "host_api/effect_api.h"

namespace vox {

struct Rgb {
  double red, green, blue;
};

struct Vec3 {
  double x, y, z;
};

enum LightKind : std::uint16_t { kLightKindDistant = 1, kLightKindPoint = 2, kLightKindSpot = 3 };

struct LightSource {
  std::uint16_t type;
  Rgb color;          // already multiplied by the intensity
  Vec3 direction;     // unit vector from the surface toward the light
  Vec3 position;      // layer units; z is the height in front of the image
  double cone_outer;  // spot: cosine of the half cone angle
  double cone_inner;  // spot: cosine of the fully lit half angle
};

struct LightSlot {
  std::uint16_t type;
  Rgb diffuse_color;
  Rgb specular_color;
  Vec3 direction;
  Vec3 position;
  double cone_outer;
  double cone_inner;
};

class ShadingModel {
 public:
  static constexpr std::uint16_t kMaxLights = 19;

  ShadingModel(PF_InData* in_data, double ambient, double diffuse, double specular, double metal,
               double exponent);

  void AddAmbient(const Rgb& color);
  bool AddLight(const LightSource& source);
  // base in 0..1, normal of unit length, (x, y) in layer units; not clamped.
  Rgb Shade(const Rgb& base, const Vec3& normal, double x, double y) const;

  bool ambient_set() const { return ambient_set_; }
  std::uint16_t light_count() const { return light_count_; }
  std::uint16_t lights_offered() const { return lights_offered_; }
  const Rgb& ambient_light() const { return ambient_light_; }
  const LightSlot& slot(std::uint16_t i) const { return slots_[i]; }
  double exponent() const { return exponent_; }

 private:
  double ambient_;
  double diffuse_;
  double specular_;
  double metal_;
  double exponent_;
  PF_InData* in_data_;
  LightSlot slots_[kMaxLights]{};
  Rgb ambient_light_{0.0, 0.0, 0.0};
  bool ambient_set_ = false;
  std::uint16_t light_count_ = 0;
  std::uint16_t lights_offered_ = 0;
};

}  // namespace vox
