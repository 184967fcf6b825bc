// Reading the OpenFX parameters into the effect's parameter records.
#include "ofx/param_reader.h"

#include <algorithm>
#include <cmath>

#include "effect/param_table.h"
#include "ofx/output_choice.h"
#include "ofx/param_names.h"
#include "ofx/plugin_identity.h"

namespace vox::ofx {
namespace {

// Turns one instance's OpenFX values at one time into the effect's parameter records. ReadParams
// walks the table, resets each record and has ReadOne fetch and convert the value by the entry's
// type; ParamValues carries the parameter set and the time. The composition file and the output
// choice follow under names of their own. The first failure ends the read, so the records are
// complete just when kOfxStatOK comes back.
A_u_char Channel8(double c) {
  // Rounds to nearest after clamping: 0.5 gives floor(128.0) = 128, and 1.7 gives 255. The caller
  // must have ruled out NaN, which the clamp would let through to the integer cast.
  return static_cast<A_u_char>(std::floor(std::clamp(c, 0.0, 1.0) * 255.0 + 0.5));
}

class ParamValues {
 public:
  ParamValues(const HostSuites& suites, OfxParamSetHandle set, OfxTime time)
      : suites_(suites), set_(set), time_(time) {}

  // The number and types of the out pointers must match the parameter's kind, since the suite call
  // is variadic and cannot check them: one for a number, choice or string, two for a point, three
  // for a colour.
  template <typename... Out>
  OfxStatus Get(const char* name, Out*... out) const {
    OfxParamHandle param = nullptr;
    if (const OfxStatus status = suites_.param->paramGetHandle(set_, name, &param, nullptr);
        status != kOfxStatOK) {
      return status;
    }
    return suites_.param->paramGetValueAtTime(param, time_, out...);
  }

 private:
  const HostSuites& suites_;
  OfxParamSetHandle set_;
  OfxTime time_;
};

OfxStatus ReadOne(const ParamValues& values, const ParamSpec& entry, const PointMapping& mapping,
                  PF_ParamDef& def, PF_PixelFloat& light_color) {
  const std::string name = OfxParamName(entry);
  switch (entry.type) {
    case PF_Param_FIX_SLIDER: {
      double v = 0;
      if (const OfxStatus s = values.Get(name.c_str(), &v); s != kOfxStatOK) return s;
      if (std::isnan(v)) return kOfxStatErrValue;
      def.u.fd.value = ToFixed(v);
      return kOfxStatOK;
    }
    case PF_Param_ANGLE: {
      double v = 0;
      if (const OfxStatus s = values.Get(name.c_str(), &v); s != kOfxStatOK) return s;
      if (std::isnan(v)) return kOfxStatErrValue;
      def.u.ad.value = ToFixed(v);
      return kOfxStatOK;
    }
    case PF_Param_POPUP: {
      int choice = 0;
      if (const OfxStatus s = values.Get(name.c_str(), &choice); s != kOfxStatOK) return s;
      // The host counts from 0 and the effect from 1: with 4 choices, host value 2 becomes 3, and
      // 9 is held at 4.
      def.u.pd.value = std::clamp<A_long>(choice + 1, 1, entry.popup.num_choices);
      def.u.pd.num_choices = entry.popup.num_choices;
      return kOfxStatOK;
    }
    case PF_Param_COLOR: {
      double r = 0, g = 0, b = 0;
      if (const OfxStatus s = values.Get(name.c_str(), &r, &g, &b); s != kOfxStatOK) return s;
      if (std::isnan(r) || std::isnan(g) || std::isnan(b)) return kOfxStatErrValue;
      def.u.cd.value = {255, Channel8(r), Channel8(g), Channel8(b)};
      // The record above has 8 bits a channel and is clamped; this copy keeps the host's precision
      // and values beyond 1.
      light_color = {1.0f, static_cast<float>(r), static_cast<float>(g), static_cast<float>(b)};
      return kOfxStatOK;
    }
    case PF_Param_POINT: {
      double x = 0, y = 0;
      if (const OfxStatus s = values.Get(name.c_str(), &x, &y); s != kOfxStatOK) return s;
      if (std::isnan(x) || std::isnan(y)) return kOfxStatErrValue;
      // With x1 = 100, aspect 2 and scale 0.5, x = 300 gives 200 / 2 * 0.5 = 50. For y, y2 = 1080
      // and y = 270 give 810 * 0.5 = 405 from the top.
      def.u.td.x_value =
          ToFixed((x - mapping.source_rod.x1) / mapping.pixel_aspect * mapping.scale_x);
      def.u.td.y_value = ToFixed((mapping.source_rod.y2 - y) * mapping.scale_y);
      return kOfxStatOK;
    }
    // Entries that carry no value, such as groups, keep their reset record.
    default:
      return kOfxStatOK;
  }
}

}  // namespace

OfxStatus ReadParams(const HostSuites& suites, OfxImageEffectHandle instance, OfxTime time,
                     const PointMapping& mapping, EffectParams& params) {
  OfxParamSetHandle set = nullptr;
  if (const OfxStatus s = suites.effect->getParamSet(instance, &set); s != kOfxStatOK) return s;
  const ParamValues values(suites, set, time);
  for (const ParamSpec& entry : kParamTable) {
    // Records are placed by the entry's index, not by its position in the table.
    PF_ParamDef& def = params.defs[static_cast<std::size_t>(entry.index)];
    def = PF_ParamDef{};
    def.uu.id = entry.id;
    def.param_type = entry.type;
    // The skip comes after the reset, so skipped entries still have their id and type.
    if (!IsOfxParam(entry)) continue;
    if (const OfxStatus s = ReadOne(values, entry, mapping, def, params.light_color);
        s != kOfxStatOK) {
      // A value that is not a number has no place on any scale of the effect.
      if (s == kOfxStatErrValue) params.not_a_number = OfxParamName(entry);
      return s;
    }
  }
  char* file = nullptr;
  if (const OfxStatus s = values.Get(kCompFileParam, &file); s != kOfxStatOK) return s;
  // The characters belong to the host, so they are copied before the next suite call.
  params.comp_file = file != nullptr ? file : "";
  // Without a file there are no composition lights to choose.
  if (params.comp_file.empty()) params.defs[kUsing].u.pd.value = kUsingEffectLight;
  int output = 0;
  if (const OfxStatus s = values.Get(kOutputParam, &output); s != kOfxStatOK) return s;
  params.pass = OutputPass(output);
  return kOfxStatOK;
}

}  // namespace vox::ofx
