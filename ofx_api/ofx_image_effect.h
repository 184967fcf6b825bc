// The image effect API: its suite (clips, images, image memory, abort), its
// actions, contexts, pixel depths and components, and the properties of
// effects, clips and images.
#pragma once

#include "ofx_api/ofx_core.h"

// A plug-in puts this name and the version below in its OfxPlugin record; a host uses the pair to
// tell which API the plug-in speaks.
inline constexpr char kOfxImageEffectPluginApi[] = "OfxImageEffectPluginAPI";
inline constexpr int kOfxImageEffectPluginApiVersion = 1;
// Passed to the host's fetchSuite, with version 1 for the struct below; the untyped pointer that
// comes back is then cast to that struct.
inline constexpr char kOfxImageEffectSuite[] = "OfxImageEffectSuite";

extern "C" {

// These structs are only declared, so plug-in code can pass the pointers on but not look inside. A
// separate tag for each keeps the compiler from accepting a clip where an effect is wanted.
struct OfxImageEffectStruct;
using OfxImageEffectHandle = OfxImageEffectStruct*;
struct OfxImageClipStruct;
using OfxImageClipHandle = OfxImageClipStruct*;
struct OfxImageMemoryStruct;
using OfxImageMemoryHandle = OfxImageMemoryStruct*;
struct OfxParamSetStruct;
using OfxParamSetHandle = OfxParamSetStruct*;

// A table of function pointers shared across a binary boundary. The order and signatures of the
// members are the contract: moving or inserting one would make calls land in the wrong function.
struct OfxImageEffectSuiteV1 {
  OfxStatus (*getPropertySet)(OfxImageEffectHandle imageEffect, OfxPropertySetHandle* propHandle);
  OfxStatus (*getParamSet)(OfxImageEffectHandle imageEffect, OfxParamSetHandle* paramSet);
  // Belongs to describing an effect in a context, where the clips are declared; an instance looks
  // its clips up with clipGetHandle instead.
  OfxStatus (*clipDefine)(OfxImageEffectHandle imageEffect, const char* name,
                          OfxPropertySetHandle* propertySet);
  // The property set is an optional second result: a caller that wants only the clip passes null
  // for it.
  OfxStatus (*clipGetHandle)(OfxImageEffectHandle imageEffect, const char* name,
                             OfxImageClipHandle* clip, OfxPropertySetHandle* propertySet);
  OfxStatus (*clipGetPropertySet)(OfxImageClipHandle clip, OfxPropertySetHandle* propHandle);
  // region null: the whole region of definition. The image is a property set.
  OfxStatus (*clipGetImage)(OfxImageClipHandle clip, OfxTime time, const OfxRectD* region,
                            OfxPropertySetHandle* imageHandle);
  // Pairs with each successful clipGetImage. The pixel pointer read from the image's properties
  // must not be used after this call.
  OfxStatus (*clipReleaseImage)(OfxPropertySetHandle imageHandle);
  // The bounds are in canonical coordinates, which do not change with the render scale, unlike the
  // pixel bounds of an image.
  OfxStatus (*clipGetRegionOfDefinition)(OfxImageClipHandle clip, OfxTime time, OfxRectD* bounds);
  // Non-zero when the host wants the current render given up.
  int (*abort)(OfxImageEffectHandle imageEffect);
  // Yields a handle, not an address: the memory can be read or written only between
  // imageMemoryLock and imageMemoryUnlock.
  OfxStatus (*imageMemoryAlloc)(OfxImageEffectHandle instanceHandle, std::size_t nBytes,
                                OfxImageMemoryHandle* memoryHandle);
  OfxStatus (*imageMemoryFree)(OfxImageMemoryHandle memoryHandle);
  // The address holds until the matching unlock; a later lock may return a different one, so it is
  // not to be kept across the two.
  OfxStatus (*imageMemoryLock)(OfxImageMemoryHandle memoryHandle, void** returnedPtr);
  OfxStatus (*imageMemoryUnlock)(OfxImageMemoryHandle memoryHandle);
};

}  // extern "C"

