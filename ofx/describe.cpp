// Describing the effect, its clips and its parameters from the parameter table.
#include "ofx/describe.h"

#include <string>
#include <vector>

#include "effect/param_table.h"
#include "ofx/output_choice.h"
#include "ofx/param_names.h"
#include "ofx/plugin_identity.h"
#include "ofx/property_set.h"
#include "shell/effect_identity.h"

namespace vox::ofx {
namespace {

// Builds the plug-in's OpenFX description, mostly from the effect's parameter table. Describe sets
// the properties that hold in any context; DescribeInContext then defines the clips, walks
// kParamTable in order and adds the plug-in's own parameters. Each definition runs the same way: a
// suite call hands back a property set, and a PropertySet around it is filled in. The name of the
// group open at that point in the walk is passed down, so that controls land inside it. The first
// refusal from a define or lookup call ends the work and its status goes back to the caller.
OfxStatus DefineClip(const HostSuites& suites, OfxImageEffectHandle descriptor, const char* name,
                     bool optional) {
  OfxPropertySetHandle handle = nullptr;
  if (const OfxStatus status = suites.effect->clipDefine(descriptor, name, &handle);
      status != kOfxStatOK) {
    return status;
  }
  const PropertySet clip(*suites.property, handle);
  clip.SetStrings(kOfxImageEffectPropSupportedComponents, {kOfxImageComponentRGBA});
  // With tiles supported the host may ask for part of a frame.
  clip.SetInt(kOfxImageEffectPropSupportsTiles, 1);
  clip.SetInt(kOfxImageClipPropOptional, optional ? 1 : 0);
  clip.SetInt(kOfxImageClipPropIsMask, 0);
  // The clip's images are wanted at the render's own time only.
  clip.SetInt(kOfxImageEffectPropTemporalClipAccess, 0);
  return kOfxStatOK;
}

// Turns a slider's fixed-point numbers into doubles. Min and Max bound the value itself, while
// DisplayMin and DisplayMax bound only the travel of the slider, so a typed value may lie outside
// the travel yet inside the valid range.
void DescribeSlider(const PropertySet& param, const ParamSpec& entry) {
  const SliderSpec& s = entry.slider;
  param.SetString(kOfxParamPropDoubleType, kOfxParamDoubleTypePlain);
  param.SetDouble(kOfxParamPropDefault, FromFixed(s.dephault));
  param.SetDouble(kOfxParamPropMin, FromFixed(s.valid_min));
  param.SetDouble(kOfxParamPropMax, FromFixed(s.valid_max));
  param.SetDouble(kOfxParamPropDisplayMin, FromFixed(s.slider_min));
  param.SetDouble(kOfxParamPropDisplayMax, FromFixed(s.slider_max));
  param.SetInt(kOfxParamPropDigits, s.precision);
}

void DescribeChoice(const PropertySet& param, const ParamSpec& entry) {
  const std::vector<std::string> labels = ChoiceLabels(entry);
  for (std::size_t i = 0; i < labels.size(); ++i) {
    // All options share one property and differ by index, so the order of the labels fixes which
    // value stands for which label.
    param.SetString(kOfxParamPropChoiceOption, labels[i].c_str(), static_cast<int>(i));
  }
  // A table default of 3 becomes 2, which picks the third label.
  param.SetInt(kOfxParamPropDefault, entry.popup.dephault - 1);  // choices count from 0 here
}

// The point is a position in the picture: canonical coordinates, y up, its
// default given as a fraction of the picture from the bottom left.
void DescribePoint(const PropertySet& param, const ParamSpec& entry) {
  param.SetString(kOfxParamPropDoubleType, kOfxParamDoubleTypeXYAbsolute);
  // This covers the default alone; the parameter's values are still canonical coordinates.
  param.SetString(kOfxParamPropDefaultCoordinateSystem, kOfxParamCoordinatesNormalised);
  // Only y is turned over, since the table measures it from the top: a fraction of 0.25 from the
  // top is stored as 0.75 from the bottom.
  param.SetDoubles(kOfxParamPropDefault, {PointDefault(entry.point.x_dephault, 1.0),
                                          1.0 - PointDefault(entry.point.y_dephault, 1.0)});
}

// Must agree with the switch in DefineParam, which sets properties that belong to the type chosen
// here. Sliders and angles both take the default and become doubles; so would a new table type
// that gets no case of its own.
const char* OfxTypeOf(PF_ParamType type) {
  switch (type) {
    case PF_Param_GROUP_START:
      return kOfxParamTypeGroup;
    case PF_Param_POPUP:
      return kOfxParamTypeChoice;
    case PF_Param_COLOR:
      return kOfxParamTypeRGB;
    case PF_Param_POINT:
      return kOfxParamTypeDouble2D;
    default:
      return kOfxParamTypeDouble;
  }
}

// Defines one table entry: first the properties shared by all types, then those of its own type.
// An empty parent means that the entry sits outside any group.
OfxStatus DefineParam(const HostSuites& suites, OfxParamSetHandle params, const ParamSpec& entry,
                      const std::string& parent) {
  // DescribeInContext makes a group's name with the same call, so the parent given to a child
  // matches the name its group was defined under.
  const std::string name = OfxParamName(entry);
  OfxPropertySetHandle handle = nullptr;
  if (const OfxStatus status =
          suites.param->paramDefine(params, OfxTypeOf(entry.type), name.c_str(), &handle);
      status != kOfxStatOK) {
    return status;
  }
  const PropertySet param(*suites.property, handle);
  param.SetString(kOfxPropLabel, entry.name_utf8);
  param.SetString(kOfxParamPropScriptName, name.c_str());
  param.SetString(kOfxParamPropHint, entry.gloss);
  if (!parent.empty()) param.SetString(kOfxParamPropParent, parent.c_str());
  // OpenFX lets parameters of these value types animate by default, so the property is written
  // only to turn that off.
  if ((entry.flags & PF_ParamFlag_CANNOT_TIME_VARY) != 0) param.SetInt(kOfxParamPropAnimates, 0);
  switch (entry.type) {
    case PF_Param_GROUP_START:
      // The group is shown unfolded at first.
      param.SetInt(kOfxParamPropGroupOpen, 1);
      break;
    case PF_Param_FIX_SLIDER:
      DescribeSlider(param, entry);
      break;
    case PF_Param_ANGLE:
      // The angle type lets the host offer a dial; no range is set, so the host's default limits
      // apply.
      param.SetString(kOfxParamPropDoubleType, kOfxParamDoubleTypeAngle);
      param.SetDouble(kOfxParamPropDefault, FromFixed(entry.angle));
      break;
    case PF_Param_POPUP:
      DescribeChoice(param, entry);
      break;
    case PF_Param_COLOR:
      // Channels of 0 to 255 become 0 to 1, so 51 gives 0.2. The divisor has to be a
      // floating-point one: whole-number division would turn everything below 255 into 0.
      param.SetDoubles(kOfxParamPropDefault, {entry.color.red / 255.0, entry.color.green / 255.0,
                                              entry.color.blue / 255.0});
      break;
    case PF_Param_POINT:
      DescribePoint(param, entry);
      break;
    default:
      break;
  }
  return kOfxStatOK;
}

// Defines a parameter of the plug-in's own, not in the effect's table, with
// its label, script name and hint; `describe` sets the rest.
template <typename Describe>
OfxStatus DefineOwnParam(const HostSuites& suites, OfxParamSetHandle params, const char* type,
                         const char* name, const char* label, const std::string& hint,
                         Describe describe) {
  OfxPropertySetHandle handle = nullptr;
  if (const OfxStatus status = suites.param->paramDefine(params, type, name, &handle);
      status != kOfxStatOK) {
    return status;
  }
  const PropertySet param(*suites.property, handle);
  param.SetString(kOfxPropLabel, label);
  param.SetString(kOfxParamPropScriptName, name);
  param.SetString(kOfxParamPropHint, hint.c_str());
  // Parameters defined here hold one value for the whole clip.
  param.SetInt(kOfxParamPropAnimates, 0);
  // Runs last, so it can also override what was set above.
  describe(param);
  return kOfxStatOK;
}

// Defines the file parameter through DefineOwnParam. The parent is written as given, without
// DefineParam's test for an empty name, so the caller must have a group open.
OfxStatus DefineCompFile(const HostSuites& suites, OfxParamSetHandle params,
                         const std::string& parent) {
  return DefineOwnParam(suites, params, kOfxParamTypeString, kCompFileParam, kCompFileLabel,
                        "composition file (JSON) whose lights the composition choice uses",
                        [&](const PropertySet& param) {
                          param.SetString(kOfxParamPropStringMode, kOfxParamStringIsFilePath);
                          // The path has to name a file that is already there, so the host asks
                          // for one to open and not one to save.
                          param.SetInt(kOfxParamPropStringFilePathExists, 1);
                          param.SetString(kOfxParamPropDefault, "");
                          param.SetString(kOfxParamPropParent, parent.c_str());
                        });
}

// The plug-in's own choice of what it hands out, after the effect's parameters;
// its hint says what each choice holds.
OfxStatus DefineOutputChoice(const HostSuites& suites, OfxParamSetHandle params) {
  std::string hint = kOutputHint;
  for (const OutputOption& option : kOutputOptions) {
    // An option labelled A with the hint b adds ". A: b" to the text.
    hint.append(". ").append(option.label).append(": ").append(option.hint);
  }
  return DefineOwnParam(suites, params, kOfxParamTypeChoice, kOutputParam, "Output", hint,
                        [](const PropertySet& param) {
                          int i = 0;
                          for (const OutputOption& option : kOutputOptions) {
                            // The position in kOutputOptions becomes the choice's value, so
                            // reordering that list changes what a stored value selects.
                            param.SetString(kOfxParamPropChoiceOption, option.label, i++);
                          }
                          param.SetInt(kOfxParamPropDefault, 0);
                        });
}

}  // namespace

// Sets what the host must know before it picks a context. These are promises about the render, so
// each has to change together with the code that keeps it.
OfxStatus Describe(const HostSuites& suites, OfxImageEffectHandle descriptor) {
  OfxPropertySetHandle handle = nullptr;
  if (const OfxStatus status = suites.effect->getPropertySet(descriptor, &handle);
      status != kOfxStatOK) {
    return status;
  }
  const PropertySet effect(*suites.property, handle);
  effect.SetString(kOfxPropLabel, kDisplayName);
  effect.SetString(kOfxImageEffectPluginPropGrouping, kPluginGrouping);
  effect.SetString(kOfxPropPluginDescription,
                   "One channel of a drop layer becomes a liquid surface; the source is seen "
                   "through it, refracted, mirrored at the borders and lit.");
  effect.SetStrings(kOfxImageEffectPropSupportedContexts,
                    {kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral});
  // These are the three depths that ParseDepth recognises; an image of another depth is refused
  // when it is fetched.
  effect.SetStrings(kOfxImageEffectPropSupportedPixelDepths,
                    {kOfxBitDepthByte, kOfxBitDepthShort, kOfxBitDepthFloat});
  // The host has to bring the clips to one common depth.
  effect.SetInt(kOfxImageEffectPropSupportsMultipleClipDepths, 0);
  // Images may differ in size and need not start at the origin, hence the bounds taken into
  // account in every pixel address.
  effect.SetInt(kOfxImageEffectPropSupportsMultiResolution, 1);
  effect.SetInt(kOfxImageEffectPropSupportsTiles, 1);
  effect.SetInt(kOfxImageEffectPropTemporalClipAccess, 0);
  effect.SetInt(kOfxImageEffectPluginPropSingleInstance, 0);
  // The host may run several renders at once, even on one instance, so state shared between
  // renders needs its own locking.
  effect.SetString(kOfxImageEffectPluginRenderThreadSafety, kOfxImageEffectRenderFullySafe);
  // The plug-in spreads each frame over the host's threads itself.
  effect.SetInt(kOfxImageEffectPluginPropHostFrameThreading, 0);
  return kOfxStatOK;
}

// Defines the same clips and parameters for both contexts, which is why the arguments naming the
// context are not read.
OfxStatus DescribeInContext(const HostSuites& suites, OfxImageEffectHandle descriptor,
                            OfxPropertySetHandle /*in_args*/) {
  // Only the drop clip is optional; the output and the source have to be there.
  for (const auto& [name, optional] :
       {std::pair{kOfxImageEffectOutputClipName, false},
        std::pair{kOfxImageEffectSimpleSourceClipName, false}, std::pair{kDropClipName, true}}) {
    if (const OfxStatus status = DefineClip(suites, descriptor, name, optional);
        status != kOfxStatOK) {
      return status;
    }
  }
  OfxParamSetHandle params = nullptr;
  if (const OfxStatus status = suites.effect->getParamSet(descriptor, &params);
      status != kOfxStatOK) {
    return status;
  }
  std::string group;
  for (const ParamSpec& entry : kParamTable) {
    // Comes before the filter below, so a group's end counts even if the entry itself is no OpenFX
    // parameter. One level is tracked: an end leads back to the top, not to an outer group.
    if (entry.type == PF_Param_GROUP_END) group.clear();
    if (!IsOfxParam(entry)) continue;
    if (const OfxStatus status = DefineParam(suites, params, entry, group); status != kOfxStatOK) {
      return status;
    }
    // Set only after the group is defined, or it would be named as its own parent.
    if (entry.type == PF_Param_GROUP_START) group = OfxParamName(entry);
    if (entry.index == kLightDirection) {
      // The file sits with the lights, after the effect light's own controls.
      if (const OfxStatus status = DefineCompFile(suites, params, group); status != kOfxStatOK) {
        return status;
      }
    }
  }
  // Defined last and without a parent, so it stands outside the effect's groups.
  return DefineOutputChoice(suites, params);
}

}  // namespace vox::ofx
