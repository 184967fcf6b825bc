// The binary's two exports and the plug-in's action dispatch.
#include <cstring>
#include <new>

#include "ofx/light_controls.h"
#include "ofx/describe.h"
#include "ofx/host_suites.h"
#include "ofx/instance_data.h"
#include "ofx/plugin_identity.h"
#include "ofx/render_action.h"
#include "pool/worker_pool.h"
#include "shell/effect_identity.h"

#if defined(_WIN32)
#define VOX_OFX_EXPORT __declspec(dllexport)
#else
#define VOX_OFX_EXPORT __attribute__((visibility("default")))
#endif

namespace vox::ofx {
namespace {

// What the host gave at setHost and the suites fetched at load: the only
// state the plug-in keeps between actions.
OfxHost* g_host = nullptr;
HostSuites g_suites;

void SetHost(OfxHost* host) {
  g_host = host;
}

OfxStatus Dispatch(const char* action, const void* handle, OfxPropertySetHandle in_args,
                   OfxPropertySetHandle out_args) {
  const auto is = [action](const char* name) { return std::strcmp(action, name) == 0; };
  if (is(kOfxActionLoad)) {
    if (g_host == nullptr) return kOfxStatErrMissingHostFeature;
    return FetchSuites(*g_host, g_suites) ? kOfxStatOK : kOfxStatErrMissingHostFeature;
  }
  if (is(kOfxActionUnload)) {
    g_suites = HostSuites{};
    // The host may unmap the binary now: none of its threads may run on.
    PoolReleaseReserves();
    return kOfxStatOK;
  }
  if (g_suites.property == nullptr) return kOfxStatFailed;  // not loaded
  auto* effect = static_cast<OfxImageEffectHandle>(const_cast<void*>(handle));
  if (is(kOfxActionDescribe)) return Describe(g_suites, effect);
  if (is(kOfxImageEffectActionDescribeInContext)) {
    return DescribeInContext(g_suites, effect, in_args);
  }
  if (is(kOfxImageEffectActionRender)) return Render(g_suites, effect, in_args);
  if (is(kOfxImageEffectActionGetRegionsOfInterest)) {
    return GetRegionsOfInterest(g_suites, effect, in_args, out_args);
  }
  if (is(kOfxImageEffectActionGetRegionOfDefinition)) {
    return GetRegionOfDefinition(g_suites, effect, in_args, out_args);
  }
  if (is(kOfxImageEffectActionGetClipPreferences)) {
    return GetClipPreferences(g_suites, effect, out_args);
  }
  if (is(kOfxActionCreateInstance) || is(kOfxActionInstanceChanged)) {
    // A host that keeps no instance data still renders, sharing nothing.
    if (is(kOfxActionCreateInstance)) static_cast<void>(CreateInstanceData(g_suites, effect));
    // A host that keeps choices fixed still renders right: without a file the
    // effect's light is used whatever the choice says.
    static_cast<void>(ShowLightControls(g_suites, effect));
    return kOfxStatOK;
  }
  if (is(kOfxActionPurgeCaches)) {
    if (InstanceData* data = InstanceDataOf(g_suites, effect)) data->surfaces.Purge();
    return kOfxStatOK;
  }
  if (is(kOfxActionDestroyInstance)) {
    DestroyInstanceData(g_suites, effect);
    return kOfxStatOK;
  }
  return kOfxStatReplyDefault;
}

// No exception crosses into the host.
OfxStatus MainEntry(const char* action, const void* handle, OfxPropertySetHandle in_args,
                    OfxPropertySetHandle out_args) {
  if (action == nullptr) return kOfxStatErrValue;
  try {
    return Dispatch(action, handle, in_args, out_args);
  } catch (const std::bad_alloc&) {
    return kOfxStatErrMemory;
  } catch (...) {
    return kOfxStatFailed;
  }
}

OfxPlugin g_plugin{kOfxImageEffectPluginApi,
                   kOfxImageEffectPluginApiVersion,
                   kPluginIdentifier,
                   kMajorVersion,
                   kMinorVersion,
                   &SetHost,
                   &MainEntry};

}  // namespace
}  // namespace vox::ofx

extern "C" VOX_OFX_EXPORT int OfxGetNumberOfPlugins() {
  return 1;
}

extern "C" VOX_OFX_EXPORT OfxPlugin* OfxGetPlugin(int nth) {
  return nth == 0 ? &vox::ofx::g_plugin : nullptr;
}