// Actions.
inline constexpr char kOfxImageEffectActionDescribeInContext[] =
    "OfxImageEffectActionDescribeInContext";
inline constexpr char kOfxImageEffectActionGetRegionOfDefinition[] =
    "OfxImageEffectActionGetRegionOfDefinition";
// The answer is one rectangle per input clip, each under its own property name: for the clip
// "Source" that is "OfxImageClipPropRoI_Source", with four doubles in the order x1, y1, x2, y2.
inline constexpr char kOfxImageEffectActionGetRegionsOfInterest[] =
    "OfxImageEffectActionGetRegionsOfInterest";
inline constexpr char kOfxImageEffectActionGetClipPreferences[] =
    "OfxImageEffectActionGetClipPreferences";
// An effect that would change nothing names the clip to pass through and so spares the render; the
// default reply means that the render is needed.
inline constexpr char kOfxImageEffectActionIsIdentity[] = "OfxImageEffectActionIsIdentity";
// Asks for one render window, which may be only part of the frame, so a single frame can take
// several of these calls.
inline constexpr char kOfxImageEffectActionRender[] = "OfxImageEffectActionRender";
// Begin and end bracket the render actions of a sequence, which may be just one frame long.
inline constexpr char kOfxImageEffectActionBeginSequenceRender[] =
    "OfxImageEffectActionBeginSequenceRender";
inline constexpr char kOfxImageEffectActionEndSequenceRender[] =
    "OfxImageEffectActionEndSequenceRender";

// Object types.
inline constexpr char kOfxTypeImageEffectHost[] = "OfxTypeImageEffectHost";
inline constexpr char kOfxTypeImageEffect[] = "OfxTypeImageEffect";
inline constexpr char kOfxTypeImageEffectInstance[] = "OfxTypeImageEffectInstance";
inline constexpr char kOfxTypeClip[] = "OfxTypeClip";
inline constexpr char kOfxTypeImage[] = "OfxTypeImage";

// Contexts and the clip names they fix.
inline constexpr char kOfxImageEffectContextFilter[] = "OfxImageEffectContextFilter";
inline constexpr char kOfxImageEffectContextGeneral[] = "OfxImageEffectContextGeneral";
inline constexpr char kOfxImageEffectOutputClipName[] = "Output";
inline constexpr char kOfxImageEffectSimpleSourceClipName[] = "Source";

// Pixel depths, components and premultiplication states.
inline constexpr char kOfxBitDepthNone[] = "OfxBitDepthNone";
// Byte, short and float stand for 8-bit integer, 16-bit integer and 32-bit float channels, so an
// RGBA pixel takes 4, 8 or 16 bytes.
inline constexpr char kOfxBitDepthByte[] = "OfxBitDepthByte";
inline constexpr char kOfxBitDepthShort[] = "OfxBitDepthShort";
inline constexpr char kOfxBitDepthFloat[] = "OfxBitDepthFloat";
inline constexpr char kOfxImageComponentNone[] = "OfxImageComponentNone";
inline constexpr char kOfxImageComponentRGBA[] = "OfxImageComponentRGBA";
inline constexpr char kOfxImageComponentAlpha[] = "OfxImageComponentAlpha";
inline constexpr char kOfxImageOpaque[] = "OfxImageOpaque";
// Colour is stored already multiplied by alpha: a full red at alpha 0.5 has 0.5 in its red channel
// here and 1.0 in the unpremultiplied state below.
inline constexpr char kOfxImagePreMultiplied[] = "OfxImageAlphaPremultiplied";
inline constexpr char kOfxImageUnPreMultiplied[] = "OfxImageAlphaUnPremultiplied";

