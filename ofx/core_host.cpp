// The callbacks and suites behind one render of the core.
#include "ofx/core_host.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "adapter/ansi.h"
#include "adapter/area_sampling.h"
#include "adapter/pixel_iteration.h"
#include "effect/effect_context.h"
#include "effect/failure.h"
#include "ofx/host_threads.h"
#include "render/frame_passes.h"

namespace vox::ofx {
namespace {

// Ticks of the effect's clock per frame of the host's.
constexpr A_u_long kTicksPerFrame = 100;

// ---- interaction callbacks --------------------------------------------------

PF_Err CheckoutParam(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long, A_long, A_u_long,
                     PF_ParamDef* param) {
  // From casts the reference straight back to a CoreHost, so null has to be turned away first.
  if (effect_ref == nullptr || param == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  return CoreHost::From(effect_ref).Checkout(index, param);
}

PF_Err CheckinParam(PF_ProgPtr effect_ref, PF_ParamDef* param) {
  // Checkout hands out a copy of the definition, so there is nothing to give back.
  return effect_ref == nullptr || param == nullptr ? PF_Err_BAD_CALLBACK_PARAM : PF_Err_NONE;
}

PF_Err AddParam(PF_ProgPtr, PF_ParamIndex, PF_ParamDefPtr) {
  return PF_Err_BAD_CALLBACK_PARAM;  // parameters are described to OpenFX, not added here
}

PF_Err ReportProgress(PF_ProgPtr effect_ref, A_long, A_long) {
  if (effect_ref == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  // The two progress counts are not used; the call only asks the host whether to stop.
  return CoreHost::From(effect_ref).Progress();
}

// ---- utility callbacks ----------------------------------------------------------

PF_Err AreaSample8(PF_ProgPtr effect_ref, PF_Fixed x, PF_Fixed y, const PF_SampPB* params,
                   PF_Pixel* dst) {
  // The source image comes inside params and is dereferenced below, so it is checked along with
  // the other pointers.
  if (effect_ref == nullptr || params == nullptr || params->src == nullptr) {
    return PF_Err_BAD_CALLBACK_PARAM;
  }
  return adapter::SampleArea8(*params->src, x, y, params->x_radius, params->y_radius, dst);
}

PF_Err AreaSample16(PF_ProgPtr effect_ref, PF_Fixed x, PF_Fixed y, const PF_SampPB* params,
                    PF_Pixel16* dst) {
  if (effect_ref == nullptr || params == nullptr || params->src == nullptr) {
    return PF_Err_BAD_CALLBACK_PARAM;
  }
  return adapter::SampleArea16(*params->src, x, y, params->x_radius, params->y_radius, dst);
}

PF_Err AreaSampleFloat(PF_ProgPtr effect_ref, PF_Fixed x, PF_Fixed y, const PF_SampPB* params,
                       PF_PixelFloat* dst) {
  if (effect_ref == nullptr || params == nullptr || params->src == nullptr) {
    return PF_Err_BAD_CALLBACK_PARAM;
  }
  return adapter::SampleAreaFloat(*params->src, x, y, params->x_radius, params->y_radius, dst);
}

PF_Err Copy(PF_ProgPtr effect_ref, PF_EffectWorld* src, PF_EffectWorld* dst, PF_Rect* src_r,
            PF_Rect* dst_r) {
  if (effect_ref == nullptr || src == nullptr || dst == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  return adapter::CopyFitted(*src, *dst, src_r, dst_r);
}

// The iteration covers the asked area within the render window only.
template <typename Iterator, typename PixelFunc>
PF_Err Iterate(Iterator iterate, PF_InData* in_data, A_long progress_base, A_long progress_final,
               PF_EffectWorld* src, const PF_Rect* area, void* refcon, PixelFunc pix_fn,
               PF_EffectWorld* dst) {
  if (in_data == nullptr || in_data->effect_ref == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  const CoreHost& host = CoreHost::From(in_data->effect_ref);
  // Starts from the window and shrinks to the asked area: a window of 0 to 100 and an area of 50
  // to 200 leave 50 to 100. A null area means the whole window.
  PF_Rect r = host.window();
  if (area != nullptr) {
    r = {std::max(r.left, area->left), std::max(r.top, area->top), std::min(r.right, area->right),
         std::min(r.bottom, area->bottom)};
  }
  // Area and window may not meet at all; that is a success with no pixel visited.
  if (r.left >= r.right || r.top >= r.bottom) return PF_Err_NONE;
  // Both callbacks refer to host and must not outlive this call. The first spreads rows over the
  // host's threads, the second turns a progress report into a question whether the render was
  // aborted.
  const adapter::IterationHost threads{
      [&](A_long begin, A_long end, const std::function<void(A_long)>& body) {
        RunRowsOnHostThreads(*host.suites().threads, begin, end, body);
      },
      [&](A_long, A_long) { return host.Progress(); }};
  return iterate(threads, progress_base, progress_final, src, &r, refcon, pix_fn, dst);
}

PF_Err Iterate8(PF_InData* in_data, A_long progress_base, A_long progress_final,
                PF_EffectWorld* src, const PF_Rect* area, void* refcon, PF_IteratePixel8Func pix_fn,
                PF_EffectWorld* dst) {
  // The three pixel depths differ only in the adapter function and the pixel callback; clipping,
  // threading and abort checks are shared in Iterate.
  return Iterate(&adapter::IteratePixels8, in_data, progress_base, progress_final, src, area,
                 refcon, pix_fn, dst);
}

PF_Err Iterate16(PF_InData* in_data, A_long progress_base, A_long progress_final,
                 PF_EffectWorld* src, const PF_Rect* area, void* refcon,
                 PF_IteratePixel16Func pix_fn, PF_EffectWorld* dst) {
  return Iterate(&adapter::IteratePixels16, in_data, progress_base, progress_final, src, area,
                 refcon, pix_fn, dst);
}

PF_Err IterateFloat(PF_InData* in_data, A_long progress_base, A_long progress_final,
                    PF_EffectWorld* src, const PF_Rect* area, void* refcon,
                    PF_IteratePixelFloatFunc pix_fn, PF_EffectWorld* dst) {
  return Iterate(&adapter::IteratePixelsFloat, in_data, progress_base, progress_final, src, area,
                 refcon, pix_fn, dst);
}

// ---- suites -------------------------------------------------------------------------

PF_Err NewWorld(PF_ProgPtr effect_ref, A_long width, A_long height, PF_NewWorldFlags flags,
                PF_EffectWorld* world) {
  if (effect_ref == nullptr || world == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  // The CoreHost keeps ownership of the pixels; the caller receives a record that points at them.
  return CoreHost::From(effect_ref).NewWorld(width, height, flags, world);
}

PF_Err DisposeWorld(PF_ProgPtr effect_ref, PF_EffectWorld* world) {
  if (effect_ref == nullptr || world == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  return CoreHost::From(effect_ref).DisposeWorld(world);
}

PF_Err FloatColor(PF_ProgPtr effect_ref, const PF_ParamDef* color_param, PF_PixelFloat* out) {
  // Only the parameter's type is checked; the colour itself comes from the render's light_color,
  // not from the definition passed in.
  if (effect_ref == nullptr || color_param == nullptr || out == nullptr ||
      color_param->param_type != PF_Param_COLOR) {
    return PF_Err_BAD_CALLBACK_PARAM;
  }
  *out = CoreHost::From(effect_ref).params().light_color;
  return PF_Err_NONE;
}

PF_Err GetEffectLayer(PF_ProgPtr effect_ref, AEGP_LayerH* layer) {
  // This handle is the way into the composition: GetLayerParentComp leads from it to the
  // composition handle, and that one to the lights.
  if (effect_ref == nullptr || layer == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  *layer = CoreHost::From(effect_ref).lights().EffectLayer();
  return PF_Err_NONE;
}

// Composition lights hold still, so the composition's clock is the effect's.
PF_Err ConvertEffectToCompTime(PF_ProgPtr effect_ref, A_long what_time, A_u_long time_scale,
                               A_Time* comp_time) {
  if (effect_ref == nullptr || comp_time == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  *comp_time = {what_time, time_scale};
  return PF_Err_NONE;
}

constexpr PF_WorldSuite1 kWorldSuite{&NewWorld, &DisposeWorld};
constexpr PF_IterateFloatSuite1 kIterateFloatSuite{&IterateFloat};
constexpr PF_SamplingFloatSuite1 kSamplingFloatSuite{&AreaSampleFloat};
constexpr PF_ColorParamSuite1 kColorParamSuite{&FloatColor};
constexpr AEGP_PFInterfaceSuite1 kPFInterfaceSuite{&GetEffectLayer, &ConvertEffectToCompTime};

// Suites hold no state: each call finds its render through the effect_ref or
// the handles it is given.
SPErr AcquireSuite(const char* name, std::int32_t version, const void** suite) {
  if (name == nullptr || suite == nullptr) return 1;
  // Name and version must both match, so a known suite asked for in another version is refused
  // like an unknown one.
  const auto is = [&](const char* n, std::int32_t v) {
    return std::strcmp(name, n) == 0 && version == v;
  };
  if (is(kPFWorldSuite, kPFWorldSuiteVersion1)) {
    *suite = &kWorldSuite;
  } else if (is(kPFIterateFloatSuite, kPFIterateFloatSuiteVersion1)) {
    *suite = &kIterateFloatSuite;
  } else if (is(kPFSamplingFloatSuite, kPFSamplingFloatSuiteVersion1)) {
    *suite = &kSamplingFloatSuite;
  } else if (is(kPFColorParamSuite, kPFColorParamSuiteVersion1)) {
    *suite = &kColorParamSuite;
  } else if (is(kAEGPPFInterfaceSuite, kAEGPPFInterfaceSuiteVersion1)) {
    *suite = &kPFInterfaceSuite;
  } else if (is(kAEGPLayerSuite, kAEGPLayerSuiteVersion5)) {
    *suite = &CompLights::LayerSuite();
  } else if (is(kAEGPLightSuite, kAEGPLightSuiteVersion1)) {
    *suite = &CompLights::LightSuite();
  } else if (is(kAEGPStreamSuite, kAEGPStreamSuiteVersion4)) {
    *suite = &CompLights::StreamSuite();
  } else {
    *suite = nullptr;
    // Nonzero tells the caller the suite is unavailable; its pointer has been set to null, so no
    // stale value remains.
    return 1;
  }
  return 0;
}

SPErr ReleaseSuite(const char*, std::int32_t) {
  // The suites are static tables without a count of users, so releasing one does nothing.
  return 0;
}

SPBasicSuite kBasicSuite{&AcquireSuite, &ReleaseSuite};

}  // namespace

CoreHost::CoreHost(const HostSuites& suites, OfxImageEffectHandle instance, const CoreFrame& frame,
                   const std::vector<CompLight>& lights)
    : suites_(suites), instance_(instance), frame_(frame), lights_(lights) {
  // All these callbacks are free functions; they get back to this object through effect_ref.
  utils_.area_sample = &AreaSample8;
  utils_.copy = &Copy;
  utils_.iterate = &Iterate8;
  utils_.ansi = adapter::AnsiCallbacks();
  utils_.iterate16 = &Iterate16;
  utils_.area_sample16 = &AreaSample16;

  in_data_.inter = {&CheckoutParam, &CheckinParam, &AddParam, &ReportProgress};
  in_data_.utils = &utils_;
  // The object's own address is the reference the callbacks receive, so it must stay where it is
  // for as long as the core may call back.
  in_data_.effect_ref = reinterpret_cast<PF_ProgPtr>(this);
  in_data_.quality = frame.high_quality ? PF_Quality_HI : PF_Quality_LO;
  in_data_.version = {13, 0};
  // Time is counted in hundredths of a frame: frame 2.5 becomes 250, and with a scale of 100 the
  // core reads back 2.5. Rounding to the nearest tick keeps a product just below a whole number
  // from losing one.
  in_data_.current_time = static_cast<A_long>(std::lround(frame.time * kTicksPerFrame));
  in_data_.time_step = static_cast<A_long>(kTicksPerFrame);
  in_data_.time_scale = kTicksPerFrame;
  in_data_.width = frame.input->width;
  in_data_.height = frame.input->height;
  in_data_.downsample_x = frame.downsample_x;
  in_data_.downsample_y = frame.downsample_y;
  in_data_.pixel_aspect_ratio = frame.pixel_aspect;
  in_data_.pica_basicP = &kBasicSuite;

  // The list points at the caller's definitions instead of copying them, so the input layer filled
  // in below is seen through it too.
  for (std::size_t i = 0; i < param_list_.size(); ++i) param_list_[i] = &frame.params->defs[i];
  // This writes into the caller's params. The world record is copied, but its pixels are shared
  // with frame.input and have to outlive the render.
  PF_ParamDef& input = frame.params->defs[kInputLayer];
  input.param_type = PF_Param_LAYER;
  input.u.ld = *frame.input;
}

CoreHost& CoreHost::From(PF_ProgPtr effect_ref) {
  // The inverse of the cast in the constructor; valid only for a reference made there, and only
  // while that CoreHost lives.
  return *reinterpret_cast<CoreHost*>(effect_ref);
}

template <typename Stage>
PF_Err CoreHost::Run(PF_EffectWorld& output, Stage stage) {
  // Each stage gets a fresh context over the same in_data_, out_data_ and parameter list. The
  // context is built inside the guarded call, so its construction is covered as well as the stage.
  return RunGuarded([&] {
    EffectContext context(&in_data_, &out_data_, param_list_.data(), &output);
    return stage(context);
  });
}

// The caller's pointer is cleared before the stage starts, so a stage that fails before setting it
// leaves null and not an old surface.
PF_Err CoreHost::ComputeSurface(PF_EffectWorld& output, HeightStore& store,
                                PF_EffectWorld** surface) {
  *surface = nullptr;
  return Run(output,
             [&](EffectContext& context) { return ComputeFrameSurface(context, store, surface); });
}

// The surface is read-only here, and the stage reaches the output through the context alone.
PF_Err CoreHost::ShadeSurface(PF_EffectWorld& output, const PF_EffectWorld& surface) {
  return Run(output, [&](EffectContext& context) { return ShadeFrameSurface(context, surface); });
}

PF_Err CoreHost::PassSurface(PF_EffectWorld& output, const PF_EffectWorld& surface,
                             SurfacePass pass) {
  return Run(output, [&](EffectContext& context) {
    // The output is passed on as an argument of its own, besides being part of the context.
    return PassFrameSurface(context, surface, pass, output);
  });
}

PF_Err CoreHost::Checkout(PF_ParamIndex index, PF_ParamDef* param) const {
  // The index comes from the core and is checked before it is used on the array; kParamCount
  // itself is already out of range.
  if (index < 0 || index >= kParamCount) return PF_Err_BAD_CALLBACK_PARAM;
  *param = frame_.params->defs[static_cast<std::size_t>(index)];
  // The drop layer's image is filled into the caller's copy, leaving the shared definition as it
  // was. Without a drop image the input stands in, so the layer always has a world.
  if (index == kDropLayer) {
    param->param_type = PF_Param_LAYER;
    param->u.ld = frame_.drop != nullptr ? *frame_.drop : *frame_.input;
  }
  return PF_Err_NONE;
}

PF_Err CoreHost::Progress() const {
  // The host is asked anew on each call, and any nonzero answer becomes a cancel, which Iterate
  // and ReportProgress pass on to the core.
  return suites_.effect->abort(instance_) != 0 ? PF_Interrupt_CANCEL : PF_Err_NONE;
}

PF_Err CoreHost::NewWorld(A_long width, A_long height, PF_NewWorldFlags flags,
                          PF_EffectWorld* world) {
  // An empty world is refused before anything is allocated.
  if (width < 1 || height < 1) return PF_Err_BAD_CALLBACK_PARAM;
  const bool deep = (flags & PF_NewWorldFlag_DEEP_PIXELS) != 0;
  std::unique_ptr<EffectImage> image;
  try {
    image = std::make_unique<EffectImage>(suites_, instance_);
    // Room for the entry is made while a failure can still be caught, so the push_back further
    // down neither reallocates nor throws once the pixels exist.
    worlds_.reserve(worlds_.size() + 1);
  } catch (const std::bad_alloc&) {
    return PF_Err_OUT_OF_MEMORY;
  }
  // Depth decides both the pixel size and the world's flag, which have to agree. Any failure of
  // the allocation is reported as lack of memory, and the unique_ptr then releases the image.
  if (image->Allocate(width, height, deep ? sizeof(PF_Pixel16) : sizeof(PF_Pixel),
                      deep ? PF_WorldFlag_DEEP : 0) != kOfxStatOK) {
    return PF_Err_OUT_OF_MEMORY;
  }
  // The clearing goes by rowbytes and not by width, so padding at the end of a row is zeroed too.
  if ((flags & PF_NewWorldFlag_CLEAR_PIXELS) != 0) {
    std::memset(
        image->world().data, 0,
        static_cast<std::size_t>(image->world().rowbytes) * static_cast<std::size_t>(height));
  }
  *world = image->world();
  // Worlds the core does not dispose of are kept here and released together with the CoreHost.
  worlds_.push_back(std::move(image));
  return PF_Err_NONE;
}

PF_Err CoreHost::DisposeWorld(PF_EffectWorld* world) {
  // The caller holds a copy of the record, so the match is made on the pixel pointer and not on
  // the record's address.
  const auto held = std::find_if(worlds_.begin(), worlds_.end(), [&](const auto& image) {
    return image->world().data == world->data;
  });
  if (held == worlds_.end()) return PF_Err_BAD_CALLBACK_PARAM;
  // Erasing the entry frees the pixels. The caller's record is blanked afterwards because its
  // pointer no longer leads anywhere, and blanking it first would lose nothing but must not
  // precede the search, which needs that pointer.
  worlds_.erase(held);
  *world = PF_EffectWorld{};
  return PF_Err_NONE;
}

}  // namespace vox::ofx
