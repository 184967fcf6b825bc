// The lighting model's construction, its lights and the per-pixel shading.
#include "shading/shading_model.h"

#include <limits>

namespace vox {

namespace {

// Keeps point and spot distances away from zero when a light sits on the pixel.
constexpr double kDistanceGuard = 0.00001;
constexpr double kSmallestExponent = 0.5;

double Dot(const Vec3& a, const Vec3& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}

double NonNegative(double value) {
  return value > 0.0 ? value : 0.0;
}

}  // namespace

ShadingModel::ShadingModel(PF_InData* in_data, double ambient, double diffuse, double specular,
                           double metal, double exponent)
    : ambient_(ambient),
      diffuse_(diffuse),
      specular_(specular),
      metal_(metal),
      exponent_(exponent <= kSmallestExponent ? kSmallestExponent : exponent),
      in_data_(in_data) {}

void ShadingModel::AddAmbient(const Rgb& color) {
  ambient_light_.red += ambient_ * color.red;
  ambient_light_.green += ambient_ * color.green;
  ambient_light_.blue += ambient_ * color.blue;
  ambient_set_ = true;
}

bool ShadingModel::AddLight(const LightSource& source) {
  // Held at its top rather than wrapping: a wrap to 0 would read as "no light
  // offered" and swap the composition's lights for the effect's own.
  if (lights_offered_ != std::numeric_limits<std::uint16_t>::max()) ++lights_offered_;
  if (light_count_ == kMaxLights) return false;
  const Rgb& color = source.color;
  if (color.red == 0.0 && color.green == 0.0 && color.blue == 0.0) return true;

  LightSlot& slot = slots_[light_count_];
  slot.type = source.type;
  slot.diffuse_color = {diffuse_ * color.red, diffuse_ * color.green, diffuse_ * color.blue};
  // Negative channels darken through the diffuse term but never highlight.
  slot.specular_color = {specular_ * NonNegative(color.red), specular_ * NonNegative(color.green),
                         specular_ * NonNegative(color.blue)};
  slot.direction = source.direction;
  slot.position = source.position;
  slot.cone_outer = source.cone_outer;
  slot.cone_inner = source.cone_inner;
  ++light_count_;
  return true;
}

Rgb ShadingModel::Shade(const Rgb& base, const Vec3& normal, double x, double y) const {
  const PF_ANSICallbacks& ansi = in_data_->utils->ansi;
  Rgb diffuse_light = ambient_light_;
  Rgb specular_light{0.0, 0.0, 0.0};

  // The viewer direction (0, 0, 1) mirrored about the normal; the same for every light.
  const Vec3 mirrored{-2.0 * normal.z * normal.x, -2.0 * normal.z * normal.y,
                      1.0 - 2.0 * normal.z * normal.z};

  for (std::uint16_t i = 0; i < light_count_; ++i) {
    const LightSlot& slot = slots_[i];
    Vec3 to_light{};
    double cone = 1.0;
    if (slot.type == kLightKindDistant) {
      to_light = slot.direction;
    } else if (slot.type == kLightKindPoint || slot.type == kLightKindSpot) {
      const Vec3 d{slot.position.x - x, slot.position.y - y, slot.position.z - 0.0};
      const double length = ansi.sqrt(d.x * d.x + d.y * d.y + d.z * d.z) + kDistanceGuard;
      to_light = {d.x / length, d.y / length, d.z / length};
      if (slot.type == kLightKindSpot) {
        const double c = Dot(slot.direction, to_light);
        if (c < slot.cone_outer) continue;
        if (c < slot.cone_inner) {
          const double t = (c - slot.cone_outer) / (slot.cone_inner - slot.cone_outer);
          if (t <= 0.0) {
            cone = 0.0;
          } else if (t < 1.0) {
            cone = t * t * (3.0 - 2.0 * t);
          }
        }
      }
    } else {
      continue;
    }

    const double n = Dot(normal, to_light);
    if (n > 0.0) {
      diffuse_light.red = diffuse_light.red + cone * n * slot.diffuse_color.red;
      diffuse_light.green = diffuse_light.green + cone * n * slot.diffuse_color.green;
      diffuse_light.blue = diffuse_light.blue + cone * n * slot.diffuse_color.blue;
    }
    // Looked at apart from n: a light grazing from behind still leaves a highlight.
    const double s = -Dot(to_light, mirrored);
    if (s > 0.0) {
      const double highlight = ansi.pow(s, exponent_);
      specular_light.red = specular_light.red + cone * highlight * slot.specular_color.red;
      specular_light.green = specular_light.green + cone * highlight * slot.specular_color.green;
      specular_light.blue = specular_light.blue + cone * highlight * slot.specular_color.blue;
    }
  }

  // metal 0 leaves the highlight in the light's colour, metal 1 tints it with the surface.
  return {
      base.red * diffuse_light.red + (1.0 + metal_ * (base.red - 1.0)) * specular_light.red,
      base.green * diffuse_light.green + (1.0 + metal_ * (base.green - 1.0)) * specular_light.green,
      base.blue * diffuse_light.blue + (1.0 + metal_ * (base.blue - 1.0)) * specular_light.blue};
}

}  // namespace vox