// Render thread safety.
inline constexpr char kOfxImageEffectRenderUnsafe[] = "OfxImageEffectRenderUnsafe";
// Different instances may render at the same time, but one instance gets one render at a time.
inline constexpr char kOfxImageEffectRenderInstanceSafe[] = "OfxImageEffectRenderInstanceSafe";
// Even a single instance may get several renders at once, so whatever its renders share needs a
// lock or must stay unchanged.
inline constexpr char kOfxImageEffectRenderFullySafe[] = "OfxImageEffectRenderFullySafe";

// Properties of the effect and its descriptor.
inline constexpr char kOfxImageEffectPluginPropGrouping[] = "OfxImageEffectPluginPropGrouping";
inline constexpr char kOfxImageEffectPluginPropSingleInstance[] =
    "OfxImageEffectPluginPropSingleInstance";
inline constexpr char kOfxImageEffectPluginRenderThreadSafety[] =
    "OfxImageEffectPluginRenderThreadSafety";
// Lets the host split a frame into windows and render them on several threads; it matters only
// together with the fully safe setting.
inline constexpr char kOfxImageEffectPluginPropHostFrameThreading[] =
    "OfxImageEffectPluginPropHostFrameThreading";
inline constexpr char kOfxImageEffectPropSupportedContexts[] =
    "OfxImageEffectPropSupportedContexts";
inline constexpr char kOfxImageEffectPropSupportedPixelDepths[] =
    "OfxImageEffectPropSupportedPixelDepths";
inline constexpr char kOfxImageEffectPropSupportedComponents[] =
    "OfxImageEffectPropSupportedComponents";
// The standard's name of this one lacks the "Supports" of its constant.
inline constexpr char kOfxImageEffectPropSupportsMultipleClipDepths[] =
    "OfxImageEffectPropMultipleClipDepths";
inline constexpr char kOfxImageEffectPropSupportsMultipleClipPARs[] =
    "OfxImageEffectPropSupportsMultipleClipPARs";
// When set, input and output images may differ in size and need not start at the origin, so pixels
// have to be addressed through each image's own bounds.
inline constexpr char kOfxImageEffectPropSupportsMultiResolution[] =
    "OfxImageEffectPropSupportsMultiResolution";
// When this is off on either side, images and render windows cover the full frame instead of a
// part of it.
inline constexpr char kOfxImageEffectPropSupportsTiles[] = "OfxImageEffectPropSupportsTiles";
// Needed by an effect that fetches clip images at times other than the one being rendered.
inline constexpr char kOfxImageEffectPropTemporalClipAccess[] =
    "OfxImageEffectPropTemporalClipAccess";
inline constexpr char kOfxImageEffectPropContext[] = "OfxImageEffectPropContext";
inline constexpr char kOfxImageEffectPropFrameRate[] = "OfxImageEffectPropFrameRate";
inline constexpr char kOfxImageEffectPropFrameRange[] = "OfxImageEffectPropFrameRange";

// Properties of the host.
inline constexpr char kOfxImageEffectPropSetableFrameRate[] = "OfxImageEffectPropSetableFrameRate";
inline constexpr char kOfxImageEffectPropSetableFielding[] = "OfxImageEffectPropSetableFielding";

// Properties of clips.
inline constexpr char kOfxImageClipPropOptional[] = "OfxImageClipPropOptional";
inline constexpr char kOfxImageClipPropIsMask[] = "OfxImageClipPropIsMask";
inline constexpr char kOfxImageClipPropConnected[] = "OfxImageClipPropConnected";
// The depth before the host converts the clip for the effect; the depth of the images actually
// delivered is under kOfxImageEffectPropPixelDepth.
inline constexpr char kOfxImageClipPropUnmappedPixelDepth[] = "OfxImageClipPropUnmappedPixelDepth";
inline constexpr char kOfxImageClipPropUnmappedComponents[] = "OfxImageClipPropUnmappedComponents";
inline constexpr char kOfxImageClipPropFieldOrder[] = "OfxImageClipPropFieldOrder";
inline constexpr char kOfxImageClipPropFieldExtraction[] = "OfxImageClipPropFieldExtraction";
// Region-of-interest answers are named by this prefix and the clip's name.
inline constexpr char kOfxImageClipPropRoI_[] = "OfxImageClipPropRoI_";

