// The least an OpenFX host does with a binary, in C++17 for an older system's
// compiler: load it with every symbol bound at once, list its plug-ins, hand
// each a host that offers no suite and ask it to load, which it must refuse.
//   dlopen_host BINARY
#include <dlfcn.h>

#include <cstdio>

#include "ofx_api/ofx_core.h"

namespace {

const void* NoSuite(OfxPropertySetHandle, const char*, int) {
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: dlopen_host BINARY\n");
    return 2;
  }
  void* binary = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (binary == nullptr) {
    std::fprintf(stderr, "dlopen: %s\n", dlerror());
    return 1;
  }
  auto count = reinterpret_cast<OfxGetNumberOfPluginsFunc>(dlsym(binary, "OfxGetNumberOfPlugins"));
  auto get = reinterpret_cast<OfxGetPluginFunc>(dlsym(binary, "OfxGetPlugin"));
  if (count == nullptr || get == nullptr) {
    std::fprintf(stderr, "%s lacks the OpenFX entry points\n", argv[1]);
    dlclose(binary);
    return 1;
  }
  OfxHost host{nullptr, NoSuite};
  int failed = 0;
  for (int i = 0; i < count(); ++i) {
    OfxPlugin* plugin = get(i);
    plugin->setHost(&host);
    const OfxStatus status = plugin->mainEntry(kOfxActionLoad, nullptr, nullptr, nullptr);
    std::printf("plug-in %d: %s %u.%u, %s version %d; loading without suites: status %d\n", i,
                plugin->pluginIdentifier, plugin->pluginVersionMajor, plugin->pluginVersionMinor,
                plugin->pluginApi, plugin->apiVersion, status);
    if (status == kOfxStatOK) failed = 1;
  }
  dlclose(binary);
  return failed;
}
