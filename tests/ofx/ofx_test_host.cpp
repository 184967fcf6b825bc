// The test host's suites, over plain maps and vectors.
#include "ofx_test_host.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace vox::ofxtest {
namespace {

TestHost* g_current = nullptr;

// ---- property suite -------------------------------------------------------------

template <typename T>
OfxStatus SetValue(OfxPropertySetHandle props, const char* name, int index, T value) {
  if (props == nullptr || name == nullptr || index < 0) return kOfxStatErrBadHandle;
  auto& values = props->values[name];
  if (static_cast<std::size_t>(index) >= values.size())
    values.resize(static_cast<std::size_t>(index) + 1);
  values[static_cast<std::size_t>(index)] = value;
  return kOfxStatOK;
}

template <typename T>
OfxStatus GetValue(OfxPropertySetHandle props, const char* name, int index, T* out) {
  if (props == nullptr || name == nullptr || out == nullptr) return kOfxStatErrBadHandle;
  const auto it = props->values.find(name);
  if (it == props->values.end()) return kOfxStatErrUnknown;
  if (index < 0 || static_cast<std::size_t>(index) >= it->second.size()) return kOfxStatErrBadIndex;
  const OfxPropertyValue& v = it->second[static_cast<std::size_t>(index)];
  if (const T* typed = std::get_if<T>(&v)) {
    *out = *typed;
    return kOfxStatOK;
  }
  if constexpr (std::is_same_v<T, double>) {
    if (const int* i = std::get_if<int>(&v)) {
      *out = *i;
      return kOfxStatOK;
    }
  }
  return kOfxStatErrValue;
}

OfxStatus PropSetPointer(OfxPropertySetHandle p, const char* n, int i, void* v) {
  return SetValue(p, n, i, v);
}
OfxStatus PropSetString(OfxPropertySetHandle p, const char* n, int i, const char* v) {
  return SetValue(p, n, i, std::string(v != nullptr ? v : ""));
}
OfxStatus PropSetDouble(OfxPropertySetHandle p, const char* n, int i, double v) {
  return SetValue(p, n, i, v);
}
OfxStatus PropSetInt(OfxPropertySetHandle p, const char* n, int i, int v) {
  return SetValue(p, n, i, v);
}
template <typename T, typename In>
OfxStatus SetN(OfxPropertySetHandle p, const char* n, int count, const In* v) {
  if (p == nullptr || n == nullptr || count < 0 || (count > 0 && v == nullptr)) {
    return kOfxStatErrBadHandle;
  }
  auto& values = p->values[n];
  values.clear();
  for (int i = 0; i < count; ++i) values.emplace_back(T(v[i]));
  return kOfxStatOK;
}
OfxStatus PropSetPointerN(OfxPropertySetHandle p, const char* n, int c, void* const* v) {
  return SetN<void*>(p, n, c, v);
}
OfxStatus PropSetStringN(OfxPropertySetHandle p, const char* n, int c, const char* const* v) {
  return SetN<std::string>(p, n, c, v);
}
OfxStatus PropSetDoubleN(OfxPropertySetHandle p, const char* n, int c, const double* v) {
  return SetN<double>(p, n, c, v);
}
OfxStatus PropSetIntN(OfxPropertySetHandle p, const char* n, int c, const int* v) {
  return SetN<int>(p, n, c, v);
}
OfxStatus PropGetPointer(OfxPropertySetHandle p, const char* n, int i, void** v) {
  return GetValue(p, n, i, v);
}
OfxStatus PropGetString(OfxPropertySetHandle p, const char* n, int i, char** v) {
  if (p == nullptr || n == nullptr || v == nullptr) return kOfxStatErrBadHandle;
  const auto it = p->values.find(n);
  if (it == p->values.end()) return kOfxStatErrUnknown;
  if (i < 0 || static_cast<std::size_t>(i) >= it->second.size()) return kOfxStatErrBadIndex;
  auto* s = std::get_if<std::string>(&it->second[static_cast<std::size_t>(i)]);
  if (s == nullptr) return kOfxStatErrValue;
  *v = s->data();
  return kOfxStatOK;
}
OfxStatus PropGetDouble(OfxPropertySetHandle p, const char* n, int i, double* v) {
  return GetValue(p, n, i, v);
}
OfxStatus PropGetInt(OfxPropertySetHandle p, const char* n, int i, int* v) {
  return GetValue(p, n, i, v);
}
template <typename T, typename Getter>
OfxStatus GetN(OfxPropertySetHandle p, const char* n, int count, T* v, Getter get) {
  for (int i = 0; i < count; ++i) {
    if (const OfxStatus s = get(p, n, i, v + i); s != kOfxStatOK) return s;
  }
  return kOfxStatOK;
}
OfxStatus PropGetPointerN(OfxPropertySetHandle p, const char* n, int c, void** v) {
  return GetN(p, n, c, v, PropGetPointer);
}
OfxStatus PropGetStringN(OfxPropertySetHandle p, const char* n, int c, char** v) {
  return GetN(p, n, c, v, PropGetString);
}
OfxStatus PropGetDoubleN(OfxPropertySetHandle p, const char* n, int c, double* v) {
  return GetN(p, n, c, v, PropGetDouble);
}
OfxStatus PropGetIntN(OfxPropertySetHandle p, const char* n, int c, int* v) {
  return GetN(p, n, c, v, PropGetInt);
}
OfxStatus PropReset(OfxPropertySetHandle p, const char* n) {
  if (p == nullptr || n == nullptr) return kOfxStatErrBadHandle;
  p->values.erase(n);
  return kOfxStatOK;
}
OfxStatus PropGetDimension(OfxPropertySetHandle p, const char* n, int* count) {
  if (p == nullptr || n == nullptr || count == nullptr) return kOfxStatErrBadHandle;
  const auto it = p->values.find(n);
  if (it == p->values.end()) return kOfxStatErrUnknown;
  *count = static_cast<int>(it->second.size());
  return kOfxStatOK;
}

const OfxPropertySuiteV1 kPropertySuite{
    PropSetPointer, PropSetString,  PropSetDouble,   PropSetInt,     PropSetPointerN,
    PropSetStringN, PropSetDoubleN, PropSetIntN,     PropGetPointer, PropGetString,
    PropGetDouble,  PropGetInt,     PropGetPointerN, PropGetStringN, PropGetDoubleN,
    PropGetIntN,    PropReset,      PropGetDimension};

// ---- image effect suite -----------------------------------------------------------

OfxStatus GetPropertySet(OfxImageEffectHandle effect, OfxPropertySetHandle* props) {
  if (effect == nullptr || props == nullptr) return kOfxStatErrBadHandle;
  *props = &effect->props;
  return kOfxStatOK;
}
OfxStatus GetParamSet(OfxImageEffectHandle effect, OfxParamSetHandle* params) {
  if (effect == nullptr || params == nullptr) return kOfxStatErrBadHandle;
  *params = &effect->params;
  return kOfxStatOK;
}
OfxStatus ClipDefine(OfxImageEffectHandle effect, const char* name, OfxPropertySetHandle* props) {
  if (effect == nullptr || name == nullptr) return kOfxStatErrBadHandle;
  auto& clip = effect->clips[name];
  if (!clip) {
    clip = std::make_unique<OfxImageClipStruct>();
    clip->name = name;
  }
  if (props != nullptr) *props = &clip->props;
  return kOfxStatOK;
}
OfxStatus ClipGetHandle(OfxImageEffectHandle effect, const char* name, OfxImageClipHandle* clip,
                        OfxPropertySetHandle* props) {
  if (effect == nullptr || name == nullptr || clip == nullptr) return kOfxStatErrBadHandle;
  const auto it = effect->clips.find(name);
  if (it == effect->clips.end()) return kOfxStatErrUnknown;
  *clip = it->second.get();
  if (props != nullptr) *props = &it->second->props;
  return kOfxStatOK;
}
OfxStatus ClipGetPropertySet(OfxImageClipHandle clip, OfxPropertySetHandle* props) {
  if (clip == nullptr || props == nullptr) return kOfxStatErrBadHandle;
  *props = &clip->props;
  return kOfxStatOK;
}
OfxStatus ClipGetImage(OfxImageClipHandle clip, OfxTime, const OfxRectD*,
                       OfxPropertySetHandle* image) {
  return TestHost::Current().GetImage(clip, image);
}
OfxStatus ClipReleaseImage(OfxPropertySetHandle image) {
  return TestHost::Current().ReleaseImage(image);
}
OfxStatus ClipGetRegionOfDefinition(OfxImageClipHandle clip, OfxTime, OfxRectD* rod) {
  return TestHost::Current().GetRod(clip, rod);
}
int Abort(OfxImageEffectHandle) {
  return TestHost::Current().Abort();
}
OfxStatus ImageMemoryAlloc(OfxImageEffectHandle, std::size_t, OfxImageMemoryHandle*) {
  return kOfxStatErrUnsupported;
}
OfxStatus ImageMemoryHandleOnly(OfxImageMemoryHandle) {
  return kOfxStatErrUnsupported;
}
OfxStatus ImageMemoryLock(OfxImageMemoryHandle, void**) {
  return kOfxStatErrUnsupported;
}

const OfxImageEffectSuiteV1 kImageEffectSuite{GetPropertySet,
                                              GetParamSet,
                                              ClipDefine,
                                              ClipGetHandle,
                                              ClipGetPropertySet,
                                              ClipGetImage,
                                              ClipReleaseImage,
                                              ClipGetRegionOfDefinition,
                                              Abort,
                                              ImageMemoryAlloc,
                                              ImageMemoryHandleOnly,
                                              ImageMemoryLock,
                                              ImageMemoryHandleOnly};

// ---- parameter suite -------------------------------------------------------------

OfxStatus ParamDefine(OfxParamSetHandle set, const char* type, const char* name,
                      OfxPropertySetHandle* props) {
  if (set == nullptr || type == nullptr || name == nullptr) return kOfxStatErrBadHandle;
  if (set->params.count(name) != 0) return kOfxStatErrExists;
  auto param = std::make_unique<OfxParamStruct>();
  param->type = type;
  if (props != nullptr) *props = &param->props;
  set->order.emplace_back(name);
  set->params[name] = std::move(param);
  return kOfxStatOK;
}
OfxStatus ParamGetHandle(OfxParamSetHandle set, const char* name, OfxParamHandle* param,
                         OfxPropertySetHandle* props) {
  if (set == nullptr || name == nullptr || param == nullptr) return kOfxStatErrBadHandle;
  const auto it = set->params.find(name);
  if (it == set->params.end()) return kOfxStatErrUnknown;
  *param = it->second.get();
  if (props != nullptr) *props = &it->second->props;
  return kOfxStatOK;
}
OfxStatus ParamSetGetPropertySet(OfxParamSetHandle set, OfxPropertySetHandle* props) {
  if (set == nullptr || props == nullptr) return kOfxStatErrBadHandle;
  *props = &set->props;
  return kOfxStatOK;
}
OfxStatus ParamGetPropertySet(OfxParamHandle param, OfxPropertySetHandle* props) {
  if (param == nullptr || props == nullptr) return kOfxStatErrBadHandle;
  *props = &param->props;
  return kOfxStatOK;
}
OfxStatus ReadValues(OfxParamHandle param, va_list args) {
  if (param == nullptr) return kOfxStatErrBadHandle;
  if (param->type == kOfxParamTypeString) {
    *va_arg(args, char**) = param->text.data();
    return kOfxStatOK;
  }
  if (param->type == kOfxParamTypeChoice || param->type == kOfxParamTypeInteger ||
      param->type == kOfxParamTypeBoolean) {
    *va_arg(args, int*) = static_cast<int>(param->numbers.at(0));
    return kOfxStatOK;
  }
  if (param->type == kOfxParamTypeGroup || param->type == kOfxParamTypePage) {
    return kOfxStatErrBadHandle;
  }
  for (const double v : param->numbers) *va_arg(args, double*) = v;
  return kOfxStatOK;
}
OfxStatus ParamGetValue(OfxParamHandle param, ...) {
  va_list args;
  va_start(args, param);
  const OfxStatus s = ReadValues(param, args);
  va_end(args);
  return s;
}
OfxStatus ParamGetValueAtTime(OfxParamHandle param, OfxTime time, ...) {
  va_list args;
  va_start(args, time);
  const OfxStatus s = ReadValues(param, args);
  va_end(args);
  return s;
}
OfxStatus ParamUnsupportedAt(OfxParamHandle, OfxTime, ...) {
  return kOfxStatErrUnsupported;
}
OfxStatus ParamUnsupportedBetween(OfxParamHandle, OfxTime, OfxTime, ...) {
  return kOfxStatErrUnsupported;
}
OfxStatus ParamUnsupported(OfxParamHandle, ...) {
  return kOfxStatErrUnsupported;
}
OfxStatus ParamGetNumKeys(OfxParamHandle, unsigned int* keys) {
  if (keys != nullptr) *keys = 0;
  return kOfxStatOK;
}
OfxStatus ParamGetKeyTime(OfxParamHandle, unsigned int, OfxTime*) {
  return kOfxStatErrBadIndex;
}
OfxStatus ParamGetKeyIndex(OfxParamHandle, OfxTime, int, int*) {
  return kOfxStatFailed;
}
OfxStatus ParamDeleteKey(OfxParamHandle, OfxTime) {
  return kOfxStatErrBadIndex;
}
OfxStatus ParamDeleteAllKeys(OfxParamHandle) {
  return kOfxStatOK;
}
OfxStatus ParamCopy(OfxParamHandle, OfxParamHandle, OfxTime, const OfxRangeD*) {
  return kOfxStatErrUnsupported;
}
OfxStatus ParamEditBegin(OfxParamSetHandle, const char*) {
  return kOfxStatOK;
}
OfxStatus ParamEditEnd(OfxParamSetHandle) {
  return kOfxStatOK;
}

const OfxParameterSuiteV1 kParameterSuite{
    ParamDefine,      ParamGetHandle,      ParamSetGetPropertySet, ParamGetPropertySet,
    ParamGetValue,    ParamGetValueAtTime, ParamUnsupportedAt,     ParamUnsupportedBetween,
    ParamUnsupported, ParamUnsupportedAt,  ParamGetNumKeys,        ParamGetKeyTime,
    ParamGetKeyIndex, ParamDeleteKey,      ParamDeleteAllKeys,     ParamCopy,
    ParamEditBegin,   ParamEditEnd};

// ---- memory, threads, messages ---------------------------------------------------------

OfxStatus MemoryAlloc(void*, std::size_t bytes, void** data) {
  return TestHost::Current().Alloc(bytes, data);
}
OfxStatus MemoryFree(void* data) {
  return TestHost::Current().Free(data);
}
const OfxMemorySuiteV1 kMemorySuite{MemoryAlloc, MemoryFree};

thread_local unsigned t_thread_index = 0;
thread_local bool t_spawned = false;

// Exactly the threads asked for, as the standard has it: none for 0, and no
// call from one of its own threads.
OfxStatus MultiThread(OfxThreadFunctionV1 func, unsigned int n, void* arg) {
  if (func == nullptr) return kOfxStatErrBadHandle;
  if (t_spawned) return kOfxStatErrExists;
  TestHost::Current().ThreadsAsked(n);
  std::vector<std::thread> threads;
  threads.reserve(n);
  for (unsigned i = 0; i < n; ++i) {
    threads.emplace_back([=] {
      t_thread_index = i;
      t_spawned = true;
      func(i, n, arg);
    });
  }
  for (std::thread& t : threads) t.join();
  return kOfxStatOK;
}
OfxStatus MultiThreadNumCPUs(unsigned int* n) {
  if (n == nullptr) return kOfxStatErrBadHandle;
  const unsigned cpus = TestHost::Current().faults().threads;
  *n = cpus != 0 ? cpus : std::max(1u, std::thread::hardware_concurrency());
  return kOfxStatOK;
}
OfxStatus MultiThreadIndex(unsigned int* index) {
  if (index == nullptr) return kOfxStatErrBadHandle;
  *index = t_thread_index;
  return kOfxStatOK;
}
int MultiThreadIsSpawnedThread() {
  return t_spawned ? 1 : 0;
}
OfxStatus MutexCreate(OfxMutexHandle* mutex, int) {
  if (mutex == nullptr) return kOfxStatErrBadHandle;
  *mutex = reinterpret_cast<OfxMutexHandle>(new std::recursive_mutex);
  return kOfxStatOK;
}
OfxStatus MutexDestroy(OfxMutexHandle mutex) {
  delete reinterpret_cast<std::recursive_mutex*>(mutex);
  return kOfxStatOK;
}
OfxStatus MutexLock(OfxMutexHandle mutex) {
  reinterpret_cast<std::recursive_mutex*>(mutex)->lock();
  return kOfxStatOK;
}
OfxStatus MutexUnLock(OfxMutexHandle mutex) {
  reinterpret_cast<std::recursive_mutex*>(mutex)->unlock();
  return kOfxStatOK;
}
OfxStatus MutexTryLock(OfxMutexHandle mutex) {
  return reinterpret_cast<std::recursive_mutex*>(mutex)->try_lock() ? kOfxStatOK : kOfxStatFailed;
}
const OfxMultiThreadSuiteV1 kMultiThreadSuite{
    MultiThread, MultiThreadNumCPUs, MultiThreadIndex, MultiThreadIsSpawnedThread,
    MutexCreate, MutexDestroy,       MutexLock,        MutexUnLock,
    MutexTryLock};

OfxStatus Message(void*, const char*, const char*, const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  TestHost::Current().Message(text);
  return kOfxStatOK;
}
const OfxMessageSuiteV1 kMessageSuite{Message};

const void* FetchSuiteIn(OfxPropertySetHandle, const char* name, int version) {
  return TestHost::Current().FetchSuite(name, version);
}

// ---- the binary ------------------------------------------------------------------------

void* OpenLibrary(const std::string& path) {
#if defined(_WIN32)
  return reinterpret_cast<void*>(LoadLibraryA(path.c_str()));
#else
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

}  // namespace

std::size_t PixelBytes(Depth depth) {
  switch (depth) {
    case Depth::kByte:
      return 4;
    case Depth::kShort:
      return 8;
    default:
      return 16;
  }
}

const char* DepthName(Depth depth) {
  switch (depth) {
    case Depth::kByte:
      return kOfxBitDepthByte;
    case Depth::kShort:
      return kOfxBitDepthShort;
    default:
      return kOfxBitDepthFloat;
  }
}

Image::Image(OfxRectI b, Depth d)
    : bounds(b),
      depth(d),
      row_bytes(static_cast<int>(static_cast<std::size_t>(b.x2 - b.x1) * PixelBytes(d))),
      pixels(static_cast<std::size_t>(row_bytes) * static_cast<std::size_t>(b.y2 - b.y1)) {}

TestHost::TestHost(const std::string& binary_path) {
  library_ = OpenLibrary(binary_path);
  if (library_ == nullptr) throw std::runtime_error("cannot load " + binary_path);
  auto count =
      reinterpret_cast<OfxGetNumberOfPluginsFunc>(FindSymbol(library_, "OfxGetNumberOfPlugins"));
  auto get = reinterpret_cast<OfxGetPluginFunc>(FindSymbol(library_, "OfxGetPlugin"));
  if (count == nullptr || get == nullptr) {
    CloseLibrary(library_);
    throw std::runtime_error(binary_path + " lacks the OpenFX entry points");
  }
  plugin_count_ = count();
  plugin_ = plugin_count_ > 0 ? get(0) : nullptr;
  if (plugin_ == nullptr) {
    CloseLibrary(library_);
    throw std::runtime_error(binary_path + " offers no plug-in");
  }
  g_current = this;
  host_props_.values[kOfxPropName] = {std::string("vox.ofxtest")};
  host_ = {&host_props_, &FetchSuiteIn};
  plugin_->setHost(&host_);
}

// As a host does before it lets the binary go.
TestHost::~TestHost() {
  if (loaded_) Unload();
  CloseLibrary(library_);
  if (g_current == this) g_current = nullptr;
}

TestHost& TestHost::Current() {
  return *g_current;
}

const void* TestHost::FetchSuite(const char* name, int version) {
  if (name == nullptr || version != 1 || faults_.refuse_suite == name) return nullptr;
  const std::string n = name;
  if (n == kOfxPropertySuite) return &kPropertySuite;
  if (n == kOfxImageEffectSuite) return &kImageEffectSuite;
  if (n == kOfxParameterSuite) return &kParameterSuite;
  if (n == kOfxMemorySuite) return &kMemorySuite;
  if (n == kOfxMultiThreadSuite) return &kMultiThreadSuite;
  if (n == kOfxMessageSuite) return &kMessageSuite;
  return nullptr;
}

OfxStatus TestHost::Call(const char* action, OfxPropertySetHandle in_args,
                         OfxPropertySetHandle out_args) {
  return plugin_->mainEntry(action, &effect_, in_args, out_args);
}

OfxStatus TestHost::Load() {
  const OfxStatus status = plugin_->mainEntry(kOfxActionLoad, nullptr, nullptr, nullptr);
  loaded_ = status == kOfxStatOK;
  return status;
}

OfxStatus TestHost::Unload() {
  loaded_ = false;
  return plugin_->mainEntry(kOfxActionUnload, nullptr, nullptr, nullptr);
}

OfxStatus TestHost::Describe() {
  return Call(kOfxActionDescribe);
}

OfxStatus TestHost::DescribeInContext(const char* context) {
  OfxPropertySetStruct args;
  args.values[kOfxImageEffectPropContext] = {std::string(context)};
  return Call(kOfxImageEffectActionDescribeInContext, &args);
}

OfxStatus TestHost::CreateInstance() {
  // Values start at the defaults; normalised defaults scale to the source.
  for (auto& [name, param] : effect_.params.params) {
    const auto it = param->props.values.find(kOfxParamPropDefault);
    if (it == param->props.values.end()) continue;
    param->numbers.clear();
    for (const OfxPropertyValue& v : it->second) {
      if (const auto* d = std::get_if<double>(&v)) param->numbers.push_back(*d);
      if (const auto* i = std::get_if<int>(&v)) param->numbers.push_back(*i);
      if (const auto* s = std::get_if<std::string>(&v)) param->text = *s;
    }
    const auto system = param->props.values.find(kOfxParamPropDefaultCoordinateSystem);
    if (system != param->props.values.end() && clip("Source").image != nullptr &&
        std::get<std::string>(system->second.at(0)) == kOfxParamCoordinatesNormalised) {
      const Image& source = *clip("Source").image;
      param->numbers[0] = source.bounds.x1 + param->numbers[0] * source.width();
      param->numbers[1] = source.bounds.y1 + param->numbers[1] * source.height();
    }
  }
  effect_.props.values[kOfxPropType] = {std::string(kOfxTypeImageEffectInstance)};
  return Call(kOfxActionCreateInstance);
}

OfxImageClipStruct& TestHost::clip(const std::string& name) {
  auto& clip = effect_.clips[name];
  if (!clip) {
    clip = std::make_unique<OfxImageClipStruct>();
    clip->name = name;
  }
  return *clip;
}

// Clips change only between renders; renders may run side by side.
void TestHost::Connect(const std::string& clip_name, Image* image) {
  OfxImageClipStruct& c = clip(clip_name);
  c.image = image;
  std::vector<OfxPropertyValue>& connected = c.props.values[kOfxImageClipPropConnected];
  connected.clear();
  connected.emplace_back(std::in_place_type<int>, image != nullptr ? 1 : 0);
}

OfxParamStruct& TestHost::param(const std::string& name) {
  return *effect_.params.params.at(name);
}

Image& TestHost::MakeOutput(std::byte fill) {
  const Image& source = *clip("Source").image;
  output_ = std::make_unique<Image>(source.bounds, source.depth);
  std::fill(output_->pixels.begin(), output_->pixels.end(), fill);
  Connect("Output", output_.get());
  return *output_;
}

void TestHost::SetDouble(const std::string& name, std::vector<double> values) {
  param(name).numbers = std::move(values);
}

void TestHost::SetString(const std::string& name, const std::string& text) {
  param(name).text = text;
}

OfxStatus TestHost::Render(OfxRectI window, double scale, OfxTime time) {
  scale_ = scale;
  OfxPropertySetStruct args;
  args.values[kOfxPropTime] = {time};
  args.values[kOfxImageEffectPropFieldToRender] = {std::string(kOfxImageFieldNone)};
  args.values[kOfxImageEffectPropRenderWindow] = {window.x1, window.y1, window.x2, window.y2};
  args.values[kOfxImageEffectPropRenderScale] = {scale, scale};
  return Call(kOfxImageEffectActionRender, &args);
}

OfxStatus TestHost::GetImage(OfxImageClipHandle clip, OfxPropertySetHandle* handle) {
  if (clip == nullptr || handle == nullptr) return kOfxStatErrBadHandle;
  if (clip->image == nullptr || faults_.fail_image_of_clip == clip->name) return kOfxStatFailed;
  Image& image = *clip->image;
  auto props = std::make_unique<OfxPropertySetStruct>();
  props->values[kOfxPropType] = {std::string(kOfxTypeImage)};
  props->values[kOfxImagePropData] = {static_cast<void*>(image.pixels.data())};
  props->values[kOfxImagePropBounds] = {image.bounds.x1, image.bounds.y1, image.bounds.x2,
                                        image.bounds.y2};
  props->values[kOfxImagePropRegionOfDefinition] = props->values[kOfxImagePropBounds];
  props->values[kOfxImagePropRowBytes] = {image.row_bytes};
  props->values[kOfxImageEffectPropPixelDepth] = {std::string(DepthName(image.depth))};
  props->values[kOfxImageEffectPropComponents] = {std::string(kOfxImageComponentRGBA)};
  props->values[kOfxImageEffectPropPreMultiplication] = {std::string(kOfxImagePreMultiplied)};
  props->values[kOfxImagePropPixelAspectRatio] = {pixel_aspect_};
  props->values[kOfxImageEffectPropRenderScale] = {scale_.load(), scale_.load()};
  std::lock_guard lock(mutex_);
  *handle = props.get();
  images_[props.get()] = std::move(props);
  ++images_fetched_;
  return kOfxStatOK;
}

OfxStatus TestHost::ReleaseImage(OfxPropertySetHandle image) {
  std::lock_guard lock(mutex_);
  return images_.erase(image) == 1 ? kOfxStatOK : kOfxStatErrBadHandle;
}

OfxStatus TestHost::GetRod(OfxImageClipHandle clip, OfxRectD* rod) const {
  if (clip == nullptr || rod == nullptr) return kOfxStatErrBadHandle;
  if (clip->image == nullptr) {
    *rod = {0, 0, 0, 0};
    return kOfxStatOK;
  }
  const OfxRectI& b = clip->image->bounds;
  // Canonical coordinates: full-resolution square pixels.
  const double scale = scale_;
  *rod = {b.x1 / scale * pixel_aspect_, b.y1 / scale, b.x2 / scale * pixel_aspect_, b.y2 / scale};
  return kOfxStatOK;
}

void TestHost::ThreadsAsked(unsigned count) {
  std::lock_guard lock(mutex_);
  threads_asked_.push_back(count);
}

std::vector<unsigned> TestHost::threads_asked() const {
  std::lock_guard lock(mutex_);
  return threads_asked_;
}

int TestHost::Abort() {
  const int calls = ++abort_calls_;
  return faults_.abort_after_calls > 0 && calls >= faults_.abort_after_calls ? 1 : 0;
}

OfxStatus TestHost::Alloc(std::size_t bytes, void** data) {
  if (data == nullptr) return kOfxStatErrBadHandle;
  std::lock_guard lock(mutex_);
  if (++memory_calls_ == faults_.fail_memory_at) return kOfxStatErrMemory;
  void* memory = std::malloc(bytes > 0 ? bytes : 1);
  if (memory == nullptr) return kOfxStatErrMemory;
  memory_.insert(memory);
  *data = memory;
  return kOfxStatOK;
}

OfxStatus TestHost::Free(void* data) {
  std::lock_guard lock(mutex_);
  if (memory_.erase(data) != 1) return kOfxStatErrBadHandle;
  std::free(data);
  return kOfxStatOK;
}

void TestHost::Message(const std::string& text) {
  std::lock_guard lock(mutex_);
  messages_.push_back(text);
}

int TestHost::images_held() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(images_.size());
}

int TestHost::memory_held() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(memory_.size());
}

}  // namespace vox::ofxtest
