// The effect's 22 parameters in registration order: one table that the
// registration, the command-line renderer and the tests all read.
#pragma once

#include <array>
#include <string_view>
#include <vector>

#include "effect/fixed_point.h"
#include "effect/param_index.h"
#include "host_api/effect_api.h"

namespace vox {

struct SliderSpec {
  PF_Fixed valid_min, valid_max;
  PF_Fixed slider_min, slider_max;
  PF_Fixed dephault;
  A_short precision;
};

struct PopupSpec {
  const char* choices;  // GBK, '|'-separated, handed to the host
  const char* choices_utf8;
  const char* choices_key;  // stable English names for tools, same order
  A_short num_choices;
  A_short dephault;
};

struct PointSpec {
  PF_Fixed x_dephault, y_dephault;  // percent of the layer's width and height
};

struct ParamSpec {
  PF_ParamIndex index = 0;
  A_long id = 0;  // stored in projects: never changes
  PF_ParamType type = 0;
  const char* name = nullptr;  // GBK bytes, as the host receives them; null for group ends
  const char* name_utf8 = nullptr;
  const char* key = nullptr;  // stable English key for tools; null for groups
  // What the parameter does and its unit, in English: the command line's
  // description and the OpenFX hint.
  const char* gloss = nullptr;
  const char* unit = "";  // as values may carry it: "px", "%", "deg"
  PF_ParamFlags flags = 0;
  PF_ParamUIFlags ui_flags = 0;
  SliderSpec slider{};        // PF_Param_FIX_SLIDER
  PopupSpec popup{};          // PF_Param_POPUP
  PF_Pixel color{};           // PF_Param_COLOR
  PointSpec point{};          // PF_Param_POINT
  PF_Fixed angle = 0;         // PF_Param_ANGLE, degrees
  A_long layer_dephault = 0;  // PF_Param_LAYER
};

inline constexpr PF_ParamFlags kSupervisedFixed =
    PF_ParamFlag_CANNOT_TIME_VARY | PF_ParamFlag_SUPERVISE;

// Escapes are broken where a hex digit would follow, e.g. before "Alpha".
// One braced entry per parameter reads as the table it is, so the formatter
// leaves it alone.
// clang-format off
inline constexpr std::array<ParamSpec, 22> kParamTable{{
    {.index = kGroupSurface, .id = 1, .type = PF_Param_GROUP_START,
     .name = "Voxamere", .name_utf8 = "Voxamere",
     .gloss = "the surface: which channel shapes it, how soft it is and how much is cut away"},
    {.index = kDropLayer, .id = 2, .type = PF_Param_LAYER,
     .name = "\xc2\xe4\xb5\xe3\xb2\xe3", .name_utf8 = "落点层", .key = "drop_layer",
     .gloss = "drop layer: the layer that shapes the surface",
     .layer_dephault = PF_LayerDefault_MYSELF},
    {.index = kProperty, .id = 3, .type = PF_Param_POPUP,
     .name = "\xcc\xd8\xd0\xd4", .name_utf8 = "特性", .key = "property",
     .gloss = "property: which channel of the drop layer becomes the height of the surface",
     .popup = {"\xba\xec|\xc2\xcc|\xc0\xb6|" "Alpha|\xd5\xd5\xb6\xc8|\xc1\xc1\xb6\xc8",
               "红|绿|蓝|Alpha|照度|亮度", "red|green|blue|alpha|luminance|brightness", 6, 6}},
    {.index = kSoftness, .id = 4, .type = PF_Param_FIX_SLIDER,
     .name = "\xc8\xe1\xbb\xaf", .name_utf8 = "柔化", .key = "softness",
     .gloss = "softness: smoothing radius of the surface, in pixels", .unit = "px",
     .slider = {Fix(0), Fix(500), Fix(1), Fix(50), Fix(20), 1}},
    {.index = kCutAway, .id = 5, .type = PF_Param_FIX_SLIDER,
     .name = "\xc7\xd0\xb3\xfd", .name_utf8 = "切除", .key = "cut_away",
     .gloss = "cut away: how much of the height is removed, in percent; what falls below zero "
              "leaves no surface",
     .unit = "%",
     .slider = {Fix(0), Fix(100), Fix(0), Fix(100), Fix(25), 1}},
    {.index = kGroupSurfaceEnd, .id = 6, .type = PF_Param_GROUP_END, .gloss = "end of the first group"},
    {.index = kGroupLighting, .id = 7, .type = PF_Param_GROUP_START,
     .name = "\xd5\xd5\xc3\xf7", .name_utf8 = "照明",
     .gloss = "lighting: the effect's own light or the composition's lights"},
    {.index = kUsing, .id = 22, .type = PF_Param_POPUP,
     .name = "\xca\xb9\xd3\xc3", .name_utf8 = "使用", .key = "using",
     .gloss = "using: which light, the effect's own or the composition's",
     .flags = kSupervisedFixed,
     .popup = {"\xd0\xa7\xb9\xfb\xb5\xc6\xb9\xe2|AE \xb5\xc6\xb9\xe2", "效果灯光|AE 灯光",
               "effect|comp", 2, 1}},
    {.index = kLightIntensity, .id = 8, .type = PF_Param_FIX_SLIDER,
     .name = "\xd5\xd5\xc3\xf7\xc7\xbf\xb6\xc8", .name_utf8 = "照明强度",
     .key = "light_intensity",
     .gloss = "light intensity: how bright the effect's light is, in percent", .unit = "%",
     .flags = PF_ParamFlag_COLLAPSE_TWIRLY,
     .slider = {Fix(0), Fix(1000), Fix(0), Fix(150), Fix(100), 1}},
    {.index = kLightColor, .id = 9, .type = PF_Param_COLOR,
     .name = "\xb5\xc6\xb9\xe2\xd1\xd5\xc9\xab", .name_utf8 = "灯光颜色", .key = "light_color",
     .gloss = "light colour: the colour of the effect's light, as red, green and blue",
     .color = {255, 255, 255, 255}},
    {.index = kLightType, .id = 10, .type = PF_Param_POPUP,
     .name = "\xb5\xc6\xb9\xe2\xc0\xe0\xd0\xcd", .name_utf8 = "灯光类型", .key = "light_type",
     .gloss = "light type: distant, from one direction, or point, from one position",
     .flags = kSupervisedFixed,
     .popup = {"\xc6\xbd\xd0\xd0\xb9\xe2|\xb5\xe3\xb9\xe2", "平行光|点光", "distant|point", 2, 1}},
    {.index = kLightHeight, .id = 11, .type = PF_Param_FIX_SLIDER,
     .name = "\xb5\xc6\xb9\xe2\xb8\xdf\xb6\xc8", .name_utf8 = "灯光高度", .key = "light_height",
     .gloss = "light height: how high the light stands over the image, in percent; negative is "
              "behind it",
     .unit = "%",
     .flags = PF_ParamFlag_COLLAPSE_TWIRLY,
     .slider = {Fix(-100), Fix(100), Fix(0), Fix(100), Fix(65), 1}},
    {.index = kLightPosition, .id = 12, .type = PF_Param_POINT,
     .name = "\xb5\xc6\xb9\xe2\xce\xbb\xd6\xc3", .name_utf8 = "灯光位置", .key = "light_position",
     .gloss = "light position: where the point light stands, in pixels", .unit = "px",
     .ui_flags = PF_PUI_DISABLED,
     .point = {Fix(25), Fix(25)}},
    {.index = kLightDirection, .id = 13, .type = PF_Param_ANGLE,
     .name = "\xd5\xd5\xc3\xf7\xb7\xbd\xcf\xf2", .name_utf8 = "照明方向",
     .key = "light_direction",
     .gloss = "light direction: where the distant light comes from, in degrees; 0 from above, "
              "90 from the right",
     .unit = "deg",
     .flags = PF_ParamFlag_COLLAPSE_TWIRLY, .angle = Fix(-45)},
    {.index = kGroupLightingEnd, .id = 14, .type = PF_Param_GROUP_END, .gloss = "end of the lighting group"},
    {.index = kGroupShading, .id = 15, .type = PF_Param_GROUP_START,
     .name = "\xd2\xf5\xd3\xb0", .name_utf8 = "阴影",
     .gloss = "shading: how the surface takes the light"},
    {.index = kAmbient, .id = 16, .type = PF_Param_FIX_SLIDER,
     .name = "\xbb\xb7\xbe\xb3", .name_utf8 = "环境", .key = "ambient",
     .gloss = "ambient: light that reaches every point alike, in percent", .unit = "%",
     .slider = {Fix(0), Fix(200), Fix(0), Fix(100), Fix(75), 1}},
    {.index = kDiffuse, .id = 17, .type = PF_Param_FIX_SLIDER,
     .name = "\xc0\xa9\xc9\xa2", .name_utf8 = "扩散", .key = "diffuse",
     .gloss = "diffuse: light the surface scatters evenly, in percent", .unit = "%",
     .slider = {Fix(0), Fix(100), Fix(0), Fix(100), Fix(25), 1}},
    {.index = kSpecular, .id = 18, .type = PF_Param_FIX_SLIDER,
     .name = "\xb7\xb4\xc9\xe4", .name_utf8 = "反射", .key = "specular",
     .gloss = "specular: strength of the highlights, in percent", .unit = "%",
     .slider = {Fix(0), Fix(100), Fix(0), Fix(100), Fix(100), 1}},
    // The limits are 0.001, 0.5, 0.25 and 0.025 truncated to 16.16.
    {.index = kRoughness, .id = 19, .type = PF_Param_FIX_SLIDER,
     .name = "\xb4\xd6\xb2\xda\xb6\xc8", .name_utf8 = "粗糙度", .key = "roughness",
     .gloss = "roughness: how wide the highlights spread, a number without unit; the highlight "
              "exponent is its reciprocal",
     .slider = {65, 32768, 65, 16384, 1638, 3}},
    {.index = kMetal, .id = 20, .type = PF_Param_FIX_SLIDER,
     .name = "\xd6\xca\xb8\xd0", .name_utf8 = "质感", .key = "metal",
     .gloss = "metal: how far the highlights take the surface's colour, in percent", .unit = "%",
     .slider = {Fix(0), Fix(100), Fix(0), Fix(100), Fix(100), 1}},
    {.index = kGroupShadingEnd, .id = 21, .type = PF_Param_GROUP_END, .gloss = "end of the shading group"},
}};
// clang-format on

// The table holds the parameters at their index, from 1.
constexpr bool TableInIndexOrder() {
  for (std::size_t i = 0; i < kParamTable.size(); ++i) {
    if (kParamTable[i].index != static_cast<PF_ParamIndex>(i + 1)) return false;
  }
  return true;
}
static_assert(TableInIndexOrder());

constexpr const ParamSpec& ParamEntry(PF_ParamIndex index) {
  return kParamTable[static_cast<std::size_t>(index - 1)];
}

// A popup's '|'-separated choices, from any of its three lists, in order.
inline std::vector<std::string_view> SplitChoices(std::string_view list) {
  std::vector<std::string_view> choices;
  for (;;) {
    const std::size_t bar = list.find('|');
    choices.push_back(list.substr(0, bar));
    if (bar == std::string_view::npos) return choices;
    list.remove_prefix(bar + 1);
  }
}

// A point's default is a percentage of the layer's width or height: the
// position along a side of `length`.
constexpr double PointDefault(PF_Fixed percent, double length) {
  return FromFixed(percent) * 0.01 * length;
}

}  // namespace vox
