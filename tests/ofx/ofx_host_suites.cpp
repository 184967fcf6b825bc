// The test host's suites. Calls that need the host's state go to the
// current host; the rest work on the objects they are handed.
#include "ofx_host_suites.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "ofx_property_rules.h"
#include "ofx_test_host.h"

namespace vox::ofxtest {
namespace {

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
// Clips are defined on the descriptor and fetched from the instance.
OfxStatus ClipDefine(OfxImageEffectHandle effect, const char* name, OfxPropertySetHandle* props) {
  // A descriptor handle is needed here. An instance gets kOfxStatErrBadHandle, the same answer as
  // a null effect or name, while a null props is allowed and just skips handing the set out.
  if (effect == nullptr || name == nullptr || effect->is_instance) return kOfxStatErrBadHandle;
  if (effect->clips.count(name) != 0) return kOfxStatErrExists;
  // The clip is created on the heap, so the address of its property set handed out below stays
  // good after the unique_ptr moves into the map.
  auto clip = std::make_unique<OfxImageClipStruct>();
  clip->name = name;
  clip->props.Add(ClipDescriptorProps());
  clip->props.Set(kOfxPropName, {std::string(name)});
  clip->props.Set(kOfxPropLabel, {std::string(name)});
  if (props != nullptr) *props = &clip->props;
  effect->clips[name] = std::move(clip);
  return kOfxStatOK;
}
OfxStatus ClipGetHandle(OfxImageEffectHandle effect, const char* name, OfxImageClipHandle* clip,
                        OfxPropertySetHandle* props) {
  // The reverse of ClipDefine's test: a descriptor is refused here, so a plug-in can't fetch clips
  // while it is still describing itself.
  if (effect == nullptr || name == nullptr || clip == nullptr || !effect->is_instance) {
    return kOfxStatErrBadHandle;
  }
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
OfxStatus ClipGetImage(OfxImageClipHandle clip, OfxTime time, const OfxRectD*,
                       OfxPropertySetHandle* image) {
  // The region argument is dropped: the host is asked by clip and time alone.
  return TestHost::Current().GetImage(clip, time, image);
}
OfxStatus ClipReleaseImage(OfxPropertySetHandle image) {
  return TestHost::Current().ReleaseImage(image);
}
OfxStatus ClipGetRegionOfDefinition(OfxImageClipHandle clip, OfxTime, OfxRectD* rod) {
  // The time is not passed on, so the answer can't depend on which time the plug-in asks for.
  return TestHost::Current().GetRod(clip, rod);
}
int Abort(OfxImageEffectHandle) {
  return TestHost::Current().Abort();
}
OfxStatus ImageMemoryAlloc(OfxImageEffectHandle, std::size_t, OfxImageMemoryHandle*) {
  // Image memory is refused at allocation and the handle is left unwritten. The free, lock and
  // unlock entries answer the same way.
  return kOfxStatErrUnsupported;
}
OfxStatus ImageMemoryHandleOnly(OfxImageMemoryHandle) {
  return kOfxStatErrUnsupported;
}
OfxStatus ImageMemoryLock(OfxImageMemoryHandle, void**) {
  return kOfxStatErrUnsupported;
}

// The entries are positional and must follow the order of the fields in OfxImageEffectSuiteV1.
// ImageMemoryHandleOnly fills two slots, free and unlock, as both take nothing but the memory
// handle.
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

bool OnInstance(OfxParamSetHandle set) {
  // A parameter set has no flag of its own for this. It points at its effect's property set, and
  // the type property there tells a descriptor from an instance. The set is dereferenced
  // unchecked, so callers test it for null first.
  return set->props->String(kOfxPropType) == kOfxTypeImageEffectInstance;
}

// Parameters are defined on the descriptor and fetched from the instance.
OfxStatus ParamDefine(OfxParamSetHandle set, const char* type, const char* name,
                      OfxPropertySetHandle* props) {
  // OnInstance has to stay last in this chain, as it dereferences the set that the first test
  // checks for null.
  if (set == nullptr || type == nullptr || name == nullptr || OnInstance(set)) {
    return kOfxStatErrBadHandle;
  }
  if (set->params.count(name) != 0) return kOfxStatErrExists;
  // An empty rule list marks a type that can't be defined. It is tested before anything is
  // created, so a refused call leaves the set as it was.
  const PropRules rules = ParamDescriptorProps(type);
  if (rules.empty()) return kOfxStatErrUnknown;
  auto param = std::make_unique<OfxParamStruct>();
  param->type = type;
  param->props.Add(rules);
  // All three names start out equal. A plug-in that wants another label writes it afterwards
  // through the property set it gets back.
  for (const char* named : {kOfxPropName, kOfxPropLabel, kOfxParamPropScriptName}) {
    param->props.Set(named, {std::string(name)});
  }
  if (props != nullptr) *props = &param->props;
  // The order list keeps the sequence of definition beside the lookup by name. Both are written
  // only after every check has passed, so a refused or duplicate name enters neither.
  set->order.emplace_back(name);
  set->params[name] = std::move(param);
  return kOfxStatOK;
}
OfxStatus ParamGetHandle(OfxParamSetHandle set, const char* name, OfxParamHandle* param,
                         OfxPropertySetHandle* props) {
  if (set == nullptr || name == nullptr || param == nullptr || !OnInstance(set)) {
    return kOfxStatErrBadHandle;
  }
  const auto it = set->params.find(name);
  if (it == set->params.end()) return kOfxStatErrUnknown;
  *param = it->second.get();
  if (props != nullptr) *props = &it->second->props;
  return kOfxStatOK;
}
OfxStatus ParamSetGetPropertySet(OfxParamSetHandle set, OfxPropertySetHandle* props) {
  if (set == nullptr || props == nullptr) return kOfxStatErrBadHandle;
  *props = set->props;
  return kOfxStatOK;
}
OfxStatus ParamGetPropertySet(OfxParamHandle param, OfxPropertySetHandle* props) {
  if (param == nullptr || props == nullptr) return kOfxStatErrBadHandle;
  *props = &param->props;
  return kOfxStatOK;
}

// How many values of which type a parameter hands out.
std::size_t DoubleValues(const std::string& type) {
  if (type == kOfxParamTypeDouble) return 1;
  if (type == kOfxParamTypeDouble2D) return 2;
  if (type == kOfxParamTypeRGB) return 3;
  if (type == kOfxParamTypeRGBA) return 4;
  return 0;
}

// Serves both variadic getters, which own va_start and va_end. Each va_arg type must match the
// pointer the plug-in passed: char** for a string, int* for choices, integers and booleans,
// double* for the rest. An RGB parameter, for example, takes three double pointers and fills them
// from numbers 0, 1 and 2.
OfxStatus ReadValues(OfxParamHandle param, va_list args) {
  if (param == nullptr) return kOfxStatErrBadHandle;
  const std::string& type = param->type;
  // The plug-in gets a pointer into the parameter's own text, not a copy, so it holds only until
  // that text is changed.
  if (type == kOfxParamTypeString) {
    *va_arg(args, char**) = param->text.data();
    return kOfxStatOK;
  }
  // These types share the numbers store with the sliders, so the value is cast to int on the way
  // out: a choice stored as 1.0 is read as 1.
  if (type == kOfxParamTypeChoice || type == kOfxParamTypeInteger || type == kOfxParamTypeBoolean) {
    *va_arg(args, int*) = static_cast<int>(param->numbers.at(0));
    return kOfxStatOK;
  }
  const std::size_t count = DoubleValues(type);
  if (count == 0) return kOfxStatErrBadHandle;  // groups and pages hold no value
  for (std::size_t i = 0; i < count; ++i) *va_arg(args, double*) = param->numbers.at(i);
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
  // va_start names the last fixed argument, here the time, so that the first va_arg is the first
  // output pointer. The time itself is not used: a parameter has the same value at every time, in
  // line with the zero keys reported below.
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
OfxStatus ParamGetNumKeys(OfxParamHandle param, unsigned int* keys) {
  if (param == nullptr || keys == nullptr) return kOfxStatErrBadHandle;
  *keys = 0;
  return kOfxStatOK;
}
OfxStatus ParamGetKeyTime(OfxParamHandle, unsigned int, OfxTime*) {
  // With no keys, every index is out of range.
  return kOfxStatErrBadIndex;
}
OfxStatus ParamGetKeyIndex(OfxParamHandle, OfxTime, int, int*) {
  return kOfxStatFailed;
}
OfxStatus ParamDeleteKey(OfxParamHandle, OfxTime) {
  return kOfxStatErrBadIndex;
}
OfxStatus ParamDeleteAllKeys(OfxParamHandle) {
  // There are no keys to delete, so the request already holds.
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

// Positional like the image effect table. ParamUnsupportedAt stands in two slots, the derivative
// and setting a value at a time, which share a signature.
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

// Each thread has its own copy of these two. Threads that MultiThread did not start keep 0 and
// false, and the suite can answer about the calling thread without a lock.
thread_local unsigned t_thread_index = 0;
thread_local bool t_spawned = false;

// Exactly the threads asked for, as the standard has it: none for 0, and no
// call from one of its own threads.
OfxStatus MultiThread(OfxThreadFunctionV1 func, unsigned int n, void* arg) {
  if (func == nullptr) return kOfxStatErrBadHandle;
  if (t_spawned) return kOfxStatErrExists;
  // Recorded before any thread starts, so a request for 0 is noted as well.
  TestHost::Current().ThreadsAsked(n);
  std::vector<std::thread> threads;
  threads.reserve(n);
  for (unsigned i = 0; i < n; ++i) {
    // Captured by value: a reference to i would change under the thread as the loop goes on. Both
    // thread-locals are set before func runs, so that func can ask for its index and a nested
    // MultiThread call is refused.
    threads.emplace_back([=] {
      t_thread_index = i;
      t_spawned = true;
      func(i, n, arg);
    });
  }
  // The call returns only when every thread has ended, so arg may point at the caller's stack.
  for (std::thread& t : threads) t.join();
  return kOfxStatOK;
}
OfxStatus MultiThreadNumCPUs(unsigned int* n) {
  if (n == nullptr) return kOfxStatErrBadHandle;
  // A nonzero count in the faults replaces the machine's own, which lets a test fix the number of
  // processors. hardware_concurrency may return 0 when it can't tell, hence the floor of 1.
  const unsigned cpus = TestHost::Current().faults().threads;
  *n = cpus != 0 ? cpus : std::max(1u, std::thread::hardware_concurrency());
  return kOfxStatOK;
}
OfxStatus MultiThreadIndex(unsigned int* index) {
  // Index 0 is both the first spawned thread and any thread not spawned here.
  // MultiThreadIsSpawnedThread tells them apart.
  if (index == nullptr) return kOfxStatErrBadHandle;
  *index = t_thread_index;
  return kOfxStatOK;
}
int MultiThreadIsSpawnedThread() {
  return t_spawned ? 1 : 0;
}
// The handle is the address of a heap-allocated recursive mutex, which the other mutex calls cast
// back, and MutexDestroy frees it. The initial lock count is ignored: the mutex starts unlocked.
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
  // A thread that already holds the mutex succeeds again and then owes one more unlock.
  return reinterpret_cast<std::recursive_mutex*>(mutex)->try_lock() ? kOfxStatOK : kOfxStatFailed;
}
const OfxMultiThreadSuiteV1 kMultiThreadSuite{
    MultiThread, MultiThreadNumCPUs, MultiThreadIndex, MultiThreadIsSpawnedThread,
    MutexCreate, MutexDestroy,       MutexLock,        MutexUnLock,
    MutexTryLock};

OfxStatus Message(void*, const char*, const char*, const char* format, ...) {
  // Longer messages are cut to 511 characters and the terminator.
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  TestHost::Current().Message(text);
  return kOfxStatOK;
}
const OfxMessageSuiteV1 kMessageSuite{Message};

}  // namespace

// The returned tables are not tied to any one TestHost. The functions in them look up the current
// host at each call.
const void* SuiteNamed(const std::string& name) {
  if (name == kOfxPropertySuite) return &PropertySuite();
  if (name == kOfxImageEffectSuite) return &kImageEffectSuite;
  if (name == kOfxParameterSuite) return &kParameterSuite;
  if (name == kOfxMemorySuite) return &kMemorySuite;
  if (name == kOfxMultiThreadSuite) return &kMultiThreadSuite;
  if (name == kOfxMessageSuite) return &kMessageSuite;
  return nullptr;
}

}  // namespace vox::ofxtest
