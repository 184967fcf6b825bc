// The test host: the binary, the actions in a host's order, clips, images
// and what is held.
#include "ofx_test_host.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "ofx_host_suites.h"
#include "ofx_property_rules.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace vox::ofxtest {
namespace {

// Loads an OpenFX binary, plays the host to its first plug-in and records what the plug-in does
// wrong as violations. The constructor hands over the host; Load, Describe and DescribeInContext
// then fill the descriptor, from which CreateInstance builds clips and parameters. Once the
// mandatory inputs are connected, ClipPreferences settles the depth of each clip, which MakeOutput
// and GetImage need, and Render then sends the actions of one frame. Images and memory handed out
// are kept in maps and sets under a mutex, so a test can count what was not given back. This
// pointer leads plain C callbacks to the host, so one host is current at a time.
TestHost* g_current = nullptr;

// The host struct takes a plain function pointer, which cannot carry an object, so the call finds
// its host through the global. It must not run before the constructor has set that pointer.
const void* FetchSuiteIn(OfxPropertySetHandle, const char* name, int version) {
  return TestHost::Current().FetchSuite(name, version);
}

void* OpenLibrary(const std::string& path) {
#if defined(_WIN32)
  return reinterpret_cast<void*>(LoadLibraryA(path.c_str()));
#else
  // RTLD_NOW resolves the binary's symbols at once, so a missing one fails the load here instead
  // of ending a later call. RTLD_LOCAL keeps its symbols from serving libraries loaded afterwards.
  return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
}

void* FindSymbol(void* library, const char* name) {
#if defined(_WIN32)
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
#else
  return dlsym(library, name);
#endif
}

void CloseLibrary(void* library) {
#if defined(_WIN32)
  FreeLibrary(static_cast<HMODULE>(library));
#else
  dlclose(library);
#endif
}

bool IsOutput(const std::string& clip) {
  return clip == kOfxImageEffectOutputClipName;
}

// The two overloads differ in the type the values end up with. Canonical rectangles become four
// doubles and pixel rectangles four ints, and a property read as the other type is refused.
std::vector<PropValue> Rect(const OfxRectD& r) {
  return {r.x1, r.y1, r.x2, r.y2};
}

std::vector<PropValue> Rect(const OfxRectI& r) {
  return {r.x1, r.y1, r.x2, r.y2};
}

bool Contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

// Throws when the binary cannot be loaded, lacks an entry point or offers no plug-in. Further
// plug-ins in the binary are counted but not driven.
TestHost::TestHost(const std::string& binary_path) {
  library_ = OpenLibrary(binary_path);
  if (library_ == nullptr) throw std::runtime_error("cannot load " + binary_path);
  auto count =
      reinterpret_cast<OfxGetNumberOfPluginsFunc>(FindSymbol(library_, "OfxGetNumberOfPlugins"));
  auto get = reinterpret_cast<OfxGetPluginFunc>(FindSymbol(library_, "OfxGetPlugin"));
  if (count == nullptr || get == nullptr) {
    // A constructor that throws gets no destructor call, so the library has to be closed by hand
    // before each throw from here on.
    CloseLibrary(library_);
    throw std::runtime_error(binary_path + " lacks the OpenFX entry points");
  }
  plugin_count_ = count();
  plugin_ = plugin_count_ > 0 ? get(0) : nullptr;
  if (plugin_ == nullptr) {
    CloseLibrary(library_);
    throw std::runtime_error(binary_path + " offers no plug-in");
  }
  // Must come before setHost, because the plug-in may fetch suites from inside that call and
  // FetchSuiteIn goes through this pointer.
  g_current = this;
  host_props_.Add(HostProps());
  descriptor_.props.Add(EffectDescriptorProps());
  descriptor_.props.Set(kOfxPluginPropFilePath, {binary_path});
  // The plug-in may keep the pointer it is given, so the struct and the properties it points to
  // are members and not locals.
  host_ = {&host_props_, &FetchSuiteIn};
  plugin_->setHost(&host_);
}

// The order matters: destroying the instance and unloading both call into the library, so it is
// closed after them. The global is cleared last, since those actions may still ask for suites, and
// only if no later host has taken it over.
TestHost::~TestHost() {
  if (instance_ != nullptr) DestroyInstance();
  if (loaded_) Unload();
  CloseLibrary(library_);
  if (g_current == this) g_current = nullptr;
}

TestHost& TestHost::Current() {
  return *g_current;
}

const void* TestHost::FetchSuite(const char* name, int version) {
  // The null check comes first because the name is compared next. Naming a suite in refuse_suite
  // makes the host act as if it lacked it.
  if (name == nullptr || version != 1 || faults_.refuse_suite == name) return nullptr;
  return SuiteNamed(name);
}

OfxStatus TestHost::Call(const char* action, OfxPropertySetHandle in_args,
                         OfxPropertySetHandle out_args) {
  // Actions go to the instance as soon as there is one, and to the descriptor before that.
  // Describe and DescribeInContext bypass this and name the descriptor themselves.
  OfxImageEffectStruct* effect = instance_ != nullptr ? instance_.get() : &descriptor_;
  return plugin_->mainEntry(action, effect, in_args, out_args);
}

// True means the caller may go on: the action succeeded, or the plug-in left it to the host's
// default. Any other status is recorded as a violation under the action's name.
bool TestHost::Trapped(const char* action, OfxStatus status) {
  if (status == kOfxStatOK || status == kOfxStatReplyDefault) return true;
  Violation(std::string(action) + " failed with status " + std::to_string(status));
  return false;
}

// Takes the mutex itself, so callers report before they lock, as GetImage does.
void TestHost::Violation(const std::string& what) {
  std::lock_guard lock(mutex_);
  violations_.push_back(what);
}

std::vector<std::string> TestHost::violations() const {
  // The copy is made under the lock, so a test can walk through it while further violations are
  // being added.
  std::lock_guard lock(mutex_);
  return violations_;
}

// ---- the plug-in's life ----------------------------------------------------------------

OfxStatus TestHost::Load() {
  const OfxStatus status = plugin_->mainEntry(kOfxActionLoad, nullptr, nullptr, nullptr);
  loaded_ = status == kOfxStatOK;
  return status;
}

OfxStatus TestHost::Unload() {
  // Cleared before the call, so the destructor does not send a second unload, whatever status this
  // one returns.
  loaded_ = false;
  return plugin_->mainEntry(kOfxActionUnload, nullptr, nullptr, nullptr);
}

OfxStatus TestHost::Describe() {
  return plugin_->mainEntry(kOfxActionDescribe, &descriptor_, nullptr, nullptr);
}

OfxStatus TestHost::DescribeInContext(const char* context) {
  // Kept for later: CreateInstance gives the instance this context, and ClipPreferences decides by
  // it which clips may have their components remapped.
  context_ = context;
  OfxPropertySetStruct args(DescribeInContextArgs());
  args.Set(kOfxImageEffectPropContext, {context_});
  return plugin_->mainEntry(kOfxImageEffectActionDescribeInContext, &descriptor_, &args, nullptr);
}

OfxStatus TestHost::CreateInstance() {
  instance_ = std::make_unique<OfxImageEffectStruct>(true);
  instance_->props.Add(EffectInstanceProps());
  instance_->props.Set(kOfxImageEffectPropContext, {context_});
  instance_->props.CopyFrom(descriptor_.props, kOfxImageEffectPropSupportsTiles);
  // Clips and parameters are in place before the create action is sent, since the plug-in may look
  // them up while it handles it.
  MakeInstanceClips();
  MakeInstanceParams();
  if (const OfxStatus s = Call(kOfxActionCreateInstance); s != kOfxStatOK) {
    // An instance that failed to be made is never destroyed.
    instance_.reset();
    return s;
  }
  // Preferences need the mandatory inputs. If one is still missing, the instance is made without
  // them and Connect asks once the last one arrives.
  return NeedsMoreClips() ? kOfxStatOK : ClipPreferences();
}

OfxStatus TestHost::DestroyInstance() {
  // The instance is dropped whatever the plug-in answers. With the depths cleared too, GetImage
  // refuses images to a next instance until its own preferences are settled.
  const OfxStatus status = Call(kOfxActionDestroyInstance);
  instance_.reset();
  depths_.clear();
  return status;
}

void TestHost::MakeInstanceClips() {
  for (const auto& [name, described] : descriptor_.clips) {
    auto clip = std::make_unique<OfxImageClipStruct>();
    clip->name = name;
    clip->props.Add(ClipInstanceProps());
    // Goes through the descriptor's properties, not the instance's, because an instance clip has
    // further ones that the descriptor could not supply. UpdateClip fills those in below, once the
    // clip can be found in the map.
    for (const auto& [property, value] : described->props.properties) {
      clip->props.CopyFrom(described->props, property);
    }
    instance_->clips[name] = std::move(clip);
    UpdateClip(name);
  }
}

// Values start at the defaults; normalised defaults scale to the source.
void TestHost::MakeInstanceParams() {
  // The lookup adds a null entry when no source is connected. Code that walks or searches the
  // footage therefore treats a null image like a missing one.
  const Image* source = footage_[kOfxImageEffectSimpleSourceClipName];
  // The separate list of names keeps the descriptor's order, and the instance gets the same one.
  for (const std::string& name : descriptor_.params.order) {
    const OfxParamStruct& described = *descriptor_.params.params.at(name);
    auto param = std::make_unique<OfxParamStruct>();
    param->type = described.type;
    param->props.Add(ParamInstanceProps(described.type));
    for (const auto& [property, value] : param->props.properties) {
      // The type property stays as the instance's own rules set it; the rest takes the
      // descriptor's values.
      if (property != kOfxPropType) param->props.CopyFrom(described.props, property);
    }
    if (param->props.Has(kOfxParamPropDefault)) {
      // Ints and doubles both land in numbers, so a choice of 2 is kept as 2.0. Strings go to
      // text, where the last one stays.
      for (const PropValue& v : param->props.Values(kOfxParamPropDefault)) {
        if (const auto* d = std::get_if<double>(&v)) param->numbers.push_back(*d);
        if (const auto* i = std::get_if<int>(&v)) param->numbers.push_back(*i);
        if (const auto* s = std::get_if<std::string>(&v)) param->text = *s;
      }
    }
    // Normalised defaults are fractions of the source. With x1 at 100 and a width of 200, a
    // default of 0.5 becomes 100 + 0.5 * 200 = 200. Without a source they stay fractions.
    if (param->props.Has(kOfxParamPropDefaultCoordinateSystem) && source != nullptr &&
        param->props.String(kOfxParamPropDefaultCoordinateSystem) ==
            kOfxParamCoordinatesNormalised) {
      param->numbers[0] = source->bounds.x1 + param->numbers[0] * source->width();
      param->numbers[1] = source->bounds.y1 + param->numbers[1] * source->height();
    }
    instance_->params.order.push_back(name);
    instance_->params.params[name] = std::move(param);
  }
}

OfxImageClipStruct& TestHost::clip(const std::string& name) {
  // Before an instance exists this gives the descriptor's clip. An unknown name throws
  // std::out_of_range.
  const OfxImageEffectStruct& effect = instance_ != nullptr ? *instance_ : descriptor_;
  return *effect.clips.at(name);
}

OfxParamStruct& TestHost::param(const std::string& name) {
  return *instance_->params.params.at(name);
}

void TestHost::SetDouble(const std::string& name, std::vector<double> values) {
  // Changes the stored value without telling the plug-in; ParamChanged does that. The number of
  // values is not held against the parameter's dimension.
  param(name).numbers = std::move(values);
}

void TestHost::SetString(const std::string& name, const std::string& text) {
  param(name).text = text;
}

// Sends the change between a begin and an end. If the begin fails, neither of the others follows;
// once it has succeeded, the end is sent even when the change itself fails.
OfxStatus TestHost::ParamChanged(const std::string& name) {
  OfxPropertySetStruct bracket(InstanceChangesArgs());
  OfxPropertySetStruct args(InstanceChangedArgs());
  args.Set(kOfxPropType, {std::string(kOfxTypeParameter)});
  args.Set(kOfxPropName, {name});
  args.Set(kOfxPropTime, {0.0});
  OfxStatus status = Call(kOfxActionBeginInstanceChanged, &bracket);
  if (Trapped(kOfxActionBeginInstanceChanged, status)) {
    status = Call(kOfxActionInstanceChanged, &args);
    Trapped(kOfxActionInstanceChanged, status);
    const OfxStatus end = Call(kOfxActionEndInstanceChanged, &bracket);
    // A failing end is recorded in any case, but it becomes the result only if the change returned
    // kOfxStatOK, so an earlier failure is not hidden.
    if (!Trapped(kOfxActionEndInstanceChanged, end) && status == kOfxStatOK) status = end;
  }
  return status;
}

// ---- clips and their preferences -----------------------------------------------------------

void TestHost::Connect(const std::string& name, Image* image) {
  // The host stores only the pointer, so the image must outlive its use here; null disconnects the
  // clip. Without an instance nothing more happens, and CreateInstance picks the footage up later.
  footage_[name] = image;
  if (instance_ == nullptr) return;
  UpdateClip(name);
  // New footage may have another depth, so the preferences are settled again. The status can be
  // dropped because each failure in ClipPreferences also records a violation.
  if (!NeedsMoreClips()) ClipPreferences();
}

bool TestHost::NeedsMoreClips() const {
  for (const auto& [name, clip] : descriptor_.clips) {
    // The output and optional inputs never hold the instance back.
    if (IsOutput(name) || clip->props.Int(kOfxImageClipPropOptional) != 0) continue;
    const auto it = footage_.find(name);
    if (it == footage_.end() || it->second == nullptr) return true;
  }
  return false;
}

// What the host says of a clip: its footage, and what the clip preferences
// made of it.
void TestHost::UpdateClip(const std::string& name) {
  OfxPropertySetStruct& props = instance_->clips.at(name)->props;
  const auto found = footage_.find(name);
  const Image* footage = found != footage_.end() ? found->second : nullptr;
  const bool connected = IsOutput(name) || footage != nullptr;
  // No entry here means the preferences are not settled yet for this clip, and its mapped depth is
  // then given as none. The unmapped depth comes from the footage and does not wait for them.
  const auto mapped = depths_.find(name);
  props.Set(kOfxImageClipPropConnected, {connected ? 1 : 0});
  props.Set(kOfxImageClipPropUnmappedPixelDepth,
            {std::string(footage != nullptr ? DepthName(footage->depth) : kOfxBitDepthNone)});
  props.Set(kOfxImageClipPropUnmappedComponents,
            {std::string(connected ? kOfxImageComponentRGBA : kOfxImageComponentNone)});
  props.Set(kOfxImageEffectPropPixelDepth,
            {std::string(mapped != depths_.end() ? DepthName(mapped->second) : kOfxBitDepthNone)});
  props.Set(kOfxImageEffectPropComponents,
            {std::string(connected ? kOfxImageComponentRGBA : kOfxImageComponentNone)});
  props.Set(kOfxImagePropPixelAspectRatio, {pixel_aspect_});
  // Our footage is premultiplied; the output is what the plug-in said.
  std::string premultiplication = kOfxImageOpaque;
  // Until the plug-in has given a premultiplication, the output is handled like a clip without
  // footage and stays opaque.
  if (IsOutput(name) && !output_premultiplication_.empty()) {
    premultiplication = output_premultiplication_;
  } else if (footage != nullptr) {
    premultiplication = kOfxImagePreMultiplied;
  }
  props.Set(kOfxImageEffectPropPreMultiplication, {premultiplication});
}

// The host offers its defaults, the plug-in may change what the standard
// lets it change, and the host checks what comes back before it holds to it.
OfxStatus TestHost::ClipPreferences() {
  std::vector<Depth> supported;
  for (const std::string& name :
       descriptor_.props.Strings(kOfxImageEffectPropSupportedPixelDepths)) {
    Depth d;
    // Depth names that ParseDepth does not know are passed over, so they can be neither offered
    // nor accepted below.
    if (ParseDepth(name, &d)) supported.push_back(d);
  }
  std::vector<std::string> clips;
  std::vector<Depth> inputs;
  for (const auto& [name, clip] : descriptor_.clips) {
    if (IsOutput(name) || footage_[name] == nullptr) continue;
    clips.push_back(name);
    inputs.push_back(footage_[name]->depth);
  }
  // The output is offered preferences like the inputs, but it adds nothing to the list of input
  // depths from which the common one is chosen.
  clips.push_back(kOfxImageEffectOutputClipName);
  if (supported.empty() || inputs.empty()) {
    Violation("clip preferences asked with no depth the plug-in supports, or no input");
    return kOfxStatErrFormat;
  }
  const Depth common = CommonDepth(inputs, supported);
  // Each clip its own depth only if both sides support it.
  const bool own_depths =
      descriptor_.props.Int(kOfxImageEffectPropSupportsMultipleClipDepths) != 0 &&
      host_props_.Int(kOfxImageEffectPropSupportsMultipleClipDepths) != 0;
  OfxPropertySetStruct out(ClipPreferencesOfOutput());
  for (const std::string& name : clips) {
    // Components of optional inputs always, of others in the general context only.
    const bool optional =
        !IsOutput(name) && descriptor_.clips.at(name)->props.Int(kOfxImageClipPropOptional) != 0;
    out.Add(ClipPreferencesOfClip(name, own_depths,
                                  optional || context_ == kOfxImageEffectContextGeneral));
    // These properties carry the clip's name at the end of their own, so one set holds the answers
    // for all clips. They are filled in before the call, so a plug-in that changes nothing accepts
    // what is offered.
    out.Set(kOfxImageClipPropComponents_ + name, {std::string(kOfxImageComponentRGBA)});
    out.Set(kOfxImageClipPropDepth_ + name, {std::string(DepthName(common))});
    out.Set(kOfxImageClipPropPAR_ + name, {pixel_aspect_});
  }
  out.Set(kOfxImageEffectPropPreMultiplication, {std::string(kOfxImagePreMultiplied)});
  const OfxStatus status = Call(kOfxImageEffectActionGetClipPreferences, nullptr, &out);
  if (!Trapped(kOfxImageEffectActionGetClipPreferences, status)) return status;

  // A fault does not end the checks, so one call can report problems of several clips.
  bool valid = true;
  std::map<std::string, Depth> depths;
  for (const std::string& name : clips) {
    const std::string depth = out.String(kOfxImageClipPropDepth_ + name);
    Depth d;
    if (!ParseDepth(depth, &d) ||
        std::find(supported.begin(), supported.end(), d) == supported.end()) {
      Violation("clip preferences give " + name + " the depth " + depth);
      valid = false;
    }
    depths[name] = d;
    const std::string components = out.String(kOfxImageClipPropComponents_ + name);
    // Components must be among those the plug-in described for this clip and also among those the
    // host supports.
    if (!Contains(descriptor_.clips.at(name)->props.Strings(kOfxImageEffectPropSupportedComponents),
                  components) ||
        !Contains(host_props_.Strings(kOfxImageEffectPropSupportedComponents), components)) {
      Violation("clip preferences give " + name + " the components " + components);
      valid = false;
    }
  }
  const std::string premultiplication = out.String(kOfxImageEffectPropPreMultiplication);
  if (premultiplication != kOfxImageOpaque && premultiplication != kOfxImagePreMultiplied &&
      premultiplication != kOfxImageUnPreMultiplied) {
    Violation("clip preferences give the output the premultiplication " + premultiplication);
    valid = false;
  }
  // Nothing has been stored up to here, so a refused answer leaves the earlier depths and
  // premultiplication in force.
  if (!valid) return kOfxStatErrValue;
  depths_ = depths;
  output_premultiplication_ = premultiplication;
  // UpdateClip reads both members just assigned, so it has to run after them.
  for (const auto& [name, clip] : instance_->clips) UpdateClip(name);
  return kOfxStatOK;
}

Depth TestHost::DepthOf(const std::string& name) const {
  // Throws std::out_of_range for a clip whose preferences are not settled.
  return depths_.at(name);
}

Image& TestHost::MakeOutput(std::byte fill, int margin) {
  // The output is the source's bounds grown by the margin on each side: 0, 0, 100, 50 with a
  // margin of 2 gives -2, -2, 102, 52. Each byte starts as fill, so pixels a render leaves alone
  // still show it. A new output frees the one before, and references to that one end with it.
  const OfxRectI& s = footage_.at(kOfxImageEffectSimpleSourceClipName)->bounds;
  output_ =
      std::make_unique<Image>(OfxRectI{s.x1 - margin, s.y1 - margin, s.x2 + margin, s.y2 + margin},
                              DepthOf(kOfxImageEffectOutputClipName));
  std::fill(output_->pixels.begin(), output_->pixels.end(), fill);
  return *output_;
}

// ---- rendering -------------------------------------------------------------------------

OfxRectD TestHost::CanonicalOf(const OfxRectI& b) const {
  // Canonical coordinates: full-resolution square pixels.
  const double sx = scale_x_;
  const double sy = scale_y_;
  // Only x carries the pixel aspect. At a scale of 0.5 and an aspect of 2, pixel 100 becomes 100 /
  // 0.5 * 2 = 400 in x and 100 / 0.5 = 200 in y.
  return {b.x1 / sx * pixel_aspect_, b.y1 / sy, b.x2 / sx * pixel_aspect_, b.y2 / sy};
}

// Needs a connected source and an output from MakeOutput. Asks for the regions first, then whether
// the frame is an identity, and renders only if it is not.
OfxStatus TestHost::Render(OfxRectI window, RenderScale scale, OfxTime time) {
  // Stored before anything else because CanonicalOf uses the scale for the regions below, and
  // GetImage reports it on the images fetched during the render.
  scale_x_ = scale.x;
  scale_y_ = scale.y;
  const std::vector<PropValue> scales{scale.x, scale.y};
  const std::vector<PropValue> draft{draft_ ? 1 : 0};
  const Image& source = *footage_.at(kOfxImageEffectSimpleSourceClipName);

  OfxPropertySetStruct rod_args(RegionOfDefinitionArgs());
  rod_args.Set(kOfxPropTime, {time});
  rod_args.Set(kOfxImageEffectPropRenderScale, scales);
  OfxPropertySetStruct rod(RegionOfDefinitionResult());
  // Filled in with the source's region as the default, which stands if the plug-in leaves the
  // action to the host.
  rod.Set(kOfxImageEffectPropRegionOfDefinition, Rect(CanonicalOf(source.bounds)));
  OfxStatus s = Call(kOfxImageEffectActionGetRegionOfDefinition, &rod_args, &rod);
  if (!Trapped(kOfxImageEffectActionGetRegionOfDefinition, s)) return s;

  OfxPropertySetStruct roi_args(RegionsOfInterestArgs());
  roi_args.Set(kOfxPropTime, {time});
  roi_args.Set(kOfxImageEffectPropRenderScale, scales);
  roi_args.Set(kOfxImageEffectPropRegionOfInterest, Rect(CanonicalOf(window)));
  OfxPropertySetStruct rois;
  for (const auto& [name, image] : footage_) {
    if (image == nullptr) continue;
    // Each connected input gets a property of its own, with the render window as the region
    // offered. Null entries in the footage are skipped.
    rois.Add(RegionOfInterestResult(name));
    rois.Set(kOfxImageClipPropRoI_ + name, Rect(CanonicalOf(window)));
  }
  s = Call(kOfxImageEffectActionGetRegionsOfInterest, &roi_args, &rois);
  if (!Trapped(kOfxImageEffectActionGetRegionsOfInterest, s)) return s;

  OfxPropertySetStruct identity_args(IsIdentityArgs());
  identity_args.Set(kOfxPropTime, {time});
  identity_args.Set(kOfxImageEffectPropRenderScale, scales);
  // The render window is in pixels and so made of ints, while the region of interest above is the
  // same window in canonical doubles.
  identity_args.Set(kOfxImageEffectPropRenderWindow, Rect(window));
  OfxPropertySetStruct identity(IsIdentityResult());
  identity.Set(kOfxPropTime, {time});
  s = Call(kOfxImageEffectActionIsIdentity, &identity_args, &identity);
  if (!Trapped(kOfxImageEffectActionIsIdentity, s)) return s;
  // Here kOfxStatOK and kOfxStatReplyDefault part ways: the first says the frame is an identity,
  // the second lets the render go on.
  if (s == kOfxStatOK) {
    // The named input stands for the output, which is not rendered.
    const std::string clip = identity.String(kOfxPropName);
    const auto it = footage_.find(clip);
    if (it == footage_.end() || it->second == nullptr) {
      Violation("identity names no connected input: '" + clip + "'");
      return kOfxStatErrValue;
    }
    // The input is brought to the output's depth first, and only the window is copied.
    CopyWindow(Converted(*it->second, output_->depth), *output_, window);
    return kOfxStatOK;
  }

  OfxPropertySetStruct sequence(SequenceRenderArgs());
  // A sequence of one frame, so its first and last time are the same.
  sequence.Set(kOfxImageEffectPropFrameRange, {time, time});
  sequence.Set(kOfxImageEffectPropRenderScale, scales);
  sequence.Set(kOfxImageEffectPropRenderQualityDraft, draft);
  s = Call(kOfxImageEffectActionBeginSequenceRender, &sequence);
  if (!Trapped(kOfxImageEffectActionBeginSequenceRender, s)) return s;
  OfxPropertySetStruct args(RenderArgs());
  args.Set(kOfxPropTime, {time});
  args.Set(kOfxImageEffectPropRenderScale, scales);
  args.Set(kOfxImageEffectPropRenderWindow, Rect(window));
  args.Set(kOfxImageEffectPropRenderQualityDraft, draft);
  const OfxStatus rendered = Call(kOfxImageEffectActionRender, &args);
  // Once the sequence has begun it is ended even if the render failed. A failing end is recorded
  // as a violation, while the caller gets the render's own status, which is not recorded here.
  Trapped(kOfxImageEffectActionEndSequenceRender,
          Call(kOfxImageEffectActionEndSequenceRender, &sequence));
  return rendered;
}

OfxStatus TestHost::GetImage(OfxImageClipHandle clip, OfxTime time, OfxPropertySetHandle* handle) {
  if (clip == nullptr || handle == nullptr) return kOfxStatErrBadHandle;
  const std::string& name = clip->name;
  const auto found = footage_.find(name);
  Image* image = IsOutput(name) ? output_.get() : found != footage_.end() ? found->second : nullptr;
  if (image == nullptr || faults_.fail_image_of_clip == name) return kOfxStatFailed;
  // A frame stored for exactly this time replaces the clip's usual image. The clip must still have
  // that usual image, since its absence was refused just above.
  if (const auto frame = frames_.find({name, time}); frame != frames_.end()) image = frame->second;
  const auto mapped = depths_.find(name);
  if (mapped == depths_.end()) {
    Violation("an image of " + name + " asked for before its clip preferences");
    return kOfxStatFailed;
  }
  HeldImage held;
  // The plug-in sees the depth its preferences settled on. Footage of another depth is converted
  // into a copy that belongs to the held image, so the copy lasts until the handle is released.
  if (image->depth != mapped->second)
    image = &held.converted.emplace(Converted(*image, mapped->second));
  held.props = std::make_unique<OfxPropertySetStruct>(ImageProps());
  OfxPropertySetStruct& props = *held.props;
  props.Set(kOfxImageEffectPropPixelDepth, {std::string(DepthName(image->depth))});
  props.Set(kOfxImageEffectPropComponents, {std::string(kOfxImageComponentRGBA)});
  props.CopyFrom(clip->props, kOfxImageEffectPropPreMultiplication);
  props.Set(kOfxImageEffectPropRenderScale, {scale_x_.load(), scale_y_.load()});
  props.Set(kOfxImagePropPixelAspectRatio, {pixel_aspect_});
  props.Set(kOfxImagePropData, {static_cast<void*>(image->pixels.data())});
  props.Set(kOfxImagePropBounds, Rect(image->bounds));
  props.Set(kOfxImagePropRegionOfDefinition, Rect(image->bounds));
  props.Set(kOfxImagePropRowBytes, {image->row_bytes});
  props.Set(kOfxImagePropUniqueIdentifier, {name});
  std::lock_guard lock(mutex_);
  *handle = held.props.get();
  // The property set lives on the heap and its address is both the handle and the key, so moving
  // the held image into the map leaves the handle valid. Each fetch adds an entry of its own, even
  // for the same clip, and needs its own release.
  images_.emplace(held.props.get(), std::move(held));
  return kOfxStatOK;
}

OfxStatus TestHost::ReleaseImage(OfxPropertySetHandle image) {
  std::lock_guard lock(mutex_);
  // Frees the property set and any converted copy with it. A handle that is unknown or already
  // released erases nothing and is answered as a bad one.
  return images_.erase(image) == 1 ? kOfxStatOK : kOfxStatErrBadHandle;
}

OfxStatus TestHost::GetRod(OfxImageClipHandle clip, OfxRectD* rod) const {
  if (clip == nullptr || rod == nullptr) return kOfxStatErrBadHandle;
  const auto it = footage_.find(clip->name);
  // The region follows from the image's pixel bounds at the scale of the latest render. A clip
  // without an image gets an empty rectangle and still kOfxStatOK.
  const Image* image = IsOutput(clip->name)   ? output_.get()
                       : it != footage_.end() ? it->second
                                              : nullptr;
  *rod = image != nullptr ? CanonicalOf(image->bounds) : OfxRectD{0, 0, 0, 0};
  return kOfxStatOK;
}

// ---- what the plug-in is given and gives back --------------------------------------------

int TestHost::Abort() {
  const int calls = ++abort_calls_;
  // With abort_after_calls at 3, the first two calls answer 0, and the third and those after it
  // answer 1. At 0 the host does not abort.
  return faults_.abort_after_calls > 0 && calls >= faults_.abort_after_calls ? 1 : 0;
}

void TestHost::ThreadsAsked(unsigned count) {
  std::lock_guard lock(mutex_);
  threads_asked_.push_back(count);
}

std::vector<unsigned> TestHost::threads_asked() const {
  std::lock_guard lock(mutex_);
  return threads_asked_;
}

OfxStatus TestHost::Alloc(std::size_t bytes, void** data) {
  if (data == nullptr) return kOfxStatErrBadHandle;
  std::lock_guard lock(mutex_);
  // The count rises on each request, and only the one that brings it to fail_memory_at is refused;
  // later ones are served again.
  if (++memory_calls_ == faults_.fail_memory_at) return kOfxStatErrMemory;
  // For a size of 0 malloc may return null, which would look like a lack of memory, so at least
  // one byte is asked for.
  void* memory = std::malloc(bytes > 0 ? bytes : 1);
  if (memory == nullptr) return kOfxStatErrMemory;
  memory_.insert(memory);
  *data = memory;
  return kOfxStatOK;
}

OfxStatus TestHost::Free(void* data) {
  std::lock_guard lock(mutex_);
  // Only a pointer that is still on record reaches free. Null, a foreign pointer or one freed
  // before is answered as a bad handle.
  if (memory_.erase(data) != 1) return kOfxStatErrBadHandle;
  std::free(data);
  return kOfxStatOK;
}

void TestHost::Message(const std::string& text) {
  std::lock_guard lock(mutex_);
  messages_.push_back(text);
}

int TestHost::images_held() const {
  // Counts handles given out and not yet released, so a plug-in that gave everything back leaves
  // 0.
  std::lock_guard lock(mutex_);
  return static_cast<int>(images_.size());
}

int TestHost::memory_held() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(memory_.size());
}

}  // namespace vox::ofxtest