// Properties shared by clips and images.
inline constexpr char kOfxImageEffectPropPixelDepth[] = "OfxImageEffectPropPixelDepth";
inline constexpr char kOfxImageEffectPropComponents[] = "OfxImageEffectPropComponents";
inline constexpr char kOfxImageEffectPropPreMultiplication[] =
    "OfxImageEffectPropPreMultiplication";
// Pixel width over height: at 2.0, an image 960 pixels wide covers 1920 canonical units at full
// scale.
inline constexpr char kOfxImagePropPixelAspectRatio[] = "OfxImagePropPixelAspectRatio";

// Properties of images.
inline constexpr char kOfxImagePropData[] = "OfxImagePropData";
// Four integers in pixel coordinates, x2 and y2 exclusive, so the width is x2 - x1. The data
// pointer belongs to the pixel at (x1, y1), the bottom left, as y points up.
inline constexpr char kOfxImagePropBounds[] = "OfxImagePropBounds";
inline constexpr char kOfxImagePropRegionOfDefinition[] = "OfxImagePropRegionOfDefinition";
// The step from one row to the next one up. It may exceed the packed row, which for 1920 float
// RGBA pixels is 30720 bytes, and it may be negative, so rows are stepped by this and not by the
// width.
inline constexpr char kOfxImagePropRowBytes[] = "OfxImagePropRowBytes";
inline constexpr char kOfxImagePropField[] = "OfxImagePropField";
inline constexpr char kOfxImagePropUniqueIdentifier[] = "OfxImagePropUniqueIdentifier";
// Two factors, x and y. At 0.5 and square pixels, a canonical x of 100 falls on pixel 50, so
// lengths given in canonical units must be scaled before they are used on pixels.
inline constexpr char kOfxImageEffectPropRenderScale[] = "OfxImageEffectPropRenderScale";

// Arguments of the actions.
inline constexpr char kOfxImageEffectPropRenderWindow[] = "OfxImageEffectPropRenderWindow";
inline constexpr char kOfxImageEffectPropFrameStep[] = "OfxImageEffectPropFrameStep";
inline constexpr char kOfxImageEffectPropFieldToRender[] = "OfxImageEffectPropFieldToRender";
inline constexpr char kOfxImageEffectPropRegionOfInterest[] = "OfxImageEffectPropRegionOfInterest";
inline constexpr char kOfxImageEffectPropRegionOfDefinition[] =
    "OfxImageEffectPropRegionOfDefinition";
inline constexpr char kOfxImageEffectPropRenderQualityDraft[] =
    "OfxImageEffectPropRenderQualityDraft";
inline constexpr char kOfxImageEffectPropSequentialRenderStatus[] =
    "OfxImageEffectPropSequentialRenderStatus";
inline constexpr char kOfxImageEffectPropInteractiveRenderStatus[] =
    "OfxImageEffectPropInteractiveRenderStatus";

// Fields.
inline constexpr char kOfxImageFieldNone[] = "OfxFieldNone";
inline constexpr char kOfxImageFieldDoubled[] = "OfxFieldDoubled";

// Clip preferences: per clip, named by these prefixes and the clip's name, and
// for the output.
inline constexpr char kOfxImageClipPropComponents_[] = "OfxImageClipPropComponents_";
// Completed in the same way as the region prefix: the depth wanted for "Source" goes under
// "OfxImageClipPropDepth_Source".
inline constexpr char kOfxImageClipPropDepth_[] = "OfxImageClipPropDepth_";
inline constexpr char kOfxImageClipPropPAR_[] = "OfxImageClipPropPAR_";
inline constexpr char kOfxImageClipPropContinuousSamples[] = "OfxImageClipPropContinuousSamples";
// Says that the output can change from frame to frame even when the inputs and parameters do not,
// so a host must not reuse one frame for the others.
inline constexpr char kOfxImageEffectFrameVarying[] = "OfxImageEffectFrameVarying";
