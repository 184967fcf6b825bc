// The frame's shading model from the shading parameters, lit by the effect light
// or by the lights of the composition that holds the effect's layer.
#include "shading/light_setup.h"

#include <cmath>

#include "effect/fixed_point.h"
#include "effect/host_guards.h"
#include "effect/effect_context.h"
#include "effect/param_index.h"

namespace vox {

namespace {

constexpr double kPercent = 0.01;
constexpr double kRadiansPerDegree = 0.017453292519943295;
constexpr double kSmallestFeather = 1.0;  // percent

double Percent(PF_Fixed value) {
  return FromFixed(value) * kPercent;
}

const PF_ParamDef& Param(const EffectContext& context, PF_ParamIndex index) {
  return *context.params[index];
}

Vec3 Normalised(const PF_ANSICallbacks& ansi, const Vec3& v) {
  const double length = ansi.sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  return {v.x / length, v.y / length, v.z / length};
}

// The light of the effect's own parameters. Position and height are in layer
// units; the height grows with the layer so the look holds at every size.
LightSource EffectLight(EffectContext& context, const ScaleFactors& scale, ColorDepth depth) {
  PF_InData* in_data = context.in_data;
  const PF_ANSICallbacks& ansi = in_data->utils->ansi;

  const double intensity = Percent(Param(context, kLightIntensity).u.fd.value);
  const double height = Percent(Param(context, kLightHeight).u.fd.value);
  const double degrees = FromFixed(Param(context, kLightDirection).u.ad.value);

  LightSource light{};
  light.type = static_cast<std::uint16_t>(Param(context, kLightType).u.pd.value);

  // 0 degrees puts the light above the image, 90 to its right.
  const double theta = (180.0 - degrees) * kRadiansPerDegree;
  const double spread = 1.0 - std::fabs(height);
  light.direction = Normalised(ansi, {ansi.sin(theta) * spread, ansi.cos(theta) * spread, height});

  const PF_LayerDef& input = Param(context, kInputLayer).u.ld;
  const double layer_width = static_cast<double>(input.width) * scale.to_layer_x;
  const double layer_height = static_cast<double>(input.height) * scale.to_layer_y;
  const PF_PointDef& point = Param(context, kLightPosition).u.td;
  light.position = {FromFixed(point.x_value) * scale.to_layer_x,
                    FromFixed(point.y_value) * scale.to_layer_y,
                    (layer_width + layer_height) * height * 0.5};

  if (depth == ColorDepth::k16) {
    const PF_Pixel16 c = ReadColor16(context, kLightColor, in_data->current_time,
                                     in_data->time_step, in_data->time_scale);
    light.color = {static_cast<double>(c.red) * intensity / 32768.0,
                   static_cast<double>(c.green) * intensity / 32768.0,
                   static_cast<double>(c.blue) * intensity / 32768.0};
  } else {
    const PF_Pixel c = ReadColor8(in_data, kLightColor, in_data->current_time, in_data->time_step,
                                  in_data->time_scale);
    light.color = {static_cast<double>(c.red) * intensity / 255.0,
                   static_cast<double>(c.green) * intensity / 255.0,
                   static_cast<double>(c.blue) * intensity / 255.0};
  }
  return light;
}

// A light's stream at the comp time, after expressions.
PF_Err StreamValue(const AEGP_StreamSuite4& streams, AEGP_LayerH layer, AEGP_LayerStream stream,
                   const A_Time& comp_time, AEGP_StreamVal2& value) {
  AEGP_StreamType type = AEGP_StreamType_NO_DATA;
  return streams.AEGP_GetLayerStreamValue(layer, stream, AEGP_LTimeMode_CompTime, &comp_time, 0,
                                          &value, &type);
}

}  // namespace

std::unique_ptr<ShadingModel> BuildShadingModel(EffectContext& context, const ScaleFactors& scale,
                                                ColorDepth depth) {
  PF_InData* in_data = context.in_data;
  const double ambient = Percent(Param(context, kAmbient).u.fd.value);
  const double diffuse = Percent(Param(context, kDiffuse).u.fd.value);
  const double specular = Percent(Param(context, kSpecular).u.fd.value);
  // Roughness is shown as a plain number; the highlight exponent is its reciprocal.
  const double exponent = kFixedOne / static_cast<double>(Param(context, kRoughness).u.fd.value);
  const double metal = Percent(Param(context, kMetal).u.fd.value);

  auto model = std::make_unique<ShadingModel>(in_data, ambient, diffuse, specular, metal, exponent);

  // The composition's lights stand alone; without any, the effect light is used after all.
  if (Param(context, kUsing).u.pd.value != kUsingEffectLight &&
      GatherCompLights(context, *model, in_data->current_time, in_data->time_scale)) {
    return model;
  }
  model->AddAmbient({1.0, 1.0, 1.0});
  model->AddLight(EffectLight(context, scale, depth));
  return model;
}

// Any failing host call ends the walk with false; lights added before it stay.
bool GatherCompLights(EffectContext& context, ShadingModel& model, A_long current_time,
                      A_u_long time_scale) {
  PF_InData* in_data = context.in_data;
  const PF_ANSICallbacks& ansi = in_data->utils->ansi;
  PF_ProgPtr effect_ref = in_data->effect_ref;

  const AEGP_PFInterfaceSuite1& effect_suite = *context.suites.GetPFInterfaceSuite1();
  A_Time comp_time{};
  if (effect_suite.AEGP_ConvertEffectToCompTime(effect_ref, current_time < 0 ? 0 : current_time,
                                                time_scale, &comp_time) != PF_Err_NONE) {
    return false;
  }
  AEGP_LayerH effect_layer = nullptr;
  if (effect_suite.AEGP_GetEffectLayer(effect_ref, &effect_layer) != PF_Err_NONE ||
      effect_layer == nullptr) {
    return false;
  }

  const AEGP_LayerSuite5& layers = *context.suites.GetLayerSuite5();
  AEGP_CompH comp = nullptr;
  if (layers.AEGP_GetLayerParentComp(effect_layer, &comp) != PF_Err_NONE || comp == nullptr) {
    return false;
  }
  A_long layer_count = 0;
  if (layers.AEGP_GetCompNumLayers(comp, &layer_count) != PF_Err_NONE) return false;
  // The effect's layer alone cannot be a light.
  if (layer_count <= 1) return false;

  for (A_long i = 0; i < layer_count; ++i) {
    AEGP_LayerH layer = nullptr;
    if (layers.AEGP_GetCompLayerByIndex(comp, i, &layer) != PF_Err_NONE) return false;
    if (layer == nullptr) continue;

    A_Boolean active = 0;
    if (layers.AEGP_IsVideoActive(layer, AEGP_LTimeMode_CompTime, &comp_time, &active) !=
        PF_Err_NONE) {
      return false;
    }
    if (!active) continue;

    AEGP_ObjectType object_type = AEGP_ObjectType_NONE;
    if (layers.AEGP_GetLayerObjectType(layer, &object_type) != PF_Err_NONE) return false;
    if (object_type != AEGP_ObjectType_LIGHT) continue;

    AEGP_LightType light_type = AEGP_LightType_NONE;
    if (context.suites.GetLightSuite1()->AEGP_GetLightType(layer, &light_type) != PF_Err_NONE) {
      return false;
    }
    if (light_type != AEGP_LightType_PARALLEL && light_type != AEGP_LightType_SPOT &&
        light_type != AEGP_LightType_POINT && light_type != AEGP_LightType_AMBIENT) {
      continue;
    }

    A_Matrix4 to_world{};
    if (layers.AEGP_GetLayerToWorldXformFromView(layer, &comp_time, &comp_time, &to_world) !=
        PF_Err_NONE) {
      return false;
    }

    const AEGP_StreamSuite4& streams = *context.suites.GetStreamSuite4();
    AEGP_StreamVal2 intensity{};
    if (StreamValue(streams, layer, AEGP_LayerStream_INTENSITY, comp_time, intensity) !=
        PF_Err_NONE) {
      return false;
    }
    const double k = intensity.one_d * kPercent;
    AEGP_StreamVal2 value{};
    if (StreamValue(streams, layer, AEGP_LayerStream_COLOR, comp_time, value) != PF_Err_NONE) {
      return false;
    }
    const Rgb color{value.color.red * k, value.color.green * k, value.color.blue * k};

    if (light_type == AEGP_LightType_AMBIENT) {
      model.AddAmbient(color);
      continue;
    }

    const double(&m)[4][4] = to_world.mat;
    LightSource light{};
    light.type = light_type == AEGP_LightType_PARALLEL ? kLightKindDistant
                 : light_type == AEGP_LightType_POINT  ? kLightKindPoint
                                                       : kLightKindSpot;
    light.color = color;
    // World z points away from the viewer, the shading frame's toward it; the
    // reversed z axis points from the scene back to the light.
    light.direction = Normalised(ansi, {-m[2][0], -m[2][1], m[2][2]});
    // World units are taken as layer units as they are.
    light.position = {m[3][0], m[3][1], -m[3][2]};

    if (light_type == AEGP_LightType_SPOT) {
      AEGP_StreamVal2 cone_angle{};
      if (StreamValue(streams, layer, AEGP_LayerStream_CONE_ANGLE, comp_time, cone_angle) !=
          PF_Err_NONE) {
        return false;
      }
      AEGP_StreamVal2 cone_feather{};
      if (StreamValue(streams, layer, AEGP_LayerStream_CONE_FEATHER, comp_time, cone_feather) !=
          PF_Err_NONE) {
        return false;
      }
      // Every cone keeps at least a thin soft edge.
      const double feather =
          cone_feather.one_d < kSmallestFeather ? kSmallestFeather : cone_feather.one_d;
      const double half = cone_angle.one_d * 0.5 * kRadiansPerDegree;
      light.cone_outer = ansi.cos(half);
      light.cone_inner = ansi.cos((1.0 - feather * kPercent) * half);
    }
    model.AddLight(light);
  }
  return model.ambient_set() || model.lights_offered() > 0;
}

}  // namespace vox
