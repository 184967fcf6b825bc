// Rendering one window of a frame: the clips' images into the effect's form,
// the core's render over the whole input, the window back into the output.
#include "ofx/render_action.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <tuple>

#include "effect/failure.h"
#include "ofx/core_host.h"
#include "ofx/host_threads.h"
#include "ofx/images.h"
#include "ofx/instance_data.h"
#include "ofx/param_reader.h"
#include "ofx/pixel_convert.h"
#include "ofx/plugin_identity.h"
#include "ofx/property_set.h"
#include "ofx/scene_lights.h"
#include "ofx/surface_cache.h"

namespace vox::ofx {
namespace {

// A scale as the effect's rational: exact for every fraction with a small
// denominator (1/2, 1/3, 2/3, 0.9, ...), otherwise to 1/65536.
PF_RationalScale ToRational(double value) {
  // Denominators are tried from the smallest, and a fraction counts only if dividing it gives back
  // the very same double: 0.9 fails for 1 to 9 and ends at 9 / 10. A numerator of 0 is passed
  // over, so a tiny scale cannot become zero.
  for (A_u_long den = 1; den <= 1000; ++den) {
    const double num = std::round(value * den);
    if (num >= 1 && num / den == value) return {static_cast<A_long>(num), den};
  }
  // For 0.12345678 this gives round(8090.86) = 8091 over 65536. The lower limit of 1 keeps the
  // numerator from rounding to zero.
  return {static_cast<A_long>(std::max(1.0, std::round(value * 65536.0))), 65536};
}

// Rectangles are half open: 0..100 and 40..160 meet in 40..100. An empty meeting becomes all zeros
// instead of a rectangle with its ends swapped, so loops over it do nothing.
OfxRectI Intersect(const OfxRectI& a, const OfxRectI& b) {
  OfxRectI r{std::max(a.x1, b.x1), std::max(a.y1, b.y1), std::min(a.x2, b.x2),
             std::min(a.y2, b.y2)};
  if (r.x1 >= r.x2 || r.y1 >= r.y2) r = {0, 0, 0, 0};
  return r;
}

// Render scales reduce, to at most 1 / 65536 where the effect's rationals end;
// pixel aspect ratios are as wide or as narrow as a hundred to one.
bool UsableScale(double scale) {
  // NaN fails both comparisons and is refused along with values out of range.
  return scale >= 1.0 / 65536.0 && scale <= 1.0;
}
// As with the scale, NaN is refused. The limits also bound the numerator ToRational can produce:
// 100 * 65536 = 6553600 fits a 32-bit integer.
bool UsableAspect(double aspect) {
  return aspect >= 0.01 && aspect <= 100.0;
}

// Formats a value for a message. NaN and the infinities are spelled out here because C libraries
// print them differently; other values get six significant digits, as 0.333333 for a third.
std::string Number(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "infinity" : "-infinity";
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

bool Empty(const OfxRectI& r) {
  return r.x1 >= r.x2 || r.y1 >= r.y2;
}

// One line for the user, then the status.
OfxStatus Fail(const HostSuites& suites, OfxImageEffectHandle instance, OfxStatus status,
               const std::string& what) {
  // The text goes in as an argument of %s, so a percent sign in a clip name or error text is not
  // taken as a format. The message call's own status is dropped, and the caller gets the status it
  // passed in.
  suites.message->message(instance, kOfxMessageError, "", "Voxamere: %s", what.c_str());
  return status;
}

// A suite call the host failed, named.
OfxStatus SuiteFailed(const HostSuites& suites, OfxImageEffectHandle instance, OfxStatus status,
                      const std::string& call) {
  return Fail(suites, instance, status,
              "the host's " + call + " failed (status " + std::to_string(status) + ")");
}

struct Clips {
  OfxImageClipHandle output = nullptr;
  OfxImageClipHandle source = nullptr;
  OfxImageClipHandle drop = nullptr;  // null when not connected
};

// Output and source are required, and a failure on either is reported. The drop is optional:
// clips.drop stays null when the host has no such clip, gives no properties for it or says it is
// not connected.
OfxStatus GetClips(const HostSuites& suites, OfxImageEffectHandle instance, Clips& clips) {
  for (const auto& [name, clip] : {std::pair{kOfxImageEffectOutputClipName, &clips.output},
                                   std::pair{kOfxImageEffectSimpleSourceClipName, &clips.source}}) {
    if (const OfxStatus s = suites.effect->clipGetHandle(instance, name, clip, nullptr);
        s != kOfxStatOK) {
      return SuiteFailed(suites, instance, s,
                         std::string("clipGetHandle of the ") + name + " clip");
    }
  }
  OfxImageClipHandle drop = nullptr;
  OfxPropertySetHandle drop_props = nullptr;
  if (suites.effect->clipGetHandle(instance, kDropClipName, &drop, &drop_props) == kOfxStatOK &&
      drop_props != nullptr) {
    // GetInt leaves this at 0 when the host refuses, which counts as not connected.
    int connected = 0;
    PropertySet(*suites.property, drop_props).GetInt(kOfxImageClipPropConnected, &connected);
    if (connected != 0) clips.drop = drop;
  }
  return kOfxStatOK;
}

// Writes transparent black over the window of the output image.
void ClearWindow(const FetchedImage& image, const OfxRectI& window, std::size_t pixel_bytes) {
  const OfxRectI& b = image.bounds();
  for (int y = window.y1; y < window.y2; ++y) {
    // Positions are offsets from the image's own corner: with bounds starting at x = -10, a window
    // starting at x = 5 and 4 bytes a pixel, the row begins 60 bytes in.
    auto* row =
        static_cast<std::byte*>(image.data()) +
        static_cast<std::ptrdiff_t>(y - b.y1) * image.row_bytes() +
        static_cast<std::ptrdiff_t>(window.x1 - b.x1) * static_cast<std::ptrdiff_t>(pixel_bytes);
    std::memset(row, 0, static_cast<std::size_t>(window.x2 - window.x1) * pixel_bytes);
  }
}

OfxStatus StatusOf(PF_Err err) {
  switch (err) {
    case PF_Err_NONE:
      return kOfxStatOK;
    case PF_Err_OUT_OF_MEMORY:
      return kOfxStatErrMemory;
    default:
      return kOfxStatFailed;
  }
}

// Called with an error, not with PF_Err_NONE. A cancelled render also answers kOfxStatFailed, but
// without a message.
OfxStatus Report(const HostSuites& suites, OfxImageEffectHandle instance, PF_Err err) {
  // An abort is the host's own wish and needs no word.
  if (err == PF_Interrupt_CANCEL) return kOfxStatFailed;
  if (err == PF_Err_OUT_OF_MEMORY) {
    return Fail(suites, instance, kOfxStatErrMemory, "out of memory for this frame");
  }
  return Fail(suites, instance, StatusOf(err), "the render failed: " + StatusText(err));
}

// Fetches one image and, on failure, tells the user whether the format was wrong or there was no
// image. The fetch's status is passed on either way.
OfxStatus FetchClip(const HostSuites& suites, OfxImageEffectHandle instance, FetchedImage& image,
                    OfxImageClipHandle clip, const char* name, OfxTime time) {
  const OfxStatus status = image.Fetch(clip, time);
  if (status == kOfxStatOK) return status;
  return Fail(suites, instance, status,
              status == kOfxStatErrImageFormat
                  ? std::string("the ") + name + " clip's image is not RGBA with pixels"
                  : std::string("the host gave no image for the ") + name + " clip");
}

// The cache's memory as the core's height field.
class SharedHeights final : public HeightStore {
 public:
  explicit SharedHeights(EffectImage& image) : image_(image) {}
  PF_Err Allocate(A_long width, A_long height) override {
    return image_.Allocate(width, height, sizeof(float), 0) == kOfxStatOK ? PF_Err_NONE
                                                                          : PF_Err_OUT_OF_MEMORY;
  }
  PF_EffectWorld* Image() override {
    // Null until an allocation has succeeded.
    return image_.world().data != nullptr ? &image_.world() : nullptr;
  }

 private:
  EffectImage& image_;
};

// One window of a frame. The frame's surface (the source in the effect's form
// and the smoothed heights) is made once for every render of the same frame
// and shared; the shading and the window's pixels are this render's own.
template <typename Pixels>
OfxStatus RenderDepth(const HostSuites& suites, OfxImageEffectHandle instance, OfxTime time,
                      const OfxRectI& render_window, const double render_scale[2], bool draft,
                      const Clips& clips, const FetchedImage& output, const FetchedImage& source,
                      const FetchedImage* drop) {
  using Effect = typename Pixels::Effect;
  const PF_WorldFlags flags = Pixels::kFlags;

  // Canonical coordinates, unlike the pixel bounds of the fetched image; point parameters are
  // measured from this rectangle's top-left corner.
  OfxRectD source_rod{};
  if (const OfxStatus s = suites.effect->clipGetRegionOfDefinition(clips.source, time, &source_rod);
      s != kOfxStatOK) {
    return SuiteFailed(suites, instance, s, "clipGetRegionOfDefinition of the Source clip");
  }
  EffectParams params;
  const PointMapping mapping{source_rod, source.pixel_aspect(), render_scale[0], render_scale[1]};
  if (const OfxStatus s = ReadParams(suites, instance, time, mapping, params); s != kOfxStatOK) {
    // The name is filled in when a value was refused as NaN, which lets the message point to the
    // parameter instead of to a suite call.
    if (!params.not_a_number.empty()) {
      return Fail(suites, instance, s,
                  "the host gave " + params.not_a_number + " a value that is not a number");
    }
    return SuiteFailed(suites, instance, s, "parameter suite, reading the parameters' values,");
  }

  // The composition's lights, when they are chosen; they aim at the centre of
  // the source by default, in world units (full-resolution pixels, x scaled by
  // the pixel aspect).
  std::vector<CompLight> lights;
  // ReadParams forces the effect's own light when no file is set, so the path is not empty here.
  if (params.defs[kUsing].u.pd.value == kUsingCompLights) {
    try {
      // Half the source's size is its centre measured from its corner: a region 1920 by 1080 gives
      // 960 and 540.
      lights = LoadSceneLights(params.comp_file, (source_rod.x2 - source_rod.x1) * 0.5,
                               (source_rod.y2 - source_rod.y1) * 0.5);
    } catch (const std::bad_alloc&) {
      // bad_alloc is a std::exception too, so without this handler the next one would report it as
      // a plain failure. Thrown on, it reaches the plug-in's entry, which answers
      // kOfxStatErrMemory.
      throw;
    } catch (const std::exception& error) {
      suites.message->message(instance, kOfxMessageError, "", "Voxamere: %s", error.what());
      return kOfxStatFailed;
    }
  }

  // Pixels of the window beyond the source come out transparent; the output
  // is written only once the render has succeeded.
  const OfxRectI requested = Intersect(render_window, output.bounds());
  // From here on there are two windows: requested is what the output must have filled, and window
  // is the part of it that the source covers and the core renders.
  const OfxRectI window = Intersect(requested, source.bounds());
  if (Empty(window)) {
    // If requested is empty too, it is all zeros and nothing is written.
    ClearWindow(output, requested, sizeof(typename Pixels::Ofx));
    return kOfxStatOK;
  }
  const OfxRectI& sb = source.bounds();

  EffectImage result(suites, instance);
  // As large as the whole source and not just the window, since the core works in the source's
  // pixel positions.
  if (result.Allocate(source.width(), source.height(), sizeof(Effect), flags) != kOfxStatOK) {
    return Fail(suites, instance, kOfxStatErrMemory, "out of memory for this frame");
  }
  // Captures by reference, so it must not be kept beyond this call.
  const adapter::RowRunner rows = [&](A_long begin, A_long end,
                                      const std::function<void(A_long)>& body) {
    RunRowsOnHostThreads(*suites.threads, begin, end, body);
  };

  CoreFrame frame;
  // The frame points at params, which must stay in place until the last CoreHost is done.
  frame.params = &params;
  frame.downsample_x = ToRational(render_scale[0]);
  frame.downsample_y = ToRational(render_scale[1]);
  frame.pixel_aspect = ToRational(source.pixel_aspect());
  frame.high_quality = !draft;
  // OpenFX rows count upwards and the effect's downwards, so y is flipped against the source's
  // top. With source bounds 0..100, a window of y 10..30 becomes rows 70..90; x is just shifted.
  frame.window = {window.x1 - sb.x1, sb.y2 - window.y2, window.x2 - sb.x1, sb.y2 - window.y1};
  frame.time = time;

  // Makes the frame's surface from the clips' images. It sets made only on success, so a failure
  // hands out no half-made surface, and it has already told the user by the time it returns an
  // error.
  const auto compute = [&](std::shared_ptr<const FrameSurface>& made) {
    auto surface = std::make_shared<FrameSurface>(suites, instance);
    EffectImage drop_image(suites, instance);
    if (surface->input.Allocate(source.width(), source.height(), sizeof(Effect), flags) !=
            kOfxStatOK ||
        (drop != nullptr &&
         drop_image.Allocate(drop->width(), drop->height(), sizeof(Effect), flags) != kOfxStatOK)) {
      return Fail(suites, instance, kOfxStatErrMemory, "out of memory for this frame");
    }
    Import<Pixels>(source, surface->input.world(), rows);
    if (drop != nullptr) Import<Pixels>(*drop, drop_image.world(), rows);
    // Works on a copy because drop_image ends with this function; the outer frame must not keep a
    // pointer to it.
    CoreFrame making = frame;
    making.input = &surface->input.world();
    making.drop = drop != nullptr ? &drop_image.world() : nullptr;
    CoreHost core(suites, instance, making, lights);
    // The heights land in surface->heights, which lives on with the shared surface.
    SharedHeights heights(surface->heights);
    PF_EffectWorld* field = nullptr;
    if (const PF_Err err = core.ComputeSurface(result.world(), heights, &field);
        err != PF_Err_NONE) {
      return Report(suites, instance, err);
    }
    // No field means there is nothing to draw. That is kept with the surface, so renders that
    // share it skip the shading as well.
    surface->drawn = field != nullptr;
    // Handed out as pointer to const: renders that share the surface may read it but not change
    // it.
    made = std::move(surface);
    return kOfxStatOK;
  };
  std::shared_ptr<const FrameSurface> surface;
  // Held as long as this render holds the images, so that renders of the
  // frame meanwhile take their digests.
  std::optional<HeldDigests::Hold> held_source;
  std::optional<HeldDigests::Hold> held_drop;
  if (InstanceData* kept = InstanceDataOf(suites, instance); kept != nullptr) {
    // The digests stand for the images' content in the key below, so they are taken before the key
    // is built.
    held_source.emplace(kept->digests, source, rows);
    if (drop != nullptr) held_drop.emplace(kept->digests, *drop, rows);
    // Light parameters, the output pass and the window are not part of the key, so renders that
    // differ only in those ask for the same surface. Without a drop its digest is the default one.
    const SurfaceKey key{time,
                         output.depth(),
                         params.defs[kProperty].u.pd.value,
                         params.defs[kSoftness].u.fd.value,
                         params.defs[kCutAway].u.fd.value,
                         render_scale[0],
                         render_scale[1],
                         source.pixel_aspect(),
                         held_source->digest(),
                         held_drop ? held_drop->digest() : ImageDigest{}};
    // On a failure compute has already reported, so the status is passed on without a second
    // message.
    if (const OfxStatus s = kept->surfaces.Get(key, compute, surface); s != kOfxStatOK) return s;
  } else if (const OfxStatus s = compute(surface); s != kOfxStatOK) {
    return s;
  }

  // The window comes out transparent where the effect leaves it alone.
  const PF_EffectWorld& r = result.world();
  // This must come after the surface is obtained, because compute hands result to the core as
  // well, and before the shading, which draws into it. Only the window is cleared, as only the
  // window is exported.
  for (A_long y = frame.window.top; y < frame.window.bottom; ++y) {
    std::memset(static_cast<std::byte*>(r.data) + static_cast<std::ptrdiff_t>(y) * r.rowbytes +
                    static_cast<std::ptrdiff_t>(frame.window.left) * sizeof(Effect),
                0,
                static_cast<std::size_t>(frame.window.right - frame.window.left) * sizeof(Effect));
  }
  if (surface->drawn) {
    // Points into the shared surface, which the local shared_ptr keeps alive until this render
    // returns.
    frame.input = &surface->input.world();
    CoreHost core(suites, instance, frame, lights);
    const PF_EffectWorld& heights = surface->heights.world();
    // A chosen pass replaces the lit result; both read the same heights and write to result.
    if (const PF_Err err = params.pass ? core.PassSurface(result.world(), heights, *params.pass)
                                       : core.ShadeSurface(result.world(), heights);
        err != PF_Err_NONE) {
      return Report(suites, instance, err);
    }
  }
  const bool beyond_source = requested.x1 != window.x1 || requested.y1 != window.y1 ||
                             requested.x2 != window.x2 || requested.y2 != window.y2;
  // Clearing goes before the export, since the other order would wipe the pixels just written.
  // When the source covers all that was asked for, the export fills it and no clearing is needed.
  if (beyond_source) ClearWindow(output, requested, sizeof(typename Pixels::Ofx));
  ExportWindow<Pixels>(result.world(), sb, output, window, rows);
  return kOfxStatOK;
}

}  // namespace

OfxStatus Render(const HostSuites& suites, OfxImageEffectHandle instance,
                 OfxPropertySetHandle in_args) {
  // A named object, so it lasts until the render returns; an unnamed temporary would end with this
  // statement.
  const RenderAtWork at_work;
  const PropertySet args(*suites.property, in_args);
  OfxTime time = 0;
  OfxRectI render_window{};
  double render_scale[2] = {1.0, 1.0};
  if (const OfxStatus s = args.GetDouble(kOfxPropTime, &time); s != kOfxStatOK) {
    SuiteFailed(suites, instance, s, std::string("propGetDouble of ") + kOfxPropTime);
    // The message carries the host's own status, while the action answers that its arguments were
    // wrong.
    return kOfxStatErrValue;
  }
  // Relies on x1, y1, x2 and y2 lying one after the other in OfxRectI, in the order the property
  // lists them.
  if (const OfxStatus s = args.GetInts(kOfxImageEffectPropRenderWindow, &render_window.x1, 4);
      s != kOfxStatOK) {
    SuiteFailed(suites, instance, s,
                std::string("propGetIntN of ") + kOfxImageEffectPropRenderWindow);
    return kOfxStatErrValue;
  }
  if (args.GetDoubles(kOfxImageEffectPropRenderScale, render_scale, 2) != kOfxStatOK) {
    // Both are set again so that a failed read cannot leave one scale from the host beside a
    // default.
    render_scale[0] = render_scale[1] = 1.0;
  }
  if (!UsableScale(render_scale[0]) || !UsableScale(render_scale[1])) {
    return Fail(suites, instance, kOfxStatErrValue,
                "the host asked for a render scale of " + Number(render_scale[0]) + " x " +
                    Number(render_scale[1]) + "; each must be from 1/65536 to 1");
  }
  // Stays 0, which means high quality, when the host does not know the property.
  int draft = 0;
  args.GetInt(kOfxImageEffectPropRenderQualityDraft, &draft);

  Clips clips;
  if (const OfxStatus s = GetClips(suites, instance, clips); s != kOfxStatOK) return s;
  // Held until the render returns, released on every path.
  FetchedImage output(suites);
  FetchedImage source(suites);
  FetchedImage drop(suites);
  for (const auto& [image, clip, name] :
       {std::tuple{&output, clips.output, kOfxImageEffectOutputClipName},
        std::tuple{&source, clips.source, kOfxImageEffectSimpleSourceClipName},
        std::tuple{&drop, clips.drop, kDropClipName}}) {
    // Only the drop can be null here, as GetClips fails without the other two.
    if (clip == nullptr) continue;
    if (const OfxStatus s = FetchClip(suites, instance, *image, clip, name, time);
        s != kOfxStatOK) {
      return s;
    }
  }
  if (!UsableAspect(source.pixel_aspect())) {
    return Fail(suites, instance, kOfxStatErrValue,
                "the source clip's pixel aspect ratio " + Number(source.pixel_aspect()) +
                    " is outside 0.01 to 100");
  }
  // RenderDepth reads and writes all images through one pixel type, so mixed depths cannot go
  // further. The drop's depth is looked at only if it was fetched.
  if (source.depth() != output.depth() ||
      (clips.drop != nullptr && drop.depth() != output.depth())) {
    return Fail(suites, instance, kOfxStatErrImageFormat, "the clips differ in pixel depth");
  }
  // Null tells RenderDepth to work without a drop image.
  const FetchedImage* drop_image = clips.drop != nullptr ? &drop : nullptr;
  // The depth is known only at run time, so this picks the template instance whose pixel layout
  // matches the images.
  switch (output.depth()) {
    case PixelDepth::kByte:
      return RenderDepth<BytePixels>(suites, instance, time, render_window, render_scale,
                                     draft != 0, clips, output, source, drop_image);
    case PixelDepth::kShort:
      return RenderDepth<ShortPixels>(suites, instance, time, render_window, render_scale,
                                      draft != 0, clips, output, source, drop_image);
    case PixelDepth::kFloat:
      return RenderDepth<FloatPixels>(suites, instance, time, render_window, render_scale,
                                      draft != 0, clips, output, source, drop_image);
    default:
      return kOfxStatErrImageFormat;
  }
}

// Asks for the whole region of definition of each connected input, however small the window is,
// because the surface is computed over the full source and drop.
OfxStatus GetRegionsOfInterest(const HostSuites& suites, OfxImageEffectHandle instance,
                               OfxPropertySetHandle in_args, OfxPropertySetHandle out_args) {
  const PropertySet args(*suites.property, in_args);
  OfxTime time = 0;
  // Time stays 0 if the host does not give it; unlike in Render, that is not an error here.
  args.GetDouble(kOfxPropTime, &time);
  Clips clips;
  if (const OfxStatus s = GetClips(suites, instance, clips); s != kOfxStatOK) return s;
  const PropertySet out(*suites.property, out_args);
  for (const auto& [clip, name] : {std::pair{clips.source, kOfxImageEffectSimpleSourceClipName},
                                   std::pair{clips.drop, kDropClipName}}) {
    if (clip == nullptr) continue;
    OfxRectD rod{};
    if (const OfxStatus s = suites.effect->clipGetRegionOfDefinition(clip, time, &rod);
        s != kOfxStatOK) {
      return SuiteFailed(suites, instance, s,
                         std::string("clipGetRegionOfDefinition of the ") + name + " clip");
    }
    // The host names one property per clip, made of a fixed prefix and the clip's name.
    const std::string property = std::string(kOfxImageClipPropRoI_) + name;
    out.SetDoubles(property.c_str(), {rod.x1, rod.y1, rod.x2, rod.y2});
  }
  return kOfxStatOK;
}

// The output is as large as the source at that time; the drop clip has no influence on it. A
// refused setter is not reported, and the action still succeeds.
OfxStatus GetRegionOfDefinition(const HostSuites& suites, OfxImageEffectHandle instance,
                                OfxPropertySetHandle in_args, OfxPropertySetHandle out_args) {
  OfxTime time = 0;
  PropertySet(*suites.property, in_args).GetDouble(kOfxPropTime, &time);
  Clips clips;
  if (const OfxStatus s = GetClips(suites, instance, clips); s != kOfxStatOK) return s;
  OfxRectD rod{};
  if (const OfxStatus s = suites.effect->clipGetRegionOfDefinition(clips.source, time, &rod);
      s != kOfxStatOK) {
    return SuiteFailed(suites, instance, s, "clipGetRegionOfDefinition of the Source clip");
  }
  PropertySet(*suites.property, out_args)
      .SetDoubles(kOfxImageEffectPropRegionOfDefinition, {rod.x1, rod.y1, rod.x2, rod.y2});
  return kOfxStatOK;
}

// Declares the output as premultiplied. The setter's status is dropped, so a host without this
// property still gets kOfxStatOK.
OfxStatus GetClipPreferences(const HostSuites& suites, OfxImageEffectHandle /*instance*/,
                             OfxPropertySetHandle out_args) {
  PropertySet(*suites.property, out_args)
      .SetString(kOfxImageEffectPropPreMultiplication, kOfxImagePreMultiplied);
  return kOfxStatOK;
}

}  // namespace vox::ofx
