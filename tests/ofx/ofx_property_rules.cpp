// The standard's property tables, as its reference documents them.
#include "ofx_property_rules.h"

#include <algorithm>
#include <climits>
#include <cfloat>
#include <type_traits>

#include "ofx_api/ofx_image_effect.h"
#include "ofx_api/ofx_param.h"

namespace vox::ofxtest {
namespace {

// Builds the rule tables that say which properties each object and each action's arguments hold. A
// row gives a name, a type, a dimension, whether the plug-in may write, and the default values.
// Small helpers make fragments that Join strings together, and the public functions return a fresh
// table on each call, so no state is shared. Clip and parameter instances start from their
// descriptor tables, so a row changed there reaches them too. OfxPropertySetStruct::Add turns the
// rows into properties: dimension 0 means any number of values, and an empty default under a fixed
// dimension becomes that many zeros.
constexpr PropType kInt = PropType::kInt;
constexpr PropType kDouble = PropType::kDouble;
constexpr PropType kString = PropType::kString;
constexpr PropType kPointer = PropType::kPointer;
// Access is seen from the plug-in's side: kRead makes the suite's setters and its reset refuse the
// property, while the host can still change it through OfxPropertySetStruct::Set.
constexpr bool kWrite = true;
constexpr bool kRead = false;

// Takes the first table by value, so the caller's copy stays as it was. Rows are appended without
// a check for repeated names; when such a table is added to a set, the later row replaces the
// earlier one.
PropRules Join(PropRules a, const PropRules& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Clears write access on every row whatever the row itself says, so a table built from writable
// descriptor rows can be reused for an object the plug-in may only read.
PropRules ReadOnly(PropRules rules) {
  for (PropRule& s : rules) s.plugin_writes = false;
  return rules;
}

// The numeric range of a parameter of `dimension` values, by default the
// whole range of its type.
template <typename T>
PropRules Range(int dimension, T lowest, T highest) {
  // Anything other than int counts as double here, so T must be one of the two. It is deduced from
  // the bounds, and both bounds must have the same type.
  const PropType type = std::is_same_v<T, int> ? kInt : kDouble;
  // Each bound is repeated once per component: Range(3, -DBL_MAX, DBL_MAX) gives four rows, each
  // with three values. Hard and display limits start out equal.
  std::vector<PropValue> low(static_cast<std::size_t>(dimension), PropValue(lowest));
  std::vector<PropValue> high(static_cast<std::size_t>(dimension), PropValue(highest));
  return {{kOfxParamPropMin, type, dimension, kWrite, low},
          {kOfxParamPropMax, type, dimension, kWrite, high},
          {kOfxParamPropDisplayMin, type, dimension, kWrite, low},
          {kOfxParamPropDisplayMax, type, dimension, kWrite, high}};
}

// Bounds and default have one value per component, but increment and digits stay single values.
// DoubleKind(2) therefore has a default of two zeros, filled in by Add, next to one increment of
// 1.0. The defaults are written 1.0 and 2 because the literal's type decides what the value holds,
// and it must match the row's type to be read back.
PropRules DoubleKind(int dimension) {
  return Join(
      Range(dimension, -DBL_MAX, DBL_MAX),
      {{kOfxParamPropDefault, kDouble, dimension, kWrite, {}},
       {kOfxParamPropIncrement, kDouble, 1, kWrite, {1.0}},
       {kOfxParamPropDigits, kInt, 1, kWrite, {2}},
       {kOfxParamPropDoubleType, kString, 1, kWrite, {std::string(kOfxParamDoubleTypePlain)}},
       {kOfxParamPropDefaultCoordinateSystem,
        kString,
        1,
        kWrite,
        {std::string(kOfxParamCoordinatesCanonical)}}});
}

// Colours get only the range and the default. A plug-in that sets an increment or digits on one is
// told that the property is unknown.
PropRules ColourKind(int dimension) {
  return Join(Range(dimension, -DBL_MAX, DBL_MAX),
              {{kOfxParamPropDefault, kDouble, dimension, kWrite, {}}});
}

// What only one type of parameter has.
PropRules OwnProps(const std::string& type) {
  if (type == kOfxParamTypeDouble) return DoubleKind(1);
  if (type == kOfxParamTypeDouble2D) return DoubleKind(2);
  if (type == kOfxParamTypeRGB) return ColourKind(3);
  if (type == kOfxParamTypeRGBA) return ColourKind(4);
  if (type == kOfxParamTypeInteger) {
    // INT_MIN and INT_MAX are ints, which makes Range produce integer rows.
    return Join(Range(1, INT_MIN, INT_MAX), {{kOfxParamPropDefault, kInt, 1, kWrite, {}}});
  }
  if (type == kOfxParamTypeBoolean) return {{kOfxParamPropDefault, kInt, 1, kWrite, {}}};
  if (type == kOfxParamTypeChoice) {
    // The option list has dimension 0 and starts empty, so the plug-in adds options one at a time
    // at index 0, 1, 2 and so on. The default is an int and starts at 0.
    return {{kOfxParamPropDefault, kInt, 1, kWrite, {}},
            {kOfxParamPropChoiceOption, kString, 0, kWrite, {}}};
  }
  if (type == kOfxParamTypeString) {
    return {
        {kOfxParamPropDefault, kString, 1, kWrite, {}},
        {kOfxParamPropStringMode, kString, 1, kWrite, {std::string(kOfxParamStringIsSingleLine)}},
        {kOfxParamPropStringFilePathExists, kInt, 1, kWrite, {1}}};
  }
  if (type == kOfxParamTypeGroup) return {{kOfxParamPropGroupOpen, kInt, 1, kWrite, {1}}};
  // A page has nothing of its own and ends here. So would an unknown type, but
  // ParamDescriptorProps has turned those away before it asks.
  return {};
}

// Decides whether a type gets a table at all. A type given a branch in OwnProps must be listed
// here too, or its rows are never reached.
bool KnownParamType(const std::string& type) {
  for (const char* known :
       {kOfxParamTypeInteger, kOfxParamTypeDouble, kOfxParamTypeBoolean, kOfxParamTypeChoice,
        kOfxParamTypeRGBA, kOfxParamTypeRGB, kOfxParamTypeDouble2D, kOfxParamTypeString,
        kOfxParamTypeGroup, kOfxParamTypePage}) {
    if (type == known) return true;
  }
  return false;
}

// Properties that an instance's plug-in may still change.
bool WritableOnInstance(const std::string& name) {
  // A name missing from this list becomes read-only on an instance: kOfxParamPropAnimates and
  // kOfxParamPropScriptName, for example, can be written on the descriptor only. The comparison is
  // by text, not by pointer, because name is a std::string.
  for (const char* writable :
       {kOfxPropLabel, kOfxPropShortLabel, kOfxPropLongLabel, kOfxParamPropHint,
        kOfxParamPropEnabled, kOfxParamPropSecret, kOfxParamPropEvaluateOnChange,
        kOfxParamPropChoiceOption, kOfxParamPropDefault, kOfxParamPropMin, kOfxParamPropMax,
        kOfxParamPropDisplayMin, kOfxParamPropDisplayMax, kOfxParamPropIncrement,
        kOfxParamPropDigits}) {
    if (name == writable) return true;
  }
  return false;
}

// Shared by the effect, clip and parameter descriptors. Each label starts as one empty string, so
// reading it before the plug-in has set it succeeds.
PropRules Labels() {
  return {{kOfxPropLabel, kString, 1, kWrite, {}},
          {kOfxPropShortLabel, kString, 1, kWrite, {}},
          {kOfxPropLongLabel, kString, 1, kWrite, {}}};
}

}  // namespace

PropRules HostProps() {
  // ReadOnly keeps the whole table closed to the plug-in, even if a row is later added with
  // kWrite. The API version and the lists of components, contexts and depths have dimension 0, so
  // their length is the number of defaults: the version {1, 4} reports two values, the pixel
  // depths three.
  return ReadOnly({
      {kOfxPropType, kString, 1, kRead, {std::string(kOfxTypeImageEffectHost)}},
      {kOfxPropName, kString, 1, kRead, {std::string("vox.ofxtest")}},
      {kOfxPropLabel, kString, 1, kRead, {std::string("Voxamere test host")}},
      {kOfxPropAPIVersion, kInt, 0, kRead, {1, 4}},
      {kOfxImageEffectPropSupportsMultiResolution, kInt, 1, kRead, {1}},
      {kOfxImageEffectPropSupportsTiles, kInt, 1, kRead, {1}},
      {kOfxImageEffectPropTemporalClipAccess, kInt, 1, kRead, {0}},
      {kOfxImageEffectPropSupportedComponents,
       kString,
       0,
       kRead,
       {std::string(kOfxImageComponentRGBA), std::string(kOfxImageComponentAlpha)}},
      {kOfxImageEffectPropSupportedContexts,
       kString,
       0,
       kRead,
       {std::string(kOfxImageEffectContextFilter), std::string(kOfxImageEffectContextGeneral)}},
      {kOfxImageEffectPropSupportedPixelDepths,
       kString,
       0,
       kRead,
       {std::string(kOfxBitDepthByte), std::string(kOfxBitDepthShort),
        std::string(kOfxBitDepthFloat)}},
      {kOfxImageEffectPropSupportsMultipleClipDepths, kInt, 1, kRead, {1}},
      {kOfxImageEffectPropSupportsMultipleClipPARs, kInt, 1, kRead, {0}},
      {kOfxImageEffectPropSetableFrameRate, kInt, 1, kRead, {0}},
      {kOfxImageEffectPropSetableFielding, kInt, 1, kRead, {0}},
  });
}

// Mixes what the plug-in declares with what it may only read, namely its type and file path. The
// version, contexts and pixel depths are open lists that start empty, so a count of 0 means that
// the plug-in has declared none.
PropRules EffectDescriptorProps() {
  return Join(Labels(), {
                            {kOfxPropType, kString, 1, kRead, {std::string(kOfxTypeImageEffect)}},
                            {kOfxPropVersion, kInt, 0, kWrite, {}},
                            {kOfxPropVersionLabel, kString, 1, kWrite, {}},
                            {kOfxPropPluginDescription, kString, 1, kWrite, {}},
                            {kOfxPluginPropFilePath, kString, 1, kRead, {}},
                            {kOfxImageEffectPropSupportedContexts, kString, 0, kWrite, {}},
                            {kOfxImageEffectPluginPropGrouping, kString, 1, kWrite, {}},
                            {kOfxImageEffectPluginPropSingleInstance, kInt, 1, kWrite, {0}},
                            {kOfxImageEffectPluginRenderThreadSafety,
                             kString,
                             1,
                             kWrite,
                             {std::string(kOfxImageEffectRenderInstanceSafe)}},
                            {kOfxImageEffectPluginPropHostFrameThreading, kInt, 1, kWrite, {1}},
                            {kOfxImageEffectPropSupportsMultiResolution, kInt, 1, kWrite, {1}},
                            {kOfxImageEffectPropSupportsTiles, kInt, 1, kWrite, {1}},
                            {kOfxImageEffectPropTemporalClipAccess, kInt, 1, kWrite, {0}},
                            {kOfxImageEffectPropSupportedPixelDepths, kString, 0, kWrite, {}},
                            {kOfxImageEffectPropSupportsMultipleClipDepths, kInt, 1, kWrite, {0}},
                            {kOfxImageEffectPropSupportsMultipleClipPARs, kInt, 1, kWrite, {0}},
                        });
}

// Stands apart from the descriptor table: labels and the other descriptor properties are unknown
// on an instance. The instance data starts as a null pointer and is writable, so the plug-in can
// keep its own pointer there.
PropRules EffectInstanceProps() {
  return {
      {kOfxPropType, kString, 1, kRead, {std::string(kOfxTypeImageEffectInstance)}},
      {kOfxImageEffectPropContext, kString, 1, kRead, {}},
      {kOfxPropInstanceData, kPointer, 1, kWrite, {}},
      {kOfxImageEffectPropSupportsTiles, kInt, 1, kWrite, {1}},
      {kOfxImageEffectPropFrameRate, kDouble, 1, kRead, {25.0}},
      {kOfxPropIsInteractive, kInt, 1, kRead, {0}},
  };
}

// Also the base of ClipInstanceProps, so a row added here shows up on clip instances as well,
// read-only. The supported components start empty and are appended by the plug-in.
PropRules ClipDescriptorProps() {
  return Join(Labels(), {
                            {kOfxPropType, kString, 1, kRead, {std::string(kOfxTypeClip)}},
                            {kOfxPropName, kString, 1, kRead, {}},
                            {kOfxImageEffectPropSupportedComponents, kString, 0, kWrite, {}},
                            {kOfxImageEffectPropTemporalClipAccess, kInt, 1, kWrite, {0}},
                            {kOfxImageClipPropOptional, kInt, 1, kWrite, {0}},
                            {kOfxImageClipPropFieldExtraction,
                             kString,
                             1,
                             kWrite,
                             {std::string(kOfxImageFieldDoubled)}},
                            {kOfxImageClipPropIsMask, kInt, 1, kWrite, {0}},
                            {kOfxImageEffectPropSupportsTiles, kInt, 1, kWrite, {1}},
                        });
}

PropRules ClipInstanceProps() {
  // ReadOnly has to wrap the joined table, not just the second part, because the descriptor rows
  // come in writable. The rows added here describe an unconnected clip, with no depth, no
  // components and a frame range of 0 to 0, until the host sets other values.
  return ReadOnly(Join(
      ClipDescriptorProps(),
      {
          {kOfxImageEffectPropPixelDepth, kString, 1, kRead, {std::string(kOfxBitDepthNone)}},
          {kOfxImageEffectPropComponents, kString, 1, kRead, {std::string(kOfxImageComponentNone)}},
          {kOfxImageClipPropUnmappedPixelDepth, kString, 1, kRead, {std::string(kOfxBitDepthNone)}},
          {kOfxImageClipPropUnmappedComponents,
           kString,
           1,
           kRead,
           {std::string(kOfxImageComponentNone)}},
          {kOfxImageEffectPropPreMultiplication, kString, 1, kRead, {std::string(kOfxImageOpaque)}},
          {kOfxImagePropPixelAspectRatio, kDouble, 1, kRead, {1.0}},
          {kOfxImageEffectPropFrameRate, kDouble, 1, kRead, {25.0}},
          {kOfxImageEffectPropFrameRange, kDouble, 2, kRead, {}},
          {kOfxImageClipPropFieldOrder, kString, 1, kRead, {std::string(kOfxImageFieldNone)}},
          {kOfxImageClipPropConnected, kInt, 1, kRead, {0}},
          {kOfxImageClipPropContinuousSamples, kInt, 1, kRead, {0}},
      }));
}

// Defaults cover only what has a neutral value, such as a scale of 1.0 by 1.0. The data pointer
// starts null and the bounds and row bytes start at 0, so the host must fill them in before the
// image describes any pixels.
PropRules ImageProps() {
  return {
      {kOfxPropType, kString, 1, kRead, {std::string(kOfxTypeImage)}},
      {kOfxImageEffectPropPixelDepth, kString, 1, kRead, {}},
      {kOfxImageEffectPropComponents, kString, 1, kRead, {}},
      {kOfxImageEffectPropPreMultiplication, kString, 1, kRead, {}},
      {kOfxImageEffectPropRenderScale, kDouble, 2, kRead, {1.0, 1.0}},
      {kOfxImagePropPixelAspectRatio, kDouble, 1, kRead, {1.0}},
      {kOfxImagePropData, kPointer, 1, kRead, {}},
      {kOfxImagePropBounds, kInt, 4, kRead, {}},
      {kOfxImagePropRegionOfDefinition, kInt, 4, kRead, {}},
      {kOfxImagePropRowBytes, kInt, 1, kRead, {}},
      {kOfxImagePropField, kString, 1, kRead, {std::string(kOfxImageFieldNone)}},
      {kOfxImagePropUniqueIdentifier, kString, 1, kRead, {}},
  };
}

PropRules ParamDescriptorProps(const std::string& type) {
  // Without this return an unknown type would still get the common rows. An empty table lets the
  // caller tell that the type is not supported.
  if (!KnownParamType(type)) return {};
  PropRules rules =
      Join(Labels(), {
                         {kOfxPropType, kString, 1, kRead, {std::string(kOfxTypeParameter)}},
                         {kOfxPropName, kString, 1, kRead, {}},
                         {kOfxParamPropType, kString, 1, kRead, {type}},
                         {kOfxParamPropSecret, kInt, 1, kWrite, {0}},
                         {kOfxParamPropHint, kString, 1, kWrite, {}},
                         {kOfxParamPropScriptName, kString, 1, kWrite, {}},
                         {kOfxParamPropParent, kString, 1, kWrite, {}},
                         {kOfxParamPropEnabled, kInt, 1, kWrite, {1}},
                     });
  // Parameters with values animate and ask for renders.
  if (type != kOfxParamTypeGroup && type != kOfxParamTypePage) {
    rules = Join(rules, {{kOfxParamPropAnimates, kInt, 1, kWrite, {1}},
                         {kOfxParamPropEvaluateOnChange, kInt, 1, kWrite, {1}}});
  }
  // The type's own rows come last. They use no name from the common rows, so nothing is
  // overridden.
  return Join(rules, OwnProps(type));
}

PropRules ParamInstanceProps(const std::string& type) {
  PropRules rules = ParamDescriptorProps(type);
  // Access can only be taken away here. A property stays writable if the descriptor allowed it and
  // WritableOnInstance lists it, so kOfxParamPropSecret stays open, kOfxParamPropAnimates closes,
  // and kOfxPropName stays closed.
  for (PropRule& s : rules) s.plugin_writes = s.plugin_writes && WritableOnInstance(s.name);
  // The table copied from the descriptor still names the descriptor's object type, so that default
  // is replaced. An unknown type gives an empty table, where the search finds nothing and the
  // empty table is returned.
  const auto type_rule = std::find_if(rules.begin(), rules.end(),
                                      [](const PropRule& s) { return s.name == kOfxPropType; });
  if (type_rule != rules.end()) type_rule->dephault = {std::string(kOfxTypeParameterInstance)};
  return rules;
}

PropRules DescribeInContextArgs() {
  return {{kOfxImageEffectPropContext, kString, 1, kRead, {}}};
}

// The type, name and time have no useful default and start as empty strings and 0.0, so the host
// sets them for each change.
PropRules InstanceChangedArgs() {
  return {{kOfxPropType, kString, 1, kRead, {}},
          {kOfxPropName, kString, 1, kRead, {}},
          {kOfxPropChangeReason, kString, 1, kRead, {std::string(kOfxChangeUserEdited)}},
          {kOfxPropTime, kDouble, 1, kRead, {}},
          {kOfxImageEffectPropRenderScale, kDouble, 2, kRead, {1.0, 1.0}}};
}

PropRules InstanceChangesArgs() {
  return {{kOfxPropChangeReason, kString, 1, kRead, {std::string(kOfxChangeUserEdited)}}};
}

// Time and render scale are the common start of the region of interest, identity and render
// arguments, so a row added here reaches all of those.
PropRules RegionOfDefinitionArgs() {
  return {{kOfxPropTime, kDouble, 1, kRead, {}},
          {kOfxImageEffectPropRenderScale, kDouble, 2, kRead, {1.0, 1.0}}};
}

PropRules RegionsOfInterestArgs() {
  return Join(RegionOfDefinitionArgs(),
              {{kOfxImageEffectPropRegionOfInterest, kDouble, 4, kRead, {}}});
}

// RenderArgs extends this table, so both actions see the same time, scale, field and window.
PropRules IsIdentityArgs() {
  return Join(
      RegionOfDefinitionArgs(),
      {{kOfxImageEffectPropFieldToRender, kString, 1, kRead, {std::string(kOfxImageFieldNone)}},
       {kOfxImageEffectPropRenderWindow, kInt, 4, kRead, {}}});
}

// Covers a run of frames, so it has a frame range and a step in place of the single time that
// RenderArgs carries.
PropRules SequenceRenderArgs() {
  return {{kOfxImageEffectPropFrameRange, kDouble, 2, kRead, {}},
          {kOfxImageEffectPropFrameStep, kDouble, 1, kRead, {1.0}},
          {kOfxPropIsInteractive, kInt, 1, kRead, {0}},
          {kOfxImageEffectPropRenderScale, kDouble, 2, kRead, {1.0, 1.0}},
          {kOfxImageEffectPropSequentialRenderStatus, kInt, 1, kRead, {0}},
          {kOfxImageEffectPropInteractiveRenderStatus, kInt, 1, kRead, {0}},
          {kOfxImageEffectPropRenderQualityDraft, kInt, 1, kRead, {0}}};
}

// Adds three status flags to the two rows from RegionOfDefinitionArgs and the two from
// IsIdentityArgs, seven in all.
PropRules RenderArgs() {
  return Join(IsIdentityArgs(), {{kOfxImageEffectPropSequentialRenderStatus, kInt, 1, kRead, {0}},
                                 {kOfxImageEffectPropInteractiveRenderStatus, kInt, 1, kRead, {0}},
                                 {kOfxImageEffectPropRenderQualityDraft, kInt, 1, kRead, {0}}});
}

PropRules RegionOfDefinitionResult() {
  return {{kOfxImageEffectPropRegionOfDefinition, kDouble, 4, kWrite, {}}};
}

// The property name is the prefix followed by the clip's name, so a clip called Source gets a
// property of its own. The host has to use the same spelling when it reads the result back.
PropRules RegionOfInterestResult(const std::string& clip) {
  return {{kOfxImageClipPropRoI_ + clip, kDouble, 4, kWrite, {}}};
}

// The name starts empty and the time at 0.0, so an empty name after the action means that the
// plug-in named no clip, unless the host set one beforehand.
PropRules IsIdentityResult() {
  return {{kOfxPropName, kString, 1, kWrite, {}}, {kOfxPropTime, kDouble, 1, kWrite, {}}};
}

// The flags become the rows' write access. A property that may not be remapped still exists and
// can be read, but writing it returns kOfxStatErrValue.
PropRules ClipPreferencesOfClip(const std::string& clip, bool may_remap_depth,
                                bool may_remap_components) {
  return {{kOfxImageClipPropComponents_ + clip, kString, 1, may_remap_components, {}},
          {kOfxImageClipPropDepth_ + clip, kString, 1, may_remap_depth, {}},
          // Neither side supports clips of several pixel aspect ratios.
          {kOfxImageClipPropPAR_ + clip, kDouble, 1, kRead, {1.0}}};
}

PropRules ClipPreferencesOfOutput() {
  // The host sets neither frame rates nor fielding.
  return {{kOfxImageEffectPropFrameRate, kDouble, 1, kRead, {25.0}},
          {kOfxImageClipPropFieldOrder, kString, 1, kRead, {std::string(kOfxImageFieldNone)}},
          {kOfxImageEffectPropPreMultiplication, kString, 1, kWrite, {}},
          {kOfxImageClipPropContinuousSamples, kInt, 1, kWrite, {0}},
          {kOfxImageEffectFrameVarying, kInt, 1, kWrite, {0}}};
}

}  // namespace vox::ofxtest
