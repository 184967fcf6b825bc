// Our OpenFX declarations against the values the standard publishes: a host
// matches actions, properties and values by these strings and numbers, so one
// wrong letter is a property no host knows. The expected column is written
// out from the standard's reference, not derived from the names.
#include <gtest/gtest.h>

#include <string_view>

#include "ofx_api/ofx_core.h"
#include "ofx_api/ofx_image_effect.h"
#include "ofx_api/ofx_memory.h"
#include "ofx_api/ofx_message.h"
#include "ofx_api/ofx_multithread.h"
#include "ofx_api/ofx_param.h"
#include "ofx_api/ofx_property.h"

namespace {

// One row of the string table: a constant's name, the value our header gives it and the value
// expected. Both values are string_view because the comparison has to be by content. Two const
// char* would be compared by address in EXPECT_EQ, and equal strings from a header and from this
// table need not share one. The field order is that of the braces in VOX_OFX, which fills the rows
// by position.
struct Text {
  // The constant's identifier, not its value. It is used only in the failure message, where two
  // near-equal strings alone would not tell which declaration to look at.
  const char* name;
  // Taken from our headers through the constant itself, so renaming or removing one there stops
  // this file from compiling instead of dropping its check.
  std::string_view ours;
  // Has to be typed as a literal, since the name does not always foretell the string:
  // kOfxImagePreMultiplied is "OfxImageAlphaPremultiplied", kOfxImageFieldNone is "OfxFieldNone",
  // kOfxImageEffectPropSupportsMultipleClipDepths lacks the word Supports, and
  // kOfxImageEffectOutputClipName is plain "Output".
  std::string_view standard;
};

// The same row for integer constants. It is a type of its own because a number cannot initialise a
// string_view; the shared field order lets one macro fill both tables.
struct Number {
  const char* name;
  // An int set in braces: a constant too large for it is refused by the compiler as a narrowing
  // conversion, not cut to fit.
  int ours;
  // Written as a number in the row, never as another constant: comparing two of our own
  // declarations would prove only that they agree with each other.
  int standard;
};

// Builds one row from a constant and its expected value, so the name in the message cannot drift
// from the constant checked. VOX_OFX(kOfxStatFailed, 1) becomes { "kOfxStatFailed",
// kOfxStatFailed, 1 }. The # takes the argument as it is spelled, even where the constant is
// itself a macro, while the second use is expanded to its value. Calling this through another
// macro would lose that: the argument would be expanded first, and the row would carry the value
// as its name. It is undefined again after the tables.
#define VOX_OFX(constant, standard) \
  { #constant, constant, standard }

// clang-format off
const Text kTexts[] = {
    // suites
    VOX_OFX(kOfxPropertySuite, "OfxPropertySuite"),
    VOX_OFX(kOfxImageEffectSuite, "OfxImageEffectSuite"),
    VOX_OFX(kOfxParameterSuite, "OfxParameterSuite"),
    VOX_OFX(kOfxMemorySuite, "OfxMemorySuite"),
    VOX_OFX(kOfxMultiThreadSuite, "OfxMultiThreadSuite"),
    VOX_OFX(kOfxMessageSuite, "OfxMessageSuite"),
    VOX_OFX(kOfxImageEffectPluginApi, "OfxImageEffectPluginAPI"),
    // generic actions
    VOX_OFX(kOfxActionLoad, "OfxActionLoad"),
    VOX_OFX(kOfxActionUnload, "OfxActionUnload"),
    VOX_OFX(kOfxActionDescribe, "OfxActionDescribe"),
    VOX_OFX(kOfxActionCreateInstance, "OfxActionCreateInstance"),
    VOX_OFX(kOfxActionDestroyInstance, "OfxActionDestroyInstance"),
    VOX_OFX(kOfxActionInstanceChanged, "OfxActionInstanceChanged"),
    VOX_OFX(kOfxActionBeginInstanceChanged, "OfxActionBeginInstanceChanged"),
    VOX_OFX(kOfxActionEndInstanceChanged, "OfxActionEndInstanceChanged"),
    VOX_OFX(kOfxActionPurgeCaches, "OfxActionPurgeCaches"),
    VOX_OFX(kOfxActionSyncPrivateData, "OfxActionSyncPrivateData"),
    // generic properties
    VOX_OFX(kOfxPropAPIVersion, "OfxPropAPIVersion"),
    VOX_OFX(kOfxPropType, "OfxPropType"),
    VOX_OFX(kOfxPropName, "OfxPropName"),
    VOX_OFX(kOfxPropLabel, "OfxPropLabel"),
    VOX_OFX(kOfxPropShortLabel, "OfxPropShortLabel"),
    VOX_OFX(kOfxPropLongLabel, "OfxPropLongLabel"),
    VOX_OFX(kOfxPropPluginDescription, "OfxPropPluginDescription"),
    VOX_OFX(kOfxPropVersion, "OfxPropVersion"),
    VOX_OFX(kOfxPropVersionLabel, "OfxPropVersionLabel"),
    VOX_OFX(kOfxPropTime, "OfxPropTime"),
    VOX_OFX(kOfxPropChangeReason, "OfxPropChangeReason"),
    VOX_OFX(kOfxPropInstanceData, "OfxPropInstanceData"),
    VOX_OFX(kOfxPluginPropFilePath, "OfxPluginPropFilePath"),
    VOX_OFX(kOfxPropIsInteractive, "OfxPropIsInteractive"),
    VOX_OFX(kOfxChangeUserEdited, "OfxChangeUserEdited"),
    // image effect actions
    VOX_OFX(kOfxImageEffectActionDescribeInContext, "OfxImageEffectActionDescribeInContext"),
    VOX_OFX(kOfxImageEffectActionGetRegionOfDefinition, "OfxImageEffectActionGetRegionOfDefinition"),
    VOX_OFX(kOfxImageEffectActionGetRegionsOfInterest, "OfxImageEffectActionGetRegionsOfInterest"),
    VOX_OFX(kOfxImageEffectActionGetClipPreferences, "OfxImageEffectActionGetClipPreferences"),
    VOX_OFX(kOfxImageEffectActionIsIdentity, "OfxImageEffectActionIsIdentity"),
    VOX_OFX(kOfxImageEffectActionRender, "OfxImageEffectActionRender"),
    VOX_OFX(kOfxImageEffectActionBeginSequenceRender, "OfxImageEffectActionBeginSequenceRender"),
    VOX_OFX(kOfxImageEffectActionEndSequenceRender, "OfxImageEffectActionEndSequenceRender"),
    // object types
    VOX_OFX(kOfxTypeImageEffectHost, "OfxTypeImageEffectHost"),
    VOX_OFX(kOfxTypeImageEffect, "OfxTypeImageEffect"),
    VOX_OFX(kOfxTypeImageEffectInstance, "OfxTypeImageEffectInstance"),
    VOX_OFX(kOfxTypeClip, "OfxTypeClip"),
    VOX_OFX(kOfxTypeImage, "OfxTypeImage"),
    // contexts and clip names
    VOX_OFX(kOfxImageEffectContextFilter, "OfxImageEffectContextFilter"),
    VOX_OFX(kOfxImageEffectContextGeneral, "OfxImageEffectContextGeneral"),
    VOX_OFX(kOfxImageEffectOutputClipName, "Output"),
    VOX_OFX(kOfxImageEffectSimpleSourceClipName, "Source"),
    // depths, components, premultiplication, fields
    VOX_OFX(kOfxBitDepthNone, "OfxBitDepthNone"),
    VOX_OFX(kOfxBitDepthByte, "OfxBitDepthByte"),
    VOX_OFX(kOfxBitDepthShort, "OfxBitDepthShort"),
    VOX_OFX(kOfxBitDepthFloat, "OfxBitDepthFloat"),
    VOX_OFX(kOfxImageComponentNone, "OfxImageComponentNone"),
    VOX_OFX(kOfxImageComponentRGBA, "OfxImageComponentRGBA"),
    VOX_OFX(kOfxImageComponentAlpha, "OfxImageComponentAlpha"),
    VOX_OFX(kOfxImageOpaque, "OfxImageOpaque"),
    VOX_OFX(kOfxImagePreMultiplied, "OfxImageAlphaPremultiplied"),
    VOX_OFX(kOfxImageUnPreMultiplied, "OfxImageAlphaUnPremultiplied"),
    VOX_OFX(kOfxImageFieldNone, "OfxFieldNone"),
    VOX_OFX(kOfxImageFieldDoubled, "OfxFieldDoubled"),
    // render thread safety
    VOX_OFX(kOfxImageEffectRenderUnsafe, "OfxImageEffectRenderUnsafe"),
    VOX_OFX(kOfxImageEffectRenderInstanceSafe, "OfxImageEffectRenderInstanceSafe"),
    VOX_OFX(kOfxImageEffectRenderFullySafe, "OfxImageEffectRenderFullySafe"),
    // the effect and its descriptor
    VOX_OFX(kOfxImageEffectPluginPropGrouping, "OfxImageEffectPluginPropGrouping"),
    VOX_OFX(kOfxImageEffectPluginPropSingleInstance, "OfxImageEffectPluginPropSingleInstance"),
    VOX_OFX(kOfxImageEffectPluginRenderThreadSafety, "OfxImageEffectPluginRenderThreadSafety"),
    VOX_OFX(kOfxImageEffectPluginPropHostFrameThreading, "OfxImageEffectPluginPropHostFrameThreading"),
    VOX_OFX(kOfxImageEffectPropSupportedContexts, "OfxImageEffectPropSupportedContexts"),
    VOX_OFX(kOfxImageEffectPropSupportedPixelDepths, "OfxImageEffectPropSupportedPixelDepths"),
    VOX_OFX(kOfxImageEffectPropSupportedComponents, "OfxImageEffectPropSupportedComponents"),
    VOX_OFX(kOfxImageEffectPropSupportsMultipleClipDepths, "OfxImageEffectPropMultipleClipDepths"),
    VOX_OFX(kOfxImageEffectPropSupportsMultiResolution, "OfxImageEffectPropSupportsMultiResolution"),
    VOX_OFX(kOfxImageEffectPropSupportsTiles, "OfxImageEffectPropSupportsTiles"),
    VOX_OFX(kOfxImageEffectPropTemporalClipAccess, "OfxImageEffectPropTemporalClipAccess"),
    VOX_OFX(kOfxImageEffectPropSupportsMultipleClipPARs, "OfxImageEffectPropSupportsMultipleClipPARs"),
    VOX_OFX(kOfxImageEffectPropContext, "OfxImageEffectPropContext"),
    VOX_OFX(kOfxImageEffectPropFrameRate, "OfxImageEffectPropFrameRate"),
    VOX_OFX(kOfxImageEffectPropFrameRange, "OfxImageEffectPropFrameRange"),
    // the host
    VOX_OFX(kOfxImageEffectPropSetableFrameRate, "OfxImageEffectPropSetableFrameRate"),
    VOX_OFX(kOfxImageEffectPropSetableFielding, "OfxImageEffectPropSetableFielding"),
    // clips
    VOX_OFX(kOfxImageClipPropOptional, "OfxImageClipPropOptional"),
    VOX_OFX(kOfxImageClipPropIsMask, "OfxImageClipPropIsMask"),
    VOX_OFX(kOfxImageClipPropConnected, "OfxImageClipPropConnected"),
    VOX_OFX(kOfxImageClipPropUnmappedPixelDepth, "OfxImageClipPropUnmappedPixelDepth"),
    VOX_OFX(kOfxImageClipPropUnmappedComponents, "OfxImageClipPropUnmappedComponents"),
    VOX_OFX(kOfxImageClipPropFieldOrder, "OfxImageClipPropFieldOrder"),
    VOX_OFX(kOfxImageClipPropFieldExtraction, "OfxImageClipPropFieldExtraction"),
    VOX_OFX(kOfxImageClipPropRoI_, "OfxImageClipPropRoI_"),
    // clip preferences
    VOX_OFX(kOfxImageClipPropComponents_, "OfxImageClipPropComponents_"),
    VOX_OFX(kOfxImageClipPropDepth_, "OfxImageClipPropDepth_"),
    VOX_OFX(kOfxImageClipPropPAR_, "OfxImageClipPropPAR_"),
    VOX_OFX(kOfxImageClipPropContinuousSamples, "OfxImageClipPropContinuousSamples"),
    VOX_OFX(kOfxImageEffectFrameVarying, "OfxImageEffectFrameVarying"),
    // clips and images
    VOX_OFX(kOfxImageEffectPropPixelDepth, "OfxImageEffectPropPixelDepth"),
    VOX_OFX(kOfxImageEffectPropComponents, "OfxImageEffectPropComponents"),
    VOX_OFX(kOfxImageEffectPropPreMultiplication, "OfxImageEffectPropPreMultiplication"),
    VOX_OFX(kOfxImagePropPixelAspectRatio, "OfxImagePropPixelAspectRatio"),
    // images
    VOX_OFX(kOfxImagePropData, "OfxImagePropData"),
    VOX_OFX(kOfxImagePropBounds, "OfxImagePropBounds"),
    VOX_OFX(kOfxImagePropRegionOfDefinition, "OfxImagePropRegionOfDefinition"),
    VOX_OFX(kOfxImagePropRowBytes, "OfxImagePropRowBytes"),
    VOX_OFX(kOfxImagePropField, "OfxImagePropField"),
    VOX_OFX(kOfxImagePropUniqueIdentifier, "OfxImagePropUniqueIdentifier"),
    VOX_OFX(kOfxImageEffectPropRenderScale, "OfxImageEffectPropRenderScale"),
    // arguments of the actions
    VOX_OFX(kOfxImageEffectPropRenderWindow, "OfxImageEffectPropRenderWindow"),
    VOX_OFX(kOfxImageEffectPropFrameStep, "OfxImageEffectPropFrameStep"),
    VOX_OFX(kOfxImageEffectPropFieldToRender, "OfxImageEffectPropFieldToRender"),
    VOX_OFX(kOfxImageEffectPropRegionOfInterest, "OfxImageEffectPropRegionOfInterest"),
    VOX_OFX(kOfxImageEffectPropRegionOfDefinition, "OfxImageEffectPropRegionOfDefinition"),
    VOX_OFX(kOfxImageEffectPropRenderQualityDraft, "OfxImageEffectPropRenderQualityDraft"),
    VOX_OFX(kOfxImageEffectPropSequentialRenderStatus, "OfxImageEffectPropSequentialRenderStatus"),
    VOX_OFX(kOfxImageEffectPropInteractiveRenderStatus, "OfxImageEffectPropInteractiveRenderStatus"),
    // messages
    VOX_OFX(kOfxMessageFatal, "OfxMessageFatal"),
    VOX_OFX(kOfxMessageError, "OfxMessageError"),
    VOX_OFX(kOfxMessageMessage, "OfxMessageMessage"),
    VOX_OFX(kOfxMessageLog, "OfxMessageLog"),
    VOX_OFX(kOfxMessageQuestion, "OfxMessageQuestion"),
    // parameters
    VOX_OFX(kOfxTypeParameter, "OfxTypeParameter"),
    VOX_OFX(kOfxTypeParameterInstance, "OfxTypeParameterInstance"),
    VOX_OFX(kOfxParamTypeInteger, "OfxParamTypeInteger"),
    VOX_OFX(kOfxParamTypeDouble, "OfxParamTypeDouble"),
    VOX_OFX(kOfxParamTypeBoolean, "OfxParamTypeBoolean"),
    VOX_OFX(kOfxParamTypeChoice, "OfxParamTypeChoice"),
    VOX_OFX(kOfxParamTypeRGBA, "OfxParamTypeRGBA"),
    VOX_OFX(kOfxParamTypeRGB, "OfxParamTypeRGB"),
    VOX_OFX(kOfxParamTypeDouble2D, "OfxParamTypeDouble2D"),
    VOX_OFX(kOfxParamTypeString, "OfxParamTypeString"),
    VOX_OFX(kOfxParamTypeGroup, "OfxParamTypeGroup"),
    VOX_OFX(kOfxParamTypePage, "OfxParamTypePage"),
    // parameter properties
    VOX_OFX(kOfxParamPropType, "OfxParamPropType"),
    VOX_OFX(kOfxParamPropScriptName, "OfxParamPropScriptName"),
    VOX_OFX(kOfxParamPropHint, "OfxParamPropHint"),
    VOX_OFX(kOfxParamPropParent, "OfxParamPropParent"),
    VOX_OFX(kOfxParamPropEnabled, "OfxParamPropEnabled"),
    VOX_OFX(kOfxParamPropSecret, "OfxParamPropSecret"),
    VOX_OFX(kOfxParamPropAnimates, "OfxParamPropAnimates"),
    VOX_OFX(kOfxParamPropEvaluateOnChange, "OfxParamPropEvaluateOnChange"),
    VOX_OFX(kOfxParamPropGroupOpen, "OfxParamPropGroupOpen"),
    VOX_OFX(kOfxParamPropDefault, "OfxParamPropDefault"),
    VOX_OFX(kOfxParamPropMin, "OfxParamPropMin"),
    VOX_OFX(kOfxParamPropMax, "OfxParamPropMax"),
    VOX_OFX(kOfxParamPropDisplayMin, "OfxParamPropDisplayMin"),
    VOX_OFX(kOfxParamPropDisplayMax, "OfxParamPropDisplayMax"),
    VOX_OFX(kOfxParamPropDigits, "OfxParamPropDigits"),
    VOX_OFX(kOfxParamPropIncrement, "OfxParamPropIncrement"),
    VOX_OFX(kOfxParamPropDoubleType, "OfxParamPropDoubleType"),
    VOX_OFX(kOfxParamPropDefaultCoordinateSystem, "OfxParamPropDefaultCoordinateSystem"),
    VOX_OFX(kOfxParamPropChoiceOption, "OfxParamPropChoiceOption"),
    VOX_OFX(kOfxParamPropStringMode, "OfxParamPropStringMode"),
    VOX_OFX(kOfxParamPropStringFilePathExists, "OfxParamPropStringFilePathExists"),
    // their values
    VOX_OFX(kOfxParamDoubleTypePlain, "OfxParamDoubleTypePlain"),
    VOX_OFX(kOfxParamDoubleTypeAngle, "OfxParamDoubleTypeAngle"),
    VOX_OFX(kOfxParamDoubleTypeXYAbsolute, "OfxParamDoubleTypeXYAbsolute"),
    VOX_OFX(kOfxParamCoordinatesCanonical, "OfxParamCoordinatesCanonical"),
    VOX_OFX(kOfxParamCoordinatesNormalised, "OfxParamCoordinatesNormalised"),
    VOX_OFX(kOfxParamStringIsSingleLine, "OfxParamStringIsSingleLine"),
    VOX_OFX(kOfxParamStringIsFilePath, "OfxParamStringIsFilePath"),
};

// The status codes run from 0 to 14 without a gap and then jump to 1000 for the image format
// error, so each row states its number and none is counted from its position. The last row is no
// status but the version of the image effect API; that it equals kOfxStatFailed does not matter,
// as rows are not compared with one another.
const Number kNumbers[] = {
    VOX_OFX(kOfxStatOK, 0),
    VOX_OFX(kOfxStatFailed, 1),
    VOX_OFX(kOfxStatErrFatal, 2),
    VOX_OFX(kOfxStatErrUnknown, 3),
    VOX_OFX(kOfxStatErrMissingHostFeature, 4),
    VOX_OFX(kOfxStatErrUnsupported, 5),
    VOX_OFX(kOfxStatErrExists, 6),
    VOX_OFX(kOfxStatErrFormat, 7),
    VOX_OFX(kOfxStatErrMemory, 8),
    VOX_OFX(kOfxStatErrBadHandle, 9),
    VOX_OFX(kOfxStatErrBadIndex, 10),
    VOX_OFX(kOfxStatErrValue, 11),
    VOX_OFX(kOfxStatReplyYes, 12),
    VOX_OFX(kOfxStatReplyNo, 13),
    VOX_OFX(kOfxStatReplyDefault, 14),
    VOX_OFX(kOfxStatErrImageFormat, 1000),
    VOX_OFX(kOfxImageEffectPluginApiVersion, 1),
};
// clang-format on

#undef VOX_OFX

// Walks both tables, so a constant is checked by having a row: one newly declared in the ofx_api
// headers needs its line above, with the value copied from the standard. The order of the rows and
// their group comments have no effect on the result. No host or plug-in is needed, as only the
// declarations are compared.
TEST(OfxApi, ConstantsSpellTheStandardsStringsAndNumbers) {
  // EXPECT lets the loop go on after a mismatch, so one run lists every wrong constant. The
  // comparison covers length and case: "OfxImageEffectPluginApi" would fail against
  // "OfxImageEffectPluginAPI", and so would a lost trailing underscore in "OfxImageClipPropRoI_",
  // a prefix to which the clip's name is added.
  for (const Text& t : kTexts) EXPECT_EQ(t.ours, t.standard) << t.name;
  // The name matters even more here, since a bare 8 against 9 could be many things. Were
  // kOfxStatErrMemory and kOfxStatErrBadHandle exchanged, both rows would fail, each under its own
  // name.
  for (const Number& n : kNumbers) EXPECT_EQ(n.ours, n.standard) << n.name;
}

}  // namespace
