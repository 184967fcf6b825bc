/* The least an OpenFX host does with a binary, in C for any system's compiler:
 * load it with every symbol bound at once, list its plug-ins, hand each a host
 * that offers no suite and ask it to load, which it must refuse.
 *   dlopen_host BINARY */
#include <dlfcn.h>
#include <stdio.h>

struct OfxHost {
  void* host;
  const void* (*fetchSuite)(void* host, const char* suite, int version);
};
struct OfxPlugin {
  const char* pluginApi;
  int apiVersion;
  const char* pluginIdentifier;
  unsigned int pluginVersionMajor;
  unsigned int pluginVersionMinor;
  void (*setHost)(struct OfxHost* host);
  int (*mainEntry)(const char* action, const void* handle, void* in_args, void* out_args);
};

static const void* NoSuite(void* host, const char* suite, int version) {
  (void)host;
  (void)suite;
  (void)version;
  return NULL;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: dlopen_host BINARY\n");
    return 2;
  }
  void* binary = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (binary == NULL) {
    fprintf(stderr, "dlopen: %s\n", dlerror());
    return 1;
  }
  int (*count)(void) = (int (*)(void))dlsym(binary, "OfxGetNumberOfPlugins");
  struct OfxPlugin* (*get)(int) = (struct OfxPlugin * (*)(int)) dlsym(binary, "OfxGetPlugin");
  if (count == NULL || get == NULL) {
    fprintf(stderr, "%s lacks the OpenFX entry points\n", argv[1]);
    return 1;
  }
  struct OfxHost host = {NULL, NoSuite};
  int failed = 0;
  for (int i = 0; i < count(); ++i) {
    struct OfxPlugin* plugin = get(i);
    plugin->setHost(&host);
    int status = plugin->mainEntry("OfxActionLoad", NULL, NULL, NULL);
    printf("plug-in %d: %s %s %u.%u (%s version %d); load without suites: status %d\n", i,
           plugin->pluginIdentifier, plugin->pluginApi, plugin->pluginVersionMajor,
           plugin->pluginVersionMinor, plugin->pluginApi, plugin->apiVersion, status);
    if (status == 0) failed = 1;
  }
  dlclose(binary);
  return failed;
}
